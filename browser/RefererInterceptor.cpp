#include "RefererInterceptor.h"

#include <QUrl>
#include <QWebEnginePage>

namespace zelmora {
namespace {

// The address as its request carries it: encoded, without its fragment, "/" for an empty path.
QByteArray RequestAddress(const QUrl& url)
{
    QUrl address = url.adjusted(QUrl::RemoveFragment);
    if (address.path().isEmpty())
        address.setPath(QStringLiteral("/"));
    return address.toEncoded();
}

} // namespace

RefererInterceptor::RefererInterceptor(QWebEnginePage& page) : m_page(page) {}

void RefererInterceptor::Expect(const QUrl& url, const QByteArray& referer)
{
    m_address = RequestAddress(url);
    m_referer = referer;
    if (referer.isEmpty() || m_installed)
        return;
    m_page.setUrlRequestInterceptor(this);
    m_installed = true;
}

void RefererInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (m_referer.isEmpty() ||
        info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        RequestAddress(info.requestUrl()) != m_address)
        return;
    info.setHttpHeader(QByteArrayLiteral("Referer"), m_referer);
    // Once: the page's own later loads of the same address carry what the engine gives them.
    m_referer.clear();
}

} // namespace zelmora
