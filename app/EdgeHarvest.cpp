#include "EdgeHarvest.h"

#include "BrowserModule.h"
#include "CrawlState.h"
#include "ImageChecks.h"
#include "ImageFiles.h"
#include "InlineImages.h"
#include "ServingEvents.h"
#include "Text.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>
#include <thread>
#include <unistd.h>

namespace zelmora {
namespace {

// A listed source shows at most this many characters.
constexpr std::size_t ListedSourceUnits = 200;

} // namespace

EdgeHarvest::EdgeHarvest(BrowserModule& module, QString dataFolder, CrawlState& state,
                         WindowHooks hooks, QWidget* browserParent, Timing timing)
    : m_module(module), m_dataFolder(std::move(dataFolder)), m_state(state),
      m_hooks(std::move(hooks)), m_browserParent(browserParent), m_timing(timing),
      TimerLazyLoad(new QTimer(this))
{
    TimerLazyLoad->setObjectName(QStringLiteral("TimerLazyLoad"));
    TimerLazyLoad->setSingleShot(true);
    TimerLazyLoad->setInterval(m_timing.LazyLoadMs);
    connect(TimerLazyLoad, &QTimer::timeout, this, &EdgeHarvest::TimerLazyLoadTimer);
}

EdgeHarvest::~EdgeHarvest() = default;

void EdgeHarvest::SetJob(const CrawlJob& job)
{
    m_job = job;
    m_downloadSettings = {job.DownloadFolder,      job.ImageExtensions, job.UserAgent,
                          job.ConnectionTimeoutMs, job.MinimumFileSize, {}};
    m_checkSettings = {job.OnlyRealImages, job.MinimumWidth, job.MinimumHeight, job.SkipDuplicates,
                       job.DownloadFolder};
    m_checks.reset();
    if (m_checkSettings.AnyOn())
        m_downloadSettings.PassesChecks = [this](const std::string& path,
                                                 std::optional<std::string_view> content) {
            return Checks().Passes(path, content);
        };
}

ImageChecks& EdgeHarvest::Checks()
{
    // Made on first use, where a failure to set them up is shown like any harvest error.
    if (!m_checks)
        m_checks = std::make_unique<ImageChecks>(m_checkSettings);
    return *m_checks;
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
        if (EmbeddedBrowser* browser = Browser())
            browser->Navigate(QString::fromStdString(url));
    });
    for (int sleep = 0; sleep < m_timing.Sleeps; ++sleep) {
        if (HarvestState != State::Navigated)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.SleepMs));
    }
    RunOnWindowAndWait([this] {
        HarvestAbort = true;
        if (EdgeBrowser1)
            EdgeBrowser1->Stop();
    });
}

EmbeddedBrowser* EdgeHarvest::Browser()
{
    if (!EdgeBrowser1) {
        EdgeBrowser1 = m_module.CreateBrowser(m_browserParent, m_dataFolder);
        if (EdgeBrowser1)
            EdgeBrowser1->SetNavigationCompleted([this] { EdgeBrowser1NavigationCompleted(); });
    }
    return EdgeBrowser1.get();
}

void EdgeHarvest::EdgeBrowser1NavigationCompleted()
{
    if (!TimerLazyLoad->isActive())
        TimerLazyLoad->start();
}

void EdgeHarvest::TimerLazyLoadTimer()
{
    TimerLazyLoad->stop();
    if (EdgeBrowser1)
        EdgeBrowser1->ExecuteScript(
            QString::fromLatin1(ImageSourceScript),
            [this](const QString& json) { EdgeBrowser1ExecuteScript(json); });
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
    if (json.isEmpty() || json == QStringLiteral("null"))
        return;
    QDir().mkpath(QString::fromStdString(m_job.DownloadFolder));
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return;
    const QJsonArray sources = document.array();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (m_state.StopRequested || HarvestAbort)
            break;
        HarvestSource(sources[i].toString().toStdString(), static_cast<std::size_t>(i));
        if (static_cast<std::int64_t>(m_state.ImageCount()) >= m_job.ImageLimit)
            m_state.StopRequested = true;
    }
    HarvestState = State::Success;
}

void EdgeHarvest::HarvestSource(const std::string& source, std::size_t index)
{
    const std::string listed(Utf16Prefix(source, ListedSourceUnits));
    m_state.AppendImageAlways(listed);
    m_hooks.ListImage(QString::fromStdString(listed));
    std::string saved;
    if (source.starts_with("data:image/")) {
        saved = SaveInlineImage(source, index, m_job.DownloadFolder);
        DeleteIfTooSmall(saved, m_job.MinimumFileSize);
        const bool stays =
            FileSizeOf(saved) >= 0 && (!m_downloadSettings.PassesChecks || Checks().Passes(saved));
        if (!stays) {
            ::unlink(saved.c_str());
            saved.clear();
        }
    } else if (source.starts_with("http")) {
        saved = DownloadServingEvents(source);
    }
    if (saved.empty())
        return;
    if (m_checkSettings.SkipDuplicates)
        Checks().Remember(saved);
    if (m_hooks.ImageSaved)
        m_hooks.ImageSaved(listed, saved);
}

std::string EdgeHarvest::DownloadServingEvents(const std::string& url)
{
    std::string saved;
    RunServingEvents([&] { saved = DownloadImage(url, m_downloadSettings); });
    return saved;
}

} // namespace zelmora
