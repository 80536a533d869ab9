// The browser path: the worker asks the window's browser to load a page and waits; the window lets
// the page settle, asks it for its image sources and saves them. A page of a URL job is scrolled
// to its end first and gives its links too.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "EmbeddedBrowser.h"
#include "HttpFetcher.h"
#include "ImageSourceHarvest.h"
#include "PageScripts.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace zelmora {

class BrowserModule;
class CrawlState;

class EdgeHarvest final : public QObject, public BrowserHarvest
{
public:
    struct Timing
    {
        int SleepMs = 1000;
        int Sleeps = 60;
        int LazyLoadMs = 2000;
        // Pause after each scroll step of a URL job's page, for what it loads on scroll.
        int ScrollPauseMs = 300;
        // An endless page is harvested after this many steps.
        int ScrollSteps = 50;
    };

    // What the harvest does to the window.
    struct WindowHooks
    {
        // Shows a source in the image list at once.
        std::function<void(const QString& entry)> ListImage;
        std::function<void(const QString& message)> ShowError;
        // Tells of an image file that stays in the folder.
        std::function<void(const std::string& source, const std::string& file)> ImageSaved;
    };

    // Lives on the window's thread; browserParent holds the hidden browser.
    EdgeHarvest(BrowserModule& module, QString dataFolder, CrawlState& state, WindowHooks hooks,
                QWidget* browserParent, Timing timing);
    ~EdgeHarvest() override;

    // The job whose images are saved; set before the job starts.
    void SetJob(const CrawlJob& job);
    const CrawlJob& Job() const noexcept { return m_job; }

    // On the worker's thread: each returns when the harvest is done or its time has run out.
    void DownloadImagesWithEdge(const std::string& url) override;
    std::vector<std::string> HarvestRenderedPage(const std::string& url) override;

    // The window-side steps, on the window's thread.
    void EdgeBrowser1NavigationCompleted();
    void TimerLazyLoadTimer();
    void EdgeBrowser1ExecuteScript(const QString& json);
    void HarvestImageSources(const QString& json);

private:
    enum class State
    {
        Navigated,
        Success
    };

    // What the window-side steps are for.
    enum class Rendering
    {
        SearchPage,
        UrlPage,
        None
    };

    template <typename Call> void RunOnWindowAndWait(Call call);
    // Waits for the harvest of the page just asked for; false when its time ran out.
    bool WaitForHarvest();
    // Until the URL job's page is harvested (true), its time has run out or STOP was asked.
    bool WaitForRenderedPage();
    void MarkRenderedPageHarvested();
    EmbeddedBrowser* Browser();
    void NavigateToUrlPage(EmbeddedBrowser& browser, const QUrl& url);
    // The window-side steps of a URL job's page after the lazy-load delay.
    void ScrollStep();
    void TakeRenderedPage();
    void HarvestRenderedSources(const QString& json, unsigned page);
    // Harvests a script result that is an array; false for any other result.
    bool HarvestSourcesOf(const QString& json, bool onceAJob,
                          const std::function<bool()>& abandoned);
    // Ends the window-side steps of the current page; its late results are ignored.
    void LeaveRenderedPage();
    // Runs a blocking transfer on a thread of its own while the window keeps serving events.
    std::string DownloadServingEvents(const std::string& url,
                                      const ImageDownloadSettings& settings);

    BrowserModule& m_module;
    QString m_dataFolder;
    CrawlState& m_state;
    WindowHooks m_hooks;
    QWidget* m_browserParent;
    Timing m_timing;
    QTimer* TimerLazyLoad;
    QTimer* TimerScroll;
    std::unique_ptr<EmbeddedBrowser> EdgeBrowser1;
    std::atomic<State> HarvestState{State::Success};
    // Wakes the worker waiting for a URL job's page.
    std::mutex m_pageMutex;
    std::condition_variable m_pageHarvested;
    std::atomic<bool> HarvestAbort{false};
    CrawlJob m_job;
    ImageSourceHarvest m_sources;
    // Window's thread only: what is rendered; the number of the URL job's page, which late
    // results of an earlier page do not match; its scroll steps so far.
    Rendering m_rendering = Rendering::SearchPage;
    unsigned m_renderedPage = 0;
    int m_scrollSteps = 0;
    // The URL job's page has started loading; its lazy-load delay has begun.
    bool m_pageStarted = false;
    bool m_pageSettling = false;
    // The URL job's page asked for last.
    QUrl m_lastUrlPage;
    // The links of the rendered page.
    std::vector<std::string> m_pageLinks;
};

} // namespace zelmora
