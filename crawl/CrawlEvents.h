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
    // After PageStarted of a page that could not be fetched: a transport failure, a refused URL
    // or an HTTP error status. reason is one line, e.g. "Couldn't connect to server", "HTTP 404".
    // The crawl goes on; the page counts as empty.
    virtual void PageFailed(const std::string& url, const std::string& reason) = 0;
    virtual void UrlsAdded(std::int64_t count) = 0;
    virtual void ImageAdded(const std::string& url, std::int64_t count) = 0;
    // After ImageAdded, once the image's file is saved for good under file. With several
    // connections it comes when the file is committed, which may be after later events. A front
    // end that shows no saved files need not listen.
    virtual void ImageSaved(const std::string& /*url*/, const std::string& /*file*/) {}
    // After ImageAdded of an image an earlier job of the folder saved under file, which is still
    // there: it is not asked for again. Only for jobs that fetch only new images.
    virtual void ImageKnown(const std::string& /*url*/, const std::string& /*file*/) {}
    virtual void JobFinished() = 0;
    // After a job that ended without an error: the desktop's default alert sound, or nothing where
    // the front end has no sound to give.
    virtual void PlayDefaultAlert() = 0;
};

} // namespace zelmora
