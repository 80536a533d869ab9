// The module's host for a program without a window: the toolkit's application on the main
// thread, a hidden browser at a desktop size, and the caller's work on a thread of its own.
#pragma once

#include "PageRenderer.h"

#include <string>

namespace zelmora {

class RendererHost
{
public:
    // The size a desktop browser window shows pages at.
    static constexpr int PageWidth = 1366;
    static constexpr int PageHeight = 768;

    explicit RendererHost(const RendererHostRequest& request) : m_request(request) {}

    // Runs the work to its end while serving the browser; false with the reason in error when
    // the browser cannot be started or the work failed.
    bool Run(int& workResult, std::string& error);

private:
    // Offscreen where there is no display to draw on, or when asked.
    void ChoosePlatform() const;
    bool MakeDataFolder(std::string& error) const;

    const RendererHostRequest& m_request;
};

} // namespace zelmora
