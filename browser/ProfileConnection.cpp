#include "ProfileConnection.h"

#include "EngineProxy.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace zelmora {
namespace {

// The store tells of each cookie it takes, in the order they were set: a marker set after the
// file's cookies tells that they are in. Its host exists nowhere, so no page ever gets it.
constexpr char MarkerName[] = "zelmora-cookies-put";
constexpr char MarkerOrigin[] = "http://cookies.zelmora.invalid/";

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// What a cookie of the file is to the engine: a domain cookie for the domain's subdomains, a
// host-only one otherwise, set from the address it would come from.
void Put(QWebEngineCookieStore& store, const Cookie& cookie)
{
    QNetworkCookie taken(QByteArray::fromStdString(cookie.Name),
                         QByteArray::fromStdString(cookie.Value));
    const QString host =
        Text(cookie.Domain.starts_with('.') ? cookie.Domain.substr(1) : cookie.Domain);
    if (cookie.IncludeSubdomains)
        taken.setDomain(QLatin1Char('.') + host);
    taken.setPath(Text(cookie.Path));
    taken.setSecure(cookie.Secure);
    taken.setHttpOnly(cookie.HttpOnly);
    if (cookie.Expiry > 0)
        taken.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.Expiry));
    const QString scheme = cookie.Secure ? QStringLiteral("https://") : QStringLiteral("http://");
    store.setCookie(taken, QUrl(scheme + host + Text(cookie.Path)));
}

bool HasExpired(const Cookie& cookie)
{
    return cookie.Expiry > 0 && cookie.Expiry <= QDateTime::currentSecsSinceEpoch();
}

} // namespace

ProfileConnection::ProfileConnection(QWebEngineProfile& profile, QWebEnginePage& page)
    : m_profile(profile)
{
    connect(&page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                AnswerProxyLogin(authenticator);
            });
    connect(&page, &QWebEnginePage::loadStarted, this, [this] { m_loginGiven = false; });
    connect(m_profile.cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            &ProfileConnection::CookieAdded);
}

QString ProfileConnection::Take(const BrowserConnection& connection, std::function<void()> done)
{
    if (!EngineProxy::Serves(connection.Proxy))
        return QStringLiteral("the browser engine keeps the proxy it started with until the "
                              "program starts again");
    m_proxy = connection.Proxy;
    QWebEngineCookieStore& store = *m_profile.cookieStore();
    bool anyPut = false;
    for (const Cookie& cookie : connection.Cookies) {
        if (HasExpired(cookie))
            continue;
        Put(store, cookie);
        anyPut = true;
    }
    if (!anyPut) {
        done();
        return {};
    }
    m_marker = QByteArray::number(++m_markers);
    m_cookiesPut = std::move(done);
    store.setCookie(QNetworkCookie(MarkerName, m_marker), QUrl(QString::fromLatin1(MarkerOrigin)));
    return {};
}

void ProfileConnection::AnswerProxyLogin(QAuthenticator* authenticator)
{
    // Left unanswered, the load fails as it would without a login.
    if (!m_proxy || m_proxy->User.empty() || m_loginGiven)
        return;
    m_loginGiven = true;
    authenticator->setUser(Text(m_proxy->User));
    authenticator->setPassword(Text(m_proxy->Password.value_or(std::string())));
}

void ProfileConnection::CookieAdded(const QNetworkCookie& cookie)
{
    if (!m_cookiesPut || cookie.name() != MarkerName || cookie.value() != m_marker)
        return;
    m_profile.cookieStore()->deleteCookie(cookie, QUrl(QString::fromLatin1(MarkerOrigin)));
    const std::function<void()> done = std::move(m_cookiesPut);
    m_cookiesPut = nullptr;
    done();
}

} // namespace zelmora
