#pragma once

#include "EmbeddedBrowser.h"

class QWebEngineProfile;
class QWebEngineView;

namespace zelmora {

// A QWebEngineView that is never on screen, with a persistent profile of its own.
class EdgeBrowser final : public EmbeddedBrowser
{
public:
    EdgeBrowser(QWidget* parent, const QString& dataFolder);
    ~EdgeBrowser() override;

    void Navigate(const QString& url) override;
    void Stop() override;
    void ExecuteScript(const QString& script,
                       std::function<void(const QString& json)> onResult) override;
    void SetNavigationCompleted(std::function<void()> handler) override;
    void SetNavigationStarted(std::function<void()> handler) override;

private:
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
    std::function<void()> m_navigationCompleted;
    std::function<void()> m_navigationStarted;
};

} // namespace zelmora
