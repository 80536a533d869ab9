// The browser path: the worker asks the window's browser to load a search page and waits; the
// window lets the page settle, asks it for its image sources and saves them. The pages of a URL
// job are rendered by the browser's page driver and harvested on the worker's thread, as the
// command line does.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "EmbeddedBrowser.h"
#include "HttpFetcher.h"
#include "ImageSourceHarvest.h"
#include "PageScripts.h"
#include "RenderedHarvest.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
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
        // The pages of a URL job.
        RenderTiming Pages;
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
    std::string DownloadImagesWithEdge(const std::string& url) override;
    RenderedPageOutcome HarvestRenderedPage(const std::string& url,
                                            const std::string& referer) override;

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
        // The page driver has the browser.
        UrlPages
    };

    template <typename Call> void RunOnWindowAndWait(Call call);
    // On the worker's thread, once a job: the browser, made through the job's proxy, takes the
    // job's connection for the search page. Throws BrowserConnectionError and CookiesFileError.
    void ConnectForSearchPages();
    // Waits for the harvest of the page just asked for; false when its time ran out.
    bool WaitForHarvest();
    EmbeddedBrowser* Browser();
    // The harvest of the URL job's pages, made on first use; null without a browser.
    RenderedHarvest* PageHarvest();
    // Harvests a script result that is an array; false for any other result.
    bool HarvestSourcesOf(const QString& json);
    // Runs a blocking transfer on a thread of its own while the window keeps serving events.
    std::string DownloadServingEvents(const std::string& url, const ImageDownloadSettings& settings,
                                      const std::string& referer);

    BrowserModule& m_module;
    QString m_dataFolder;
    CrawlState& m_state;
    WindowHooks m_hooks;
    QWidget* m_browserParent;
    Timing m_timing;
    QTimer* TimerLazyLoad;
    std::unique_ptr<EmbeddedBrowser> EdgeBrowser1;
    std::atomic<State> HarvestState{State::Success};
    std::atomic<bool> HarvestAbort{false};
    CrawlJob m_job;
    ImageSourceHarvest m_sources;
    // Window's thread only.
    Rendering m_rendering = Rendering::SearchPage;
    // The search page asked for last, where its images were found.
    std::string m_searchPage;
    // The proxy a browser made for this job starts the engine through; set by the worker before
    // it asks the window for the browser.
    std::optional<ProxyAddress> m_browserProxy;
    // The worker's thread only: the search page's browser has the job's connection.
    bool m_searchPagesConnected = false;
    // The worker's thread only, during a URL job; made anew for each job.
    std::unique_ptr<RenderedHarvest> m_pageHarvest;
};

} // namespace zelmora
