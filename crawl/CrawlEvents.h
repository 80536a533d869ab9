#pragma once

#include <cstdint>
#include <string>

namespace zelmora {

// How the worker reaches its front end. PageStarted, UrlsAdded and JobFinished must have run
// when the call returns; ImageAdded may be delivered later. All are called on the worker's thread.
class CrawlEvents
{
public:
    virtual ~CrawlEvents() = default;

    virtual void PageStarted(const std::string& url, std::int64_t ordinal) = 0;
    virtual void UrlsAdded(std::int64_t count) = 0;
    virtual void ImageAdded(const std::string& url, std::int64_t count) = 0;
    virtual void JobFinished() = 0;
    // After a job that ended without an error: the desktop's default alert sound, or nothing where
    // the front end has no sound to give.
    virtual void PlayDefaultAlert() = 0;
};

} // namespace zelmora
