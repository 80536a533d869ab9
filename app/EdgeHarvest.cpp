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
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace zelmora {
namespace {

// How often a worker waiting for a rendered page looks whether STOP was asked.
constexpr std::chrono::milliseconds StopCheckInterval{100};

// The strings of a JSON array; nullopt when the text is no array.
std::optional<std::vector<std::string>> StringsOfArray(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const QJsonValue& value : document.array())
        strings.push_back(value.toString().toStdString());
    return strings;
}

} // namespace

EdgeHarvest::EdgeHarvest(BrowserModule& module, QString dataFolder, CrawlState& state,
                         WindowHooks hooks, QWidget* browserParent, Timing timing)
    : m_module(module), m_dataFolder(std::move(dataFolder)), m_state(state),
      m_hooks(std::move(hooks)), m_browserParent(browserParent), m_timing(timing),
      TimerLazyLoad(new QTimer(this)), TimerScroll(new QTimer(this)),
      m_sources(state, {[this](const std::string& entry) {
                            m_hooks.ListImage(QString::fromStdString(entry));
                        },
                        [this](const std::string& url, const ImageDownloadSettings& settings) {
                            return DownloadServingEvents(url, settings);
                        },
                        [this](const std::string& entry, const std::string& file) {
                            if (m_hooks.ImageSaved)
                                m_hooks.ImageSaved(entry, file);
                        }})
{
    TimerLazyLoad->setObjectName(QStringLiteral("TimerLazyLoad"));
    TimerLazyLoad->setSingleShot(true);
    TimerLazyLoad->setInterval(m_timing.LazyLoadMs);
    connect(TimerLazyLoad, &QTimer::timeout, this, &EdgeHarvest::TimerLazyLoadTimer);
    TimerScroll->setObjectName(QStringLiteral("TimerScroll"));
    TimerScroll->setSingleShot(true);
    TimerScroll->setInterval(m_timing.ScrollPauseMs);
    connect(TimerScroll, &QTimer::timeout, this, &EdgeHarvest::ScrollStep);
}

EdgeHarvest::~EdgeHarvest() = default;

void EdgeHarvest::SetJob(const CrawlJob& job)
{
    m_job = job;
    m_sources.SetJob(job);
}

template <typename Call> void EdgeHarvest::RunOnWindowAndWait(Call call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void EdgeHarvest::DownloadImagesWithEdge(const std::string& url)
{
    HarvestState = State::Navigated;
    HarvestAbort = false;
    RunOnWindowAndWait([this, &url] {
        m_rendering = Rendering::SearchPage;
        if (EmbeddedBrowser* browser = Browser())
            browser->Navigate(QString::fromStdString(url));
    });
    if (WaitForHarvest())
        return;
    RunOnWindowAndWait([this] {
        HarvestAbort = true;
        if (EdgeBrowser1)
            EdgeBrowser1->Stop();
    });
}

std::vector<std::string> EdgeHarvest::HarvestRenderedPage(const std::string& url)
{
    RunOnWindowAndWait([this, &url] {
        // Set here, so that no step of an earlier page can mark this one done.
        HarvestState = State::Navigated;
        HarvestAbort = false;
        LeaveRenderedPage();
        m_rendering = Rendering::UrlPage;
        m_pageStarted = false;
        m_pageSettling = false;
        m_scrollSteps = 0;
        m_pageLinks.clear();
        if (EmbeddedBrowser* browser = Browser())
            NavigateToUrlPage(*browser, QUrl(QString::fromStdString(url)));
    });
    const bool finished = WaitForRenderedPage();
    std::vector<std::string> links;
    RunOnWindowAndWait([this, finished, &links] {
        LeaveRenderedPage();
        if (finished) {
            links = std::move(m_pageLinks);
            return;
        }
        HarvestAbort = true;
        if (EdgeBrowser1)
            EdgeBrowser1->Stop();
    });
    return links;
}

void EdgeHarvest::NavigateToUrlPage(EmbeddedBrowser& browser, const QUrl& url)
{
    const bool sameDocument = url.hasFragment() && url.adjusted(QUrl::RemoveFragment) ==
                                                       m_lastUrlPage.adjusted(QUrl::RemoveFragment);
    m_lastUrlPage = url;
    browser.Navigate(url.toString());
    // Moving to another place of the page shown neither loads nor ends a load: it is loaded.
    if (sameDocument) {
        m_pageStarted = true;
        EdgeBrowser1NavigationCompleted();
    }
}

bool EdgeHarvest::WaitForHarvest()
{
    for (int sleep = 0; sleep < m_timing.Sleeps; ++sleep) {
        if (HarvestState != State::Navigated)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.SleepMs));
    }
    return false;
}

bool EdgeHarvest::WaitForRenderedPage()
{
    // Woken as soon as the page is harvested: a crawl of many pages must not pay the search
    // page's polling interval on each. STOP is looked at now and then, as it wakes nobody.
    const auto limit = std::chrono::milliseconds(std::int64_t{m_timing.SleepMs} * m_timing.Sleeps);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_pageMutex);
    while (HarvestState == State::Navigated) {
        if (m_state.StopRequested || std::chrono::steady_clock::now() >= deadline)
            return false;
        m_pageHarvested.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + StopCheckInterval));
    }
    return true;
}

