#include "JobSettings.h"

namespace zelmora {

ImageDownloadSettings DownloadSettingsOf(const CrawlJob& job)
{
    return {job.DownloadFolder,      job.ImageExtensions, job.UserAgent,
            job.ConnectionTimeoutMs, job.MinimumFileSize, {}};
}

ImageCheckSettings CheckSettingsOf(const CrawlJob& job)
{
    return {job.OnlyRealImages, job.MinimumWidth, job.MinimumHeight, job.SkipDuplicates,
            job.DownloadFolder};
}

} // namespace zelmora
