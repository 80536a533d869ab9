// The browser path of a query job: the worker asks the window's browser to load the search page
// and waits; the window lets the page settle, asks it for its image sources and saves them.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "EmbeddedBrowser.h"
#include "HttpFetcher.h"
#include "ImageCheckSettings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class QWidget;

namespace zelmora {

class ImageChecks;

class BrowserModule;
class CrawlState;

// The script run in the rendered page: the sources of its images, in document order.
inline constexpr char ImageSourceScript[] =
    "Array.from(document.querySelectorAll(\"img\")).map(img => img.src).filter(src => "
    "src.startsWith(\"http\") || src.startsWith(\"data:image\"));";

class EdgeHarvest final : public QObject, public BrowserHarvest
{
public:
    struct Timing
    {
        int SleepMs = 1000;
        int Sleeps = 60;
        int LazyLoadMs = 2000;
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

    // On the worker's thread: returns when the harvest is done or its time has run out.
    void DownloadImagesWithEdge(const std::string& url) override;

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

    template <typename Call> void RunOnWindowAndWait(Call call);
    EmbeddedBrowser* Browser();
    void HarvestSource(const std::string& source, std::size_t index);
    // Runs a blocking transfer on a thread of its own while the window keeps serving events.
    std::string DownloadServingEvents(const std::string& url);
    ImageChecks& Checks();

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
    ImageDownloadSettings m_downloadSettings;
    ImageCheckSettings m_checkSettings;
    // The job's checks, made when first needed; none when the job asks for none.
    std::unique_ptr<ImageChecks> m_checks;
};

} // namespace zelmora
