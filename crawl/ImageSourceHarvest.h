#pragma once

#include "ConnectionOptions.h"
#include "HttpFetcher.h"
#include "ImageCheckSettings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelmora {

class CrawlState;
class ImageChecks;
struct CrawlJob;

// What becomes of the image sources a rendered page gives, one after the other: each is listed,
// an inline picture is decoded into the download folder, an "http" one is downloaded. STOP, an
// abort and the image limit end the run before the next source. One thread at a time.
class ImageSourceHarvest
{
public:
    struct Hooks
    {
        // Shows a listed entry at once.
        std::function<void(const std::string& entry)> ListImage;
        // Downloads an "http" source found on the page referer; gives the file that stays, or ""
        // when none does.
        std::function<std::string(const std::string& url, const ImageDownloadSettings& settings,
                                  const std::string& referer)>
            Download;
        // Tells of an image file that stays in the folder.
        std::function<void(const std::string& entry, const std::string& file)> ImageSaved;
    };

    ImageSourceHarvest(CrawlState& state, Hooks hooks);
    ~ImageSourceHarvest();
    ImageSourceHarvest(const ImageSourceHarvest&) = delete;
    ImageSourceHarvest& operator=(const ImageSourceHarvest&) = delete;

    // The job whose images are saved; set before its first page.
    void SetJob(const CrawlJob& job);

    // Handles the sources of the page pageUrl in order until STOP, abandoned() or the image
    // limit. With onceAJob, a source already listed in the job is neither listed nor saved again.
    // Throws TransferError when an inline picture cannot be written, CookiesFileError when the
    // job's cookies file no longer reads, and whatever Download throws.
    void HarvestSources(const std::vector<std::string>& sources, bool onceAJob,
                        const std::function<bool()>& abandoned, const std::string& pageUrl);

private:
    void HarvestSource(const std::string& source, std::size_t index, bool onceAJob,
                       const std::string& pageUrl);
    // The settings of a download, with the job's connection, made on its first download.
    const ImageDownloadSettings& DownloadSettings();
    // The inline picture's file when it passes the size rule and the checks; "" otherwise.
    std::string SaveCheckedInlineImage(const std::string& source, std::size_t index);
    ImageChecks& Checks();

    CrawlState& m_state;
    Hooks m_hooks;
    std::int64_t m_imageLimit = 0;
    ImageDownloadSettings m_downloadSettings;
    ConnectionOptions m_connection;
    bool m_connected = false;
    ImageCheckSettings m_checkSettings;
    // The job's checks, made when first needed; none when the job asks for none.
    std::unique_ptr<ImageChecks> m_checks;
};

} // namespace zelmora
