#include "PageDriver.h"

#include "PageScripts.h"

#include <QTimer>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>

namespace zelmora {
namespace {

// A scroll step leaves the page two frames to react before its quiet counts.
constexpr std::chrono::milliseconds ScrollReaction{35};
// A stopped load tells its end at once; one that does not is not waited for longer.
constexpr std::chrono::seconds StopEndLimit{2};

std::vector<std::string> Strings(const QVariant& value)
{
    std::vector<std::string> strings;
    if (value.typeId() != QMetaType::QVariantList)
        return strings;
    for (const QVariant& element : value.toList())
        strings.push_back(element.toString().toStdString());
    return strings;
}

// Why a load that ended failed; empty when it did not.
QString FailureOf(const QWebEngineLoadingInfo& info)
{
    // The status of every response is told here, successful ones too.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return info.errorCode() >= 400 ? QStringLiteral("HTTP %1").arg(info.errorCode())
                                       : QString();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return {};
    if (!info.errorString().isEmpty())
        return info.errorString();
    return QStringLiteral("the page could not be loaded (error %1)").arg(info.errorCode());
}

QWebEngineScript WatchScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("zelmora-watch"));
    script.setSourceCode(QString::fromUtf8(PageWatchScript));
    // Before the page's own scripts, in their world: it must see their timers and requests.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

PageDriver::PageDriver(QWebEnginePage& page, RenderTiming timing)
    : m_page(page), m_timing(timing), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PageDriver::TimerTick);
    m_page.scripts().insert(WatchScript());
    connect(&m_page, &QWebEnginePage::loadingChanged, this, &PageDriver::LoadingChanged);
    connect(&m_page, &QWebEnginePage::renderProcessTerminated, this, &PageDriver::RendererEnded);
}

void PageDriver::Start(const QUrl& url, RenderMode mode, Finished done)
{
    Abandon();
    m_done = std::move(done);
    m_mode = mode;
    m_failure.clear();
    m_scrollSteps = 0;
    m_requestedUrl = url;
    if (!m_page.isLoading()) {
        LoadRequested();
        return;
    }
    EnterPhase(Phase::Stopping);
    m_afterTimer = &PageDriver::LoadRequested;
    m_timer->start(StopEndLimit);
}

void PageDriver::LoadRequested()
{
    // Another place of the document shown neither loads nor ends a load: it is loaded.
    const bool sameDocument = m_mode == RenderMode::CrawledPage && ShowsDocumentOf(m_requestedUrl);
    EnterPhase(sameDocument ? Phase::Loading : Phase::Requested);
    m_page.load(m_requestedUrl);
    if (sameDocument && m_phase == Phase::Loading)
        LoadEnded({});
}

void PageDriver::Abandon()
{
    if (m_phase == Phase::Idle)
        return;
    // The engine may tell of this load's end after the next has begun, without telling that the
    // next one started.
    if (m_phase == Phase::Requested || m_phase == Phase::Loading)
        m_stoppedUrl = m_page.url();
    EnterPhase(Phase::Idle);
    m_done = nullptr;
    m_page.triggerAction(QWebEnginePage::Stop);
}

bool PageDriver::ShowsDocumentOf(const QUrl& url) const
{
    return m_documentLoaded && url.hasFragment() &&
           url.adjusted(QUrl::RemoveFragment) == m_page.url().adjusted(QUrl::RemoveFragment);
}

void PageDriver::EnterPhase(Phase phase)
{
    m_phase = phase;
    // Results of scripts and timers asked for in the phase left belong to nobody.
    ++m_generation;
    m_timer->stop();
}

template <typename Handler> auto PageDriver::WhileCurrent(Handler handler)
{
    return [this, generation = m_generation, handler](const QVariant& value) {
        if (generation == m_generation)
            handler(value);
    };
}

void PageDriver::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_documentLoaded = false;
        // Once asked for, or when a crawled page moves on by itself: the document it ends on is
        // the one harvested.
        if (m_phase == Phase::Requested)
            m_stoppedUrl.clear();
        if (m_phase == Phase::Requested || (m_mode == RenderMode::CrawledPage &&
                                            m_phase != Phase::Idle && m_phase != Phase::Stopping))
            EnterPhase(Phase::Loading);
        return;
    }
    const QString failure = FailureOf(info);
    // A page that stops its own load shows what it has.
    m_documentLoaded = failure.isEmpty() && !info.isErrorPage();
    if (m_phase == Phase::Stopping) {
        m_stoppedUrl.clear();
        LoadRequested();
        return;
    }
    const bool stale = m_phase == Phase::Requested && info.url() == m_stoppedUrl;
    if (m_phase == Phase::Loading || (m_phase == Phase::Requested && !stale))
        LoadEnded(failure);
}

