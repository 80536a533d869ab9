// What a running job tells the record kept of it (the journal of its folder).
#pragma once

#include "ImageFate.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// Every call comes from the worker's thread, in the order things happen, and none waits for a
// disk: what is told is written later, in that order, so whatever of it outlives a crash is a
// beginning of the job. Ordinals count from 1, as the lists' rows do.
class JobRecord
{
public:
    virtual ~JobRecord() = default;

    // Entry ordinal of the URL list; foundOn is the page that first linked it, "" for the job's
    // own start and search URLs.
    virtual void UrlListed(std::int64_t ordinal, std::string_view url,
                           std::string_view foundOn) = 0;
    // Page ordinal was dealt with to its end: its images accepted and its links admitted. failure
    // says why it could not be fetched; empty when it was.
    virtual void PageDone(std::int64_t ordinal, std::string_view failure) = 0;
    // Entry ordinal of the image list, found on page.
    virtual void ImageListed(std::int64_t ordinal, std::string_view url,
                             std::string_view page) = 0;
    // What became of image ordinal; told once, in any order after ImageListed.
    virtual void ImageSettled(std::int64_t ordinal, const ImageSettlement& settlement) = 0;

    // A hidden path in the download folder that the file of image ordinal is linked under just
    // before it takes its own name, and which goes once its settlement is written: after a crash
    // it tells which file the image took. "" for none.
    virtual std::string SaveMarker(std::int64_t ordinal) const = 0;

    // Throws TransferError when what was told could not be written (a full disk): the job ends
    // then, as when an image cannot be saved.
    virtual void ThrowIfFailed() = 0;
};

} // namespace zelmora
