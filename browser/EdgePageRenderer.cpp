#include "EdgePageRenderer.h"

#include "PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace zelmora {
namespace {

// A stop asked for is a flag nobody announces: look at it this often.
constexpr std::chrono::milliseconds StopPollInterval{20};

std::vector<std::string> Texts(const QJsonArray& array)
{
    std::vector<std::string> texts;
    for (const QJsonValue& element : array)
        texts.push_back(element.toString().toStdString());
    return texts;
}

// The strings of a JSON array; nothing when the text is no array.
std::optional<std::vector<std::string>> TextsOf(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return Texts(document.array());
}

} // namespace

void EdgePageRenderer::Session::Finish(std::optional<RenderedPage> page)
{
    {
        const std::scoped_lock lock(Mutex);
        Page = std::move(page);
        Finished = true;
    }
    Done.notify_all();
}

EdgePageRenderer::EdgePageRenderer(std::unique_ptr<EmbeddedBrowser> browser, RenderTiming timing)
    : m_browser(std::move(browser)), m_timing(timing), m_waitLimit(timing.WaitLimit),
      m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &EdgePageRenderer::TimerTick);
    m_browser->SetNavigationCompleted([this] { NavigationCompleted(); });
}

EdgePageRenderer::~EdgePageRenderer()
{
    // Script results still pending find no session to fill.
    m_session.reset();
    m_browser.reset();
}

std::optional<RenderedPage> EdgePageRenderer::Render(const std::string& url, bool scroll,
                                                     const std::function<bool()>& stopAsked)
{
    const auto deadline = std::chrono::steady_clock::now() + m_waitLimit;
    auto session = std::make_shared<Session>();
    QMetaObject::invokeMethod(
        this,
        [this, session, target = QString::fromStdString(url), scroll] {
            Begin(session, target, scroll);
        },
        Qt::QueuedConnection);
    if (!WaitFor(*session, stopAsked, deadline))
        QMetaObject::invokeMethod(
            this, [this, session] { Abandon(session); }, Qt::BlockingQueuedConnection);
    const std::scoped_lock lock(session->Mutex);
    return std::move(session->Page);
}

void EdgePageRenderer::SetTiming(const RenderTiming& timing)
{
    QMetaObject::invokeMethod(
        this, [this, timing] { m_timing = timing; }, Qt::BlockingQueuedConnection);
    m_waitLimit = timing.WaitLimit;
}

bool EdgePageRenderer::WaitFor(Session& session, const std::function<bool()>& stopAsked,
                               std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(session.Mutex);
    while (!session.Finished) {
        const auto now = std::chrono::steady_clock::now();
        if ((stopAsked && stopAsked()) || now >= deadline)
            return false;
        session.Done.wait_until(lock, std::min(now + StopPollInterval, deadline));
    }
    return true;
}

void EdgePageRenderer::Begin(const std::shared_ptr<Session>& session, const QString& url,
                             bool scroll)
{
    m_session = session;
    m_scroll = scroll;
    m_scrollSteps = 0;
    m_phase = Phase::Loading;
    m_timer->stop();
    m_browser->Navigate(url);
}

void EdgePageRenderer::NavigationCompleted()
{
    // Whatever the outcome: a page that failed still shows a document.
    if (m_phase != Phase::Loading)
        return;
    m_phase = Phase::LazyLoad;
    m_timer->start(m_timing.LazyLoad);
}

void EdgePageRenderer::TimerTick()
{
    if (m_phase == Phase::LazyLoad && !m_scroll)
        Collect();
    else if (m_phase == Phase::LazyLoad || m_phase == Phase::Scrolling)
        ScrollStep();
}

void EdgePageRenderer::ScrollStep()
{
    m_phase = Phase::Scrolling;
    m_browser->ExecuteScript(QString::fromLatin1(ScrollStepScript),
                             [this, session = std::weak_ptr(m_session)](const QString& json) {
                                 if (!IsCurrent(session) || m_phase != Phase::Scrolling)
                                     return;
                                 if (json == QStringLiteral("true") ||
                                     ++m_scrollSteps >= m_timing.MaxScrollSteps)
                                     Collect();
                                 else
                                     m_timer->start(m_timing.ScrollStep);
                             });
}

void EdgePageRenderer::Collect()
{
    m_phase = Phase::Collecting;
    m_browser->ExecuteScript(
        QString::fromLatin1(PageLinkScript),
        [this, session = std::weak_ptr(m_session)](const QString& links) {
            if (!IsCurrent(session) || m_phase != Phase::Collecting)
                return;
            m_browser->ExecuteScript(
                QString::fromLatin1(ImageSourceScript),
                [this, session, links = TextsOf(links)](const QString& sources) {
                    if (!IsCurrent(session) || m_phase != Phase::Collecting)
                        return;
                    auto images = TextsOf(sources);
                    if (!images || !links)
                        Deliver(std::nullopt);
                    else
                        Deliver(RenderedPage{std::move(*images), *links});
                });
        });
}

bool EdgePageRenderer::IsCurrent(const std::weak_ptr<Session>& session) const
{
    // A result of an abandoned render comes too late for anyone.
    return m_session != nullptr && session.lock() == m_session;
}

void EdgePageRenderer::Deliver(std::optional<RenderedPage> page)
{
    const std::shared_ptr<Session> session = std::move(m_session);
    m_phase = Phase::Idle;
    session->Finish(std::move(page));
}

void EdgePageRenderer::Abandon(const std::shared_ptr<Session>& session)
{
    if (session != m_session)
        return;
    m_session.reset();
    m_phase = Phase::Idle;
    m_timer->stop();
    m_browser->Stop();
}

} // namespace zelmora