void PageDriver::LoadEnded(const QString& failure)
{
    m_failure = failure;
    if (m_mode == RenderMode::SearchPage) {
        // Whatever the outcome: a page that failed still shows a document.
        EnterPhase(Phase::Delaying);
        m_afterTimer = &PageDriver::Collect;
        m_timer->start(m_timing.LazyLoad);
        return;
    }
    if (!failure.isEmpty()) {
        Finish({{}, {}, failure.toStdString()});
        return;
    }
    WaitForQuiet(Phase::Settling, SettleRule(), &PageDriver::ScrollStep);
}

void PageDriver::RendererEnded()
{
    m_documentLoaded = false;
    // The stopped load has ended with its renderer.
    if (m_phase == Phase::Stopping)
        LoadRequested();
    else if (m_phase != Phase::Idle)
        Finish({{}, {}, "the page's renderer process ended"});
}

PageDriver::QuietRule PageDriver::SettleRule() const
{
    return {m_timing.Quiet, m_timing.QuietCap, true, std::chrono::milliseconds(0)};
}

PageDriver::QuietRule PageDriver::ScrollRule() const
{
    return {m_timing.ScrollQuiet, m_timing.ScrollStepCap, false, ScrollReaction};
}

void PageDriver::WaitForQuiet(Phase phase, QuietRule rule, void (PageDriver::*next)())
{
    EnterPhase(phase);
    m_rule = rule;
    m_afterQuiet = next;
    m_quietWait.start();
    m_page.runJavaScript(QStringLiteral("window.__zelmoraWatch && __zelmoraWatch.begin()"),
                         WhileCurrent([this](const QVariant&) {
                             m_afterTimer = &PageDriver::AskWhetherQuiet;
                             m_timer->start(m_rule.FirstLook);
                         }));
}

void PageDriver::AskWhetherQuiet()
{
    const auto waited = std::chrono::milliseconds(m_quietWait.elapsed());
    if (waited >= m_rule.Cap) {
        (this->*m_afterQuiet)();
        return;
    }
    const QString probe =
        QStringLiteral("window.__zelmoraWatch ? __zelmoraWatch.untilQuiet(%1, %2, %3) : -1")
            .arg(m_rule.Quiet.count())
            .arg(m_rule.Cap.count())
            .arg(m_rule.CountImages ? QStringLiteral("true") : QStringLiteral("false"));
    m_page.runJavaScript(probe, WhileCurrent([this, waited](const QVariant& answer) {
                             bool isNumber = false;
                             double wait = answer.toDouble(&isNumber);
                             // A document without the watch (an error page, a picture shown
                             // alone) is given the quiet period once.
                             if (!isNumber || wait < 0)
                                 wait = static_cast<double>((m_rule.Quiet - waited).count());
                             if (wait <= 0) {
                                 (this->*m_afterQuiet)();
                                 return;
                             }
                             const auto left = m_rule.Cap - waited;
                             m_afterTimer = &PageDriver::AskWhetherQuiet;
                             m_timer->start(std::min<std::chrono::milliseconds>(
                                 std::chrono::milliseconds(static_cast<long>(wait)), left));
                         }));
}

void PageDriver::TimerTick()
{
    if (m_afterTimer != nullptr)
        (this->*m_afterTimer)();
}

void PageDriver::ScrollStep()
{
    if (m_scrollSteps++ >= m_timing.MaxScrollSteps) {
        SettleAfterScrolling();
        return;
    }
    EnterPhase(Phase::Scrolling);
    m_page.runJavaScript(
        QStringLiteral("window.__zelmoraWatch ? __zelmoraWatch.scrollStep() : true"),
        WhileCurrent([this](const QVariant& atEnd) {
            if (atEnd.toBool())
                SettleAfterScrolling();
            else
                WaitForQuiet(Phase::Scrolling, ScrollRule(), &PageDriver::ScrollStep);
        }));
}

void PageDriver::SettleAfterScrolling()
{
    WaitForQuiet(Phase::Settling, SettleRule(), &PageDriver::Collect);
}

void PageDriver::Collect()
{
    EnterPhase(Phase::Collecting);
    m_page.runJavaScript(
        QString::fromLatin1(PageLinkScript), WhileCurrent([this](const QVariant& links) {
            m_page.runJavaScript(
                QString::fromLatin1(ImageSourceScript),
                WhileCurrent([this, links = Strings(links)](const QVariant& sources) {
                    Finish({Strings(sources), links, m_failure.toStdString()});
                }));
        }));
}

void PageDriver::Finish(RenderedPage page)
{
    EnterPhase(Phase::Idle);
    Finished done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(page));
}

} // namespace zelmora