void EdgeHarvest::MarkRenderedPageHarvested()
{
    {
        const std::lock_guard lock(m_pageMutex);
        HarvestState = State::Success;
    }
    m_pageHarvested.notify_all();
}

void EdgeHarvest::LeaveRenderedPage()
{
    ++m_renderedPage;
    m_rendering = Rendering::None;
    TimerLazyLoad->stop();
    TimerScroll->stop();
}

EmbeddedBrowser* EdgeHarvest::Browser()
{
    if (!EdgeBrowser1) {
        EdgeBrowser1 = m_module.CreateBrowser(m_browserParent, m_dataFolder);
        if (EdgeBrowser1) {
            EdgeBrowser1->SetNavigationCompleted([this] { EdgeBrowser1NavigationCompleted(); });
            EdgeBrowser1->SetNavigationStarted([this] { m_pageStarted = true; });
        }
    }
    return EdgeBrowser1.get();
}

void EdgeHarvest::EdgeBrowser1NavigationCompleted()
{
    // A URL job's page settles once: not on the end of the page stopped before it, nor again
    // when it navigates on its own.
    if (m_rendering == Rendering::UrlPage) {
        if (!m_pageStarted || m_pageSettling)
            return;
        m_pageSettling = true;
    }
    if (!TimerLazyLoad->isActive())
        TimerLazyLoad->start();
}

void EdgeHarvest::TimerLazyLoadTimer()
{
    TimerLazyLoad->stop();
    if (m_rendering == Rendering::UrlPage) {
        ScrollStep();
        return;
    }
    if (EdgeBrowser1 && m_rendering == Rendering::SearchPage)
        EdgeBrowser1->ExecuteScript(
            QString::fromLatin1(ImageSourceScript),
            [this](const QString& json) { EdgeBrowser1ExecuteScript(json); });
}

void EdgeHarvest::ScrollStep()
{
    if (!EdgeBrowser1 || HarvestAbort)
        return;
    if (m_state.StopRequested) {
        TakeRenderedPage();
        return;
    }
    const unsigned page = m_renderedPage;
    EdgeBrowser1->ExecuteScript(
        QString::fromLatin1(ScrollStepScript), [this, page](const QString& json) {
            if (page != m_renderedPage)
                return;
            if (json == QStringLiteral("true") || ++m_scrollSteps >= m_timing.ScrollSteps)
                TakeRenderedPage();
            else
                TimerScroll->start();
        });
}

void EdgeHarvest::TakeRenderedPage()
{
    const unsigned page = m_renderedPage;
    EdgeBrowser1->ExecuteScript(
        QString::fromLatin1(PageLinkScript), [this, page](const QString& json) {
            if (page != m_renderedPage)
                return;
            m_pageLinks = StringsOfArray(json).value_or(std::vector<std::string>{});
            EdgeBrowser1->ExecuteScript(QString::fromLatin1(ImageSourceScript),
                                        [this, page](const QString& sources) {
                                            if (page == m_renderedPage)
                                                HarvestRenderedSources(sources, page);
                                        });
        });
}

void EdgeHarvest::HarvestRenderedSources(const QString& json, unsigned page)
{
    // Downloads serve the window's events, among them the worker's move to its next page.
    const auto leftPage = [this, page] { return HarvestAbort || page != m_renderedPage; };
    try {
        if (HarvestSourcesOf(json, true, leftPage) && !leftPage())
            MarkRenderedPageHarvested();
    } catch (const std::exception& error) {
        m_hooks.ShowError(QString::fromStdString(error.what()));
    }
}

void EdgeHarvest::EdgeBrowser1ExecuteScript(const QString& json)
{
    try {
        HarvestImageSources(json);
    } catch (const std::exception& error) {
        // The rest of this result is given up; the worker waits out its time.
        m_hooks.ShowError(QString::fromStdString(error.what()));
    }
}

void EdgeHarvest::HarvestImageSources(const QString& json)
{
    if (HarvestSourcesOf(json, false, [this] { return HarvestAbort.load(); }))
        HarvestState = State::Success;
}

bool EdgeHarvest::HarvestSourcesOf(const QString& json, bool onceAJob,
                                   const std::function<bool()>& abandoned)
{
    if (json.isEmpty() || json == QStringLiteral("null"))
        return false;
    QDir().mkpath(QString::fromStdString(m_job.DownloadFolder));
    const std::optional<std::vector<std::string>> sources = StringsOfArray(json);
    if (!sources)
        return false;
    m_sources.HarvestSources(*sources, onceAJob, abandoned);
    return true;
}

std::string EdgeHarvest::DownloadServingEvents(const std::string& url,
                                               const ImageDownloadSettings& settings)
{
    std::string saved;
    RunServingEvents([&] { saved = DownloadImage(url, settings); });
    return saved;
}

} // namespace zelmora
