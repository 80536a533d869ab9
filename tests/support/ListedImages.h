// The events of a job as far as a test of its image list needs them: the images listed, in order.
#pragma once

#include "CrawlEvents.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zelmora::testing {

class ListedImages : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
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

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_images;
};

} // namespace zelmora::testing
