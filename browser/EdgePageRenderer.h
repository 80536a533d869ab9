// PageRenderer over a page driver. The driver lives on the toolkit's thread; Render, called from
// another thread, hands it the page and waits.
#pragma once

#include "PageRenderer.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelmora {

class PageDriver;

class EdgePageRenderer final : public QObject, public PageRenderer
{
public:
    // Lives on the toolkit's thread, as does driver.
    EdgePageRenderer(PageDriver& driver, RenderTiming timing);

    std::optional<RenderedPage> Render(const std::string& url, RenderMode mode,
                                       const std::function<bool()>& stopAsked) override;
    void SetTiming(const RenderTiming& timing) override;

private:
    // One Render call: the toolkit's thread fills it, the caller waits for it.
    struct Session
    {
        std::mutex Mutex;
        std::condition_variable Done;
        std::optional<RenderedPage> Page;

        void Finish(RenderedPage page);
    };

    // Until the session has its page, stopAsked turns true or the deadline passes; false
    // unless it has its page.
    static bool WaitFor(Session& session, const std::function<bool()>& stopAsked,
                        std::chrono::steady_clock::time_point deadline);
    // Runs call on the toolkit's thread and waits for it.
    template <typename Call> void OnToolkitThread(Call call);

    PageDriver& m_driver;
    // Read on the thread that calls Render.
    std::atomic<std::chrono::milliseconds> m_waitLimit;
};

} // namespace zelmora
