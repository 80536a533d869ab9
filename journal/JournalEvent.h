// One thing a running job told its record, held until the writer thread writes it.
#pragma once

#include "FolderJournal.h"
#include "ImageFate.h"
#include "SavedFileFacts.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace zelmora {

struct JournalEvent
{
    enum class Kind
    {
        UrlListed,
        PageDone,
        ImageListed,
        ImageSettled,
        JobEnded
    };

    Kind What = Kind::UrlListed;
    std::int64_t Job = 0;
    // Of the URL or the image; none for the end of the job.
    std::int64_t Ordinal = 0;
    // The URL or image listed.
    std::string Url;
    // The page that linked the URL, or the image was found on.
    std::string Page;
    // Why the page could not be fetched, or the error that ended the job.
    std::string Problem;
    ImageSettlement Settlement;
    // Of a saved image's file, filled in by the writer thread.
    SavedFileFacts Facts;
    JobEnd End = JobEnd::Finished;
    std::time_t Time = 0;
};

} // namespace zelmora
