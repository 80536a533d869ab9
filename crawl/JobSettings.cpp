#include "JobSettings.h"

#include "JobConnection.h"

namespace zelmora {

ImageDownloadSettings DownloadSettingsOf(const CrawlJob& job)
{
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

std::shared_ptr<const JobConnection> ConnectionOf(const CrawlJob& job,
                                                  std::function<bool()> stopAsked)
{
    return ConnectionOf(job.Connection, std::move(stopAsked));
}

std::shared_ptr<const JobConnection> ConnectionOf(const ConnectionOptions& options,
                                                  std::function<bool()> stopAsked)
{
    if (options == ConnectionOptions{})
        return nullptr;
    return std::make_shared<const JobConnection>(options, std::move(stopAsked));
}

} // namespace zelmora
