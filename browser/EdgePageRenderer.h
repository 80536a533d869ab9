// PageRenderer over a page driver. The driver lives on the toolkit's thread; Render and Connect,
// called from another thread, hand it their work and wait.
#pragma once

#include "PageRenderer.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelmora {

class PageDriver;
class ProfileConnection;
class RefererInterceptor;

class EdgePageRenderer final : public QObject, public PageRenderer
{
public:
    // Lives on the toolkit's thread, as do driver, connection and referers.
    EdgePageRenderer(PageDriver& driver, ProfileConnection& connection,
                     RefererInterceptor& referers, RenderTiming timing);

    std::optional<RenderedPage> Render(const std::string& url, RenderMode mode,
                                       const std::string& referer,
                                       const std::function<bool()>& stopAsked) override;
    std::string Connect(const BrowserConnection& connection) override;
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
    ProfileConnection& m_connection;
    RefererInterceptor& m_referers;
    // Read on the thread that calls Render.
    std::atomic<std::chrono::milliseconds> m_waitLimit;
};

} // namespace zelmora
