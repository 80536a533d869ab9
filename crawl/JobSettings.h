// What a job's options mean to the image downloads and to the checks of the saved files.
#pragma once

#include "CrawlJob.h"
#include "HttpFetcher.h"
#include "ImageCheckSettings.h"

namespace zelmora {

// The job's download settings, without a check: the caller that runs checks adds its own.
ImageDownloadSettings DownloadSettingsOf(const CrawlJob& job);

ImageCheckSettings CheckSettingsOf(const CrawlJob& job);

} // namespace zelmora
