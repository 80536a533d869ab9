#pragma once

#include "CrawlEvents.h"

namespace zelmora {

class TAppForm;

// Brings the worker's notifications onto the window's thread: the synchronous ones wait until
// the window has run them, ImageAdded and the alert are queued.
class TAppFormEvents final : public CrawlEvents
{
public:
    explicit TAppFormEvents(TAppForm& form) : m_form(form) {}

    void PageStarted(const std::string& url, std::int64_t ordinal) override;
    // The window does not show pages that could not be fetched.
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t count) override;
    void ImageAdded(const std::string& url, std::int64_t count) override;
    void ImageSaved(const std::string& url, const std::string& file) override;
    void ImageKnown(const std::string& url, const std::string& file) override;
    void JobFinished() override;
    void PlayDefaultAlert() override;

private:
    template <typename Call> void RunAndWait(Call call);

    TAppForm& m_form;
};

} // namespace zelmora
