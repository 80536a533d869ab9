// What the window needs of an embedded browser. The browser itself lives in a module of its own,
// loaded on first use, so a window that never uses it never loads it.
#pragma once

#include "PageRenderer.h"

#include <QString>

#include <functional>

class QWidget;

namespace zelmora {

class EmbeddedBrowser
{
public:
    virtual ~EmbeddedBrowser() = default;

    // Starts loading; returns at once.
    virtual void Navigate(const QString& url) = 0;
    // Stops the navigation and the loads under way.
    virtual void Stop() = 0;
    // Runs script in the current document; onResult gets its value as JSON text ("null" when
    // there is none), once, on the window's thread.
    virtual void ExecuteScript(const QString& script,
                               std::function<void(const QString& json)> onResult) = 0;
    // Called whenever a top-level navigation has ended, successfully or not.
    virtual void SetNavigationCompleted(std::function<void()> handler) = 0;
    // Called whenever a top-level navigation starts loading. An ended navigation that was stopped
    // may still be told after the next Navigate, but always before that one starts.
    virtual void SetNavigationStarted(std::function<void()> handler) = 0;
    // Renders the pages of a crawl in this browser, for a thread other than the window's, which
    // goes on serving events meanwhile. Not while the window's own steps use the browser.
    virtual PageRenderer& Renderer() = 0;
};

} // namespace zelmora

// The module's two entry points, looked up by name.
extern "C" {
// The browser engine's version, "" when it cannot run.
using ZelmoraBrowserVersionFunction = const char* (*)();
// A hidden browser whose profile keeps its data in dataFolder; owned by the caller. The first
// browser of the process starts the engine, which keeps its proxy from then on.
using ZelmoraCreateBrowserFunction =
    zelmora::EmbeddedBrowser* (*)(QWidget* parent, const QString& dataFolder,
                                  const std::optional<zelmora::ProxyAddress>& proxy);
}
