#pragma once

#include "EmbeddedBrowser.h"

#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace zelmora {

class EdgePageRenderer;
class PageDriver;
class ProfileConnection;
class RefererInterceptor;
class UnattendedPage;

// A QWebEngineView that is never on screen, with a persistent profile of its own, and a
// renderer that drives its page for a crawl.
class EdgeBrowser final : public EmbeddedBrowser
{
public:
    // proxy: the first browser of the process starts the engine through it (none for the
    // engine's own choice). verbose: the pages' console messages go to standard error.
    EdgeBrowser(QWidget* parent, const QString& dataFolder,
                const std::optional<ProxyAddress>& proxy, bool verbose = false);
    ~EdgeBrowser() override;

    void Navigate(const QString& url) override;
    void Stop() override;
    void ExecuteScript(const QString& script,
                       std::function<void(const QString& json)> onResult) override;
    void SetNavigationCompleted(std::function<void()> handler) override;
    void SetNavigationStarted(std::function<void()> handler) override;
    PageRenderer& Renderer() override;

private:
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
    UnattendedPage* m_page;
    std::unique_ptr<RefererInterceptor> m_referers;
    std::unique_ptr<ProfileConnection> m_connection;
    std::unique_ptr<PageDriver> m_driver;
    std::unique_ptr<EdgePageRenderer> m_renderer;
    std::function<void()> m_navigationCompleted;
    std::function<void()> m_navigationStarted;
};

} // namespace zelmora
