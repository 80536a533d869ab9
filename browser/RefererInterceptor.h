// Gives the page asked for the Referer the crawl asks for. Chromium drops a Referer handed to the
// load itself; a request interceptor of the page may still set one.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlRequestInterceptor>

class QUrl;
class QWebEnginePage;

namespace zelmora {

class RefererInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    // page must outlive the interceptor. The page gets it once the first Referer is asked for,
    // so that a crawl without referrers loads as it always has.
    explicit RefererInterceptor(QWebEnginePage& page);

    // The next main-frame request for url carries referer; an empty one leaves the engine's own.
    void Expect(const QUrl& url, const QByteArray& referer);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QWebEnginePage& m_page;
    bool m_installed = false;
    QByteArray m_address;
    QByteArray m_referer;
};

} // namespace zelmora
