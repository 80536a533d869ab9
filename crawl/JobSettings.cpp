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

std::shared_ptr<const JobConnection> ConnectionOf(const CrawlJob& job)
{
    return ConnectionOf(job.Connection);
}

std::shared_ptr<const JobConnection> ConnectionOf(const ConnectionOptions& options)
{
    if (options == ConnectionOptions{})
        return nullptr;
    return std::make_shared<const JobConnection>(options);
}

} // namespace zelmora
