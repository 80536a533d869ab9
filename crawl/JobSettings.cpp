/*
 * Translates a job's options into the settings of the downloads, the checks and the connection,
 * and a check's finding into an image's fate.
 */
#include "JobSettings.h"

#include "JobConnection.h"

namespace zelmora {

ImageDownloadSettings DownloadSettingsOf(const CrawlJob& job)
{
    // The values go by position and must keep the order of the struct's members. The two empty
    // ones at the end leave the connection and the check unset, for the caller to fill in.
    return {job.DownloadFolder,
            job.ImageExtensions,
            job.UserAgent,
            job.ConnectionTimeoutMs,
            job.MinimumFileSize,
            {},
            nullptr};
}

ImageCheckSettings CheckSettingsOf(const CrawlJob& job)
{
    return {job.OnlyRealImages, job.MinimumWidth, job.MinimumHeight, job.SkipDuplicates,
            job.DownloadFolder};
}

ImageFate FateOf(ImageChecks::Finding finding) noexcept
{
    switch (finding) {
    case ImageChecks::Finding::Passes:
        // Leaves the switch for the return below it, so a file that passes comes to Saved.
        break;
    case ImageChecks::Finding::NoPicture:
        return ImageFate::NoPicture;
    case ImageChecks::Finding::TooSmall:
        return ImageFate::TooSmall;
    case ImageChecks::Finding::Duplicate:
        return ImageFate::Duplicate;
    }
    return ImageFate::Saved;
}

std::shared_ptr<const JobConnection> ConnectionOf(const CrawlJob& job,
                                                  std::function<bool()> stopAsked)
{
    return ConnectionOf(job.Connection, std::move(stopAsked));
}

std::shared_ptr<const JobConnection> ConnectionOf(const ConnectionOptions& options,
                                                  std::function<bool()> stopAsked)
{
    // Null stands for "nothing special", so callers must expect it; no JobConnection is made then.
    if (options == ConnectionOptions{})
        return nullptr;
    return std::make_shared<const JobConnection>(options, std::move(stopAsked));
}

} // namespace zelmora
