/*
 * Drives one embedded browser for a worker thread, while navigation, timer and script steps run on
 * the thread this object lives on. For a search page the worker navigates and then polls
 * HarvestState; the finished navigation starts the timer, the timer runs the image source script,
 * and a JSON array coming back goes through m_sources and sets the state to Success. Pages of a
 * URL job go to a RenderedHarvest built on the same browser, and m_rendering then keeps the timer
 * steps off it. SetJob has to come before either path, because it clears what was set up for the
 * previous job.
 */
#include "EdgeHarvest.h"

#include "BrowserModule.h"
#include "CrawlState.h"
#include "ServingEvents.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>
#include <thread>

namespace zelmora {
namespace {

// The strings of a JSON array; nullopt when the text is no array.
std::optional<std::vector<std::string>> StringsOfArray(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    // Text that does not parse gives a null document, which is no array either, so both cases end
    // here.
    if (!document.isArray())
        return std::nullopt;
    std::vector<std::string> strings;
    // An element that is no string becomes an empty string, so the list keeps the array's length:
    // ["a", 5] gives "a" and "".
    for (const QJsonValue& value : document.array())
        strings.push_back(value.toString().toStdString());
    return strings;
}

} // namespace

EdgeHarvest::EdgeHarvest(BrowserModule& module, QString dataFolder, CrawlState& state,
                         WindowHooks hooks, QWidget* browserParent, Timing timing)
    : m_module(module), m_dataFolder(std::move(dataFolder)), m_state(state),
      m_hooks(std::move(hooks)), m_browserParent(browserParent), m_timing(timing),
      TimerLazyLoad(new QTimer(this)),
      m_sources(state, {[this](const std::string& entry) {
                            m_hooks.ListImage(QString::fromStdString(entry));
                        },
                        [this](const std::string& url, const ImageDownloadSettings& settings,
                               const std::string& referer) {
                            return DownloadServingEvents(url, settings, referer);
                        },
                        [this](const std::string& entry, const std::string& file) {
                            // ImageSaved may be left unset, while ListImage is called unchecked
                            // and so must be set.
                            if (m_hooks.ImageSaved)
                                m_hooks.ImageSaved(entry, file);
                        }})
{
    TimerLazyLoad->setObjectName(QStringLiteral("TimerLazyLoad"));
    // One timeout for each start, so every search page needs a finished navigation to start it
    // again.
    TimerLazyLoad->setSingleShot(true);
    TimerLazyLoad->setInterval(m_timing.LazyLoadMs);
    connect(TimerLazyLoad, &QTimer::timeout, this, &EdgeHarvest::TimerLazyLoadTimer);
}

EdgeHarvest::~EdgeHarvest() = default;

void EdgeHarvest::SetJob(const CrawlJob& job)
{
    m_job = job;
    m_sources.SetJob(job);
    // The page harvest was built with the previous job, so it goes; the cleared flag makes the
    // next search page hand over the new job's connection. The browser itself stays.
    m_pageHarvest.reset();
    m_searchPagesConnected = false;
}

template <typename Call> void EdgeHarvest::RunOnWindowAndWait(Call call)
{
    // A blocking queued call to the own thread would deadlock, so there the call runs directly.
    // Either way it has finished on return, which is why callers may capture their locals by
    // reference.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

std::string EdgeHarvest::DownloadImagesWithEdge(const std::string& url)
{
    ConnectForSearchPages();
    // Both are reset before the navigation is posted; later, the reset could wipe out a Success
    // already reported. The abort flag may still be set from an earlier page that ran out of time.
    HarvestState = State::Navigated;
    HarvestAbort = false;
    RunOnWindowAndWait([this, &url] {
        m_rendering = Rendering::SearchPage;
        m_searchPage = url;
        // Without a browser nothing navigates, and the worker waits out its full time.
        if (EmbeddedBrowser* browser = Browser())
            browser->Navigate(QString::fromStdString(url));
    });
    if (WaitForHarvest())
        return {};
    // Sets the flag that the callback in HarvestSourcesOf reads, so a harvest still under way
    // learns that the worker has given up.
    RunOnWindowAndWait([this] {
        HarvestAbort = true;
        if (EdgeBrowser1)
            EdgeBrowser1->Stop();
    });
    // The window does not show pages that failed.
    return {};
}

void EdgeHarvest::ConnectForSearchPages()
{
    if (m_searchPagesConnected)
        return;
    const BrowserConnection connection = BrowserConnection::Of(m_job.Connection);
    // Set before the window is asked for the browser, because Browser() reads it when it creates
    // one.
    m_browserProxy = connection.Proxy;
    EmbeddedBrowser* browser = nullptr;
    RunOnWindowAndWait([this, &browser] { browser = Browser(); });
    if (browser != nullptr) {
        // A text that is not empty is the reason for a refusal. The throw leaves
        // m_searchPagesConnected false, so the next search page tries to connect again.
        if (const std::string refused = browser->Renderer().Connect(connection); !refused.empty())
            throw BrowserConnectionError(refused);
    }
    m_searchPagesConnected = true;
}

RenderedPageOutcome EdgeHarvest::HarvestRenderedPage(const std::string& url,
                                                     const std::string& referer)
{
    RenderedHarvest* const harvest = PageHarvest();
    if (harvest == nullptr)
        return {};
    return harvest->HarvestRenderedPage(url, referer);
}

RenderedHarvest* EdgeHarvest::PageHarvest()
{
    // One harvest serves all pages of the job; a missing browser is not remembered, so the next
    // page asks for it again.
    if (m_pageHarvest)
        return m_pageHarvest.get();
    // The harvest hands the browser the rest of the connection on its first page.
    m_browserProxy = BrowserConnection::ProxyOf(m_job.Connection);
    EmbeddedBrowser* browser = nullptr;
    RunOnWindowAndWait([this, &browser] {
        // The search page's steps leave the browser to the driver.
        TimerLazyLoad->stop();
        m_rendering = Rendering::UrlPages;
        browser = Browser();
    });
    if (browser == nullptr)
        return nullptr;
    // Shown on the window's thread, as the worker's own images are.
    const auto onWindow = [this](auto call) {
        // Queued, so the worker goes on without waiting. The lambdas passed in therefore hold
        // copies of the strings, which must outlive the hook call that delivered them.
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    m_pageHarvest = std::make_unique<RenderedHarvest>(
        m_job, m_state,
        RenderedHarvest::Hooks{[this, onWindow](const std::string& entry) {
                                   onWindow([this, entry] {
                                       m_hooks.ListImage(QString::fromStdString(entry));
                                   });
                               },
                               [this, onWindow](const std::string& entry, const std::string& file) {
                                   onWindow([this, entry, file] {
                                       if (m_hooks.ImageSaved)
                                           m_hooks.ImageSaved(entry, file);
                                   });
                               }},
        browser->Renderer(), m_timing.Pages.WaitLimit);
    return m_pageHarvest.get();
}

bool EdgeHarvest::WaitForHarvest()
{
    // The defaults, 60 sleeps of 1000 ms, give a page about 60 seconds. The state is looked at
    // before each sleep, so a page already harvested costs no wait.
    for (int sleep = 0; sleep < m_timing.Sleeps; ++sleep) {
        if (HarvestState != State::Navigated)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.SleepMs));
    }
    return false;
}

EmbeddedBrowser* EdgeHarvest::Browser()
{
    if (!EdgeBrowser1) {
        // The proxy counts only here, at creation; later calls return the same browser. If none
        // could be made, the pointer stays null and the next call tries again.
        EdgeBrowser1 = m_module.CreateBrowser(m_browserParent, m_dataFolder, m_browserProxy);
        if (EdgeBrowser1) {
            EdgeBrowser1->SetNavigationCompleted([this] { EdgeBrowser1NavigationCompleted(); });
            EdgeBrowser1->Renderer().SetTiming(m_timing.Pages);
        }
    }
    return EdgeBrowser1.get();
}

void EdgeHarvest::EdgeBrowser1NavigationCompleted()
{
    // A running timer is not started over: with a delay of 2000 ms, completions at 0 and 1500 ms
    // lead to one script run at about 2000 ms.
    if (m_rendering == Rendering::SearchPage && !TimerLazyLoad->isActive())
        TimerLazyLoad->start();
}

void EdgeHarvest::TimerLazyLoadTimer()
{
    TimerLazyLoad->stop();
    // Checked again because the browser may have passed to the page driver since the timer was
    // started.
    if (EdgeBrowser1 && m_rendering == Rendering::SearchPage)
        EdgeBrowser1->ExecuteScript(
            QString::fromLatin1(ImageSourceScript),
            [this](const QString& json) { EdgeBrowser1ExecuteScript(json); });
}

void EdgeHarvest::EdgeBrowser1ExecuteScript(const QString& json)
{
    // This runs as the browser's script callback, so exceptions end here instead of passing into
    // its caller. HarvestState stays Navigated after one.
    try {
        HarvestImageSources(json);
    } catch (const std::exception& error) {
        // The rest of this result is given up; the worker waits out its time.
        m_hooks.ShowError(QString::fromStdString(error.what()));
    }
}

void EdgeHarvest::HarvestImageSources(const QString& json)
{
    // An empty array counts as success too, since the page did answer. Any other result leaves the
    // worker waiting for a later one or for its time to run out.
    if (HarvestSourcesOf(json))
        HarvestState = State::Success;
}

bool EdgeHarvest::HarvestSourcesOf(const QString& json)
{
    if (json.isEmpty() || json == QStringLiteral("null"))
        return false;
    // The folder has to exist before the sources are saved into it; mkpath also succeeds when it
    // is already there.
    QDir().mkpath(QString::fromStdString(m_job.DownloadFolder));
    const std::optional<std::vector<std::string>> sources = StringsOfArray(json);
    if (!sources)
        return false;
    // The callback loads the flag anew at each call, so an abort set in the middle of the list is
    // still noticed.
    m_sources.HarvestSources(
        *sources, false, [this] { return HarvestAbort.load(); }, m_searchPage);
    return true;
}

std::string EdgeHarvest::DownloadServingEvents(const std::string& url,
                                               const ImageDownloadSettings& settings,
                                               const std::string& referer)
{
    std::string saved;
    // The lambda fills saved by reference from the transfer's thread; it is read only after
    // RunServingEvents has returned.
    RunServingEvents([&] { saved = DownloadImage(url, settings, referer); });
    return saved;
}

} // namespace zelmora
