// The events of a job as far as a test of its lists needs them: the images listed, in order, and
// the pages that failed.
#pragma once

#include "CrawlEvents.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelmora::testing {

class ListedImages : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        const std::lock_guard lock(m_mutex);
        m_failures.emplace(url, reason);
    }
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string& url, std::int64_t) override
    {
        const std::lock_guard lock(m_mutex);
        m_images.push_back(url);
    }
    void ImageSaved(const std::string&, const std::string&) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    std::vector<std::string> Images() const
    {
        const std::lock_guard lock(m_mutex);
        return m_images;
    }
    // The pages that failed, with why.
    std::map<std::string, std::string> Failures() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_images;
    std::map<std::string, std::string> m_failures;
};

} // namespace zelmora::testing
