// What a job's options mean to the image downloads and to the checks of the saved files.
#pragma once

#include "CrawlJob.h"
#include "HttpFetcher.h"
#include "ImageCheckSettings.h"
#include "ImageChecks.h"

#include <functional>
#include <memory>

namespace zelmora {

// The job's download settings, without a check: the caller that runs checks adds its own.
ImageDownloadSettings DownloadSettingsOf(const CrawlJob& job);

ImageCheckSettings CheckSettingsOf(const CrawlJob& job);

// What a file the checks found so comes to.
ImageFate FateOf(ImageChecks::Finding finding) noexcept;

// What the job's requests share beyond the fixed profile; none when every connection option is at
// its default. stopAsked ends a wait before another attempt. Throws CookiesFileError when the
// cookies file cannot be used.
std::shared_ptr<const JobConnection> ConnectionOf(const CrawlJob& job,
                                                  std::function<bool()> stopAsked = {});
std::shared_ptr<const JobConnection> ConnectionOf(const ConnectionOptions& options,
                                                  std::function<bool()> stopAsked = {});

} // namespace zelmora
