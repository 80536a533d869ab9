// Whether a job fetched any page at all, told by the events it sends.
#pragma once

#include "CrawlEvents.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace zelmora {

// Passes every event on to the front end's own events and counts the pages started and failed.
class PageTally final : public CrawlEvents
{
public:
    explicit PageTally(CrawlEvents& next) : m_next(next) {}

    void PageStarted(const std::string& url, std::int64_t ordinal) override;
    void PageFailed(const std::string& url, const std::string& reason) override;
    void UrlsAdded(std::int64_t count) override { m_next.UrlsAdded(count); }
    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        m_next.ImageAdded(url, count);
    }
    void ImageSaved(const std::string& url, const std::string& file) override
    {
        m_next.ImageSaved(url, file);
    }
    void ImageKnown(const std::string& url, const std::string& file) override
    {
        m_next.ImageKnown(url, file);
    }
    void JobFinished() override { m_next.JobFinished(); }
    void PlayDefaultAlert() override { m_next.PlayDefaultAlert(); }

    // Pages were visited and every one of them failed.
    bool NoPageFetched() const;
    // "url: reason" of the first page that failed; empty when none did.
    std::string FirstFailure() const;

private:
    CrawlEvents& m_next;
    mutable std::mutex m_mutex;
    std::int64_t m_started = 0;
    std::int64_t m_failed = 0;
    std::string m_firstFailure;
};

} // namespace zelmora
