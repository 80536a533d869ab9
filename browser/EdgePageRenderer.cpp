/*
 * Lets another thread ask for a rendered page and block until it comes. Render starts the load on
 * the toolkit's thread, then sleeps until the driver's callback delivers the page, a stop is asked
 * for or the deadline passes. The callback shares ownership of the call's session, so it never
 * writes to memory the caller has left. The toolkit's thread must keep serving events during the
 * wait.
 */
#include "EdgePageRenderer.h"

#include "PageDriver.h"
#include "ProfileConnection.h"
#include "RefererInterceptor.h"

#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace zelmora {
namespace {

// A stop asked for is a flag nobody announces: look at it this often.
constexpr std::chrono::milliseconds StopPollInterval{20};
// The cookie store answers at once; one that does not is not waited for longer.
constexpr std::chrono::seconds CookiesPutLimit{10};

// Whole seconds are told as such: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string WaitLimitFailure(std::chrono::milliseconds limit)
{
    const auto count = limit.count();
    return "not rendered within " + (count % 1000 == 0 ? std::to_string(count / 1000) + " s"
                                                       : std::to_string(count) + " ms");
}

} // namespace

void EdgePageRenderer::Session::Finish(RenderedPage page)
{
    {
        const std::scoped_lock lock(Mutex);
        Page = std::move(page);
    }
    Done.notify_all();
}

EdgePageRenderer::EdgePageRenderer(PageDriver& driver, ProfileConnection& connection,
                                   RefererInterceptor& referers, RenderTiming timing)
    : m_driver(driver), m_connection(connection), m_referers(referers),
      m_waitLimit(timing.WaitLimit)
{}

template <typename Call> void EdgePageRenderer::OnToolkitThread(Call call)
{
    // A blocking queued call to one's own thread would deadlock, so there the call is made
    // directly.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

std::optional<RenderedPage> EdgePageRenderer::Render(const std::string& url, RenderMode mode,
                                                     const std::string& referer,
                                                     const std::function<bool()>& stopAsked)
{
    // Read once, so a SetTiming during the wait changes neither this deadline nor the failure
    // text.
    const std::chrono::milliseconds limit = m_waitLimit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto session = std::make_shared<Session>();
    OnToolkitThread([this, session, target = QUrl(QString::fromStdString(url)), mode,
                     from = QByteArray::fromStdString(referer)] {
        m_referers.Expect(target, from);
        m_driver.Start(target, mode,
                       [session](RenderedPage page) { session->Finish(std::move(page)); });
    });
    // Once Abandon has returned, the driver has dropped its callback, so the session can no longer
    // change.
    if (!WaitFor(*session, stopAsked, deadline))
        OnToolkitThread([this] { m_driver.Abandon(); });
    const std::scoped_lock lock(session->Mutex);
    // It may have come in the meantime.
    if (session->Page)
        return std::move(session->Page);
    if (stopAsked && stopAsked())
        return std::nullopt;
    return RenderedPage{{}, {}, WaitLimitFailure(limit)};
}

std::string EdgePageRenderer::Connect(const BrowserConnection& connection)
{
    struct CookiesPut
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Put = false;
    };
    auto cookies = std::make_shared<CookiesPut>();
    QString refused;
    // The references hold because this call blocks until the lambda has run; the cookies callback
    // may come later, hence the shared state.
    OnToolkitThread([this, &connection, &refused, cookies] {
        refused = m_connection.Take(connection, [cookies] {
            {
                const std::scoped_lock lock(cookies->Mutex);
                cookies->Put = true;
            }
            cookies->Done.notify_all();
        });
    });
    if (!refused.isEmpty())
        return refused.toStdString();
    std::unique_lock lock(cookies->Mutex);
    // The predicate also catches cookies put before the wait began. Running out of time is not
    // reported as a refusal.
    cookies->Done.wait_for(lock, CookiesPutLimit, [&cookies] { return cookies->Put; });
    return {};
}

void EdgePageRenderer::SetTiming(const RenderTiming& timing)
{
    OnToolkitThread([this, timing] { m_driver.SetTiming(timing); });
    m_waitLimit = timing.WaitLimit;
}

bool EdgePageRenderer::WaitFor(Session& session, const std::function<bool()>& stopAsked,
                               std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(session.Mutex);
    while (!session.Page) {
        const auto now = std::chrono::steady_clock::now();
        if ((stopAsked && stopAsked()) || now >= deadline)
            return false;
        // Finish wakes this at once; otherwise it looks again after 20 ms, or sooner at the
        // deadline: with 5 ms left it sleeps 5 ms.
        session.Done.wait_until(lock, std::min(now + StopPollInterval, deadline));
    }
    return true;
}

} // namespace zelmora
