// The job's connection in the browser's profile and page: the proxy's login, answered when the
// proxy asks for it, and the cookies of the cookies file, put into the profile's store.
#pragma once

#include "BrowserConnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAuthenticator;
class QNetworkCookie;
class QWebEnginePage;
class QWebEngineProfile;

namespace zelmora {

class ProfileConnection final : public QObject
{
public:
    // Lives on the toolkit's thread with the profile and the page, which must outlive it.
    ProfileConnection(QWebEngineProfile& profile, QWebEnginePage& page);

    // Takes the connection for the loads that follow: done is called once the cookies are in the
    // profile, unless the connection is refused. Gives why it is refused, or "".
    QString Take(const BrowserConnection& connection, std::function<void()> done);

private:
    void AnswerProxyLogin(QAuthenticator* authenticator);
    void CookieAdded(const QNetworkCookie& cookie);

    QWebEngineProfile& m_profile;
    std::optional<ProxyAddress> m_proxy;
    // A login the proxy refused is not given again for the same load.
    bool m_loginGiven = false;
    // The value of the marker put after the file's cookies, and who waits for it.
    QByteArray m_marker;
    std::function<void()> m_cookiesPut;
    unsigned m_markers = 0;
};

} // namespace zelmora
