// Drives one page at a time through its render: navigation, load end, quiet, scroll, harvest.
// Lives on the toolkit's thread with its page; the window's URL jobs and the command line both
// render through it.
#pragma once

#include "PageRenderer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

#include <functional>

class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace zelmora {

class PageDriver final : public QObject
{
public:
    using Finished = std::function<void(RenderedPage page)>;

    // page must outlive the driver, which puts its watch script into it.
    PageDriver(QWebEnginePage& page, RenderTiming timing);

    void SetTiming(const RenderTiming& timing) { m_timing = timing; }

    // Starts rendering url; done is called once, on this thread, unless Abandon comes first.
    // A render still under way is abandoned.
    void Start(const QUrl& url, RenderMode mode, Finished done);
    // Stops the load; the render's late results reach nobody.
    void Abandon();

private:
    enum class Phase
    {
        Idle,
        // Waits for the stopped load to tell its end: a load asked for before it has may never
        // tell its own.
        Stopping,
        // Asked for; an end told now belongs to the load stopped before.
        Requested,
        Loading,
        // A search page's lazy-load delay.
        Delaying,
        Settling,
        Scrolling,
        Collecting
    };

    // How long a wait for quiet lasts.
    struct QuietRule
    {
        std::chrono::milliseconds Quiet;
        std::chrono::milliseconds Cap;
        // Pictures still loading count as requests in flight.
        bool CountImages;
        // Before the first look, for the page to react at all.
        std::chrono::milliseconds FirstLook;
    };

    void EnterPhase(Phase phase);
    void LoadRequested();
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void LoadEnded(const QString& failure);
    void RendererEnded();
    bool ShowsDocumentOf(const QUrl& url) const;

    QuietRule SettleRule() const;
    QuietRule ScrollRule() const;
    // Waits in phase until the page is quiet by rule, then goes on with next.
    void WaitForQuiet(Phase phase, QuietRule rule, void (PageDriver::*next)());
    void AskWhetherQuiet();
    void TimerTick();
    void ScrollStep();
    void SettleAfterScrolling();
    void Collect();
    void Finish(RenderedPage page);
    // A callback for a script's result that runs only while the phase it was asked in lasts.
    template <typename Handler> auto WhileCurrent(Handler handler);

    QWebEnginePage& m_page;
    RenderTiming m_timing;
    QTimer* m_timer;
    Finished m_done;
    Phase m_phase = Phase::Idle;
    // Counts the phases entered, so that a late result finds its phase gone.
    unsigned m_generation = 0;
    RenderMode m_mode = RenderMode::CrawledPage;
    QUrl m_requestedUrl;
    // The last load's failure; a crawled page that failed gives nothing else.
    QString m_failure;
    // The page whose load was stopped last: its end, told late, is not the next page's.
    QUrl m_stoppedUrl;
    // The document shown has loaded, so another place of it needs no load.
    bool m_documentLoaded = false;
    // What the timer runs when it ends.
    void (PageDriver::*m_afterTimer)() = nullptr;
    // The current wait for quiet: its rule, what comes after it and how long it has lasted.
    QuietRule m_rule{};
    void (PageDriver::*m_afterQuiet)() = nullptr;
    QElapsedTimer m_quietWait;
    int m_scrollSteps = 0;
};

} // namespace zelmora
