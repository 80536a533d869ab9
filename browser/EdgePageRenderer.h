// PageRenderer over a hidden embedded browser. The browser lives on the toolkit's thread; Render,
// called from another thread, hands each step to that thread and waits for the page.
#pragma once

#include "EmbeddedBrowser.h"
#include "PageRenderer.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>

class QTimer;

namespace zelmora {

class EdgePageRenderer final : public QObject, public PageRenderer
{
public:
    // Lives on the toolkit's thread, as does browser.
    EdgePageRenderer(std::unique_ptr<EmbeddedBrowser> browser, RenderTiming timing);
    ~EdgePageRenderer() override;

    std::optional<RenderedPage> Render(const std::string& url, bool scroll,
                                       const std::function<bool()>& stopAsked) override;
    void SetTiming(const RenderTiming& timing) override;

private:
    // One Render call: the toolkit's thread fills it, the caller waits for it.
    struct Session
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::optional<RenderedPage> Page;

        void Finish(std::optional<RenderedPage> page);
    };

    enum class Phase
    {
        Idle,
        Loading,
        LazyLoad,
        Scrolling,
        Collecting
    };

    // The toolkit thread's steps.
    void Begin(const std::shared_ptr<Session>& session, const QString& url, bool scroll);
    void NavigationCompleted();
    void TimerTick();
    void ScrollStep();
    void Collect();
    bool IsCurrent(const std::weak_ptr<Session>& session) const;
    void Deliver(std::optional<RenderedPage> page);
    void Abandon(const std::shared_ptr<Session>& session);

    // Waits until the session is finished, stopAsked turns true or the deadline passes; false
    // unless it was finished.
    static bool WaitFor(Session& session, const std::function<bool()>& stopAsked,
                        std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<EmbeddedBrowser> m_browser;
    // Read on the toolkit's thread.
    RenderTiming m_timing;
    // Read on the thread that calls Render.
    std::chrono::milliseconds m_waitLimit;
    QTimer* m_timer;
    std::shared_ptr<Session> m_session;
    Phase m_phase = Phase::Idle;
    bool m_scroll = false;
    int m_scrollSteps = 0;
};

} // namespace zelmora
