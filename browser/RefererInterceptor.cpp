#include "RefererInterceptor.h"

#include <QWebEnginePage>

namespace zelmora {

RefererInterceptor::RefererInterceptor(QWebEnginePage& page) : m_page(page) {}

void RefererInterceptor::Expect(const QUrl& url, const QByteArray& referer)
{
    // Requests carry no fragment.
    m_url = url.adjusted(QUrl::RemoveFragment);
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
        info.requestUrl() != m_url)
        return;
    info.setHttpHeader(QByteArrayLiteral("Referer"), m_referer);
    // Once: the page's own later loads of the same address carry what the engine gives them.
    m_referer.clear();
}

} // namespace zelmora
