// The module's host for a program without a window: the toolkit's application on the main
// thread, a browser that shows its page at a desktop size but never on the screen, and the
// caller's work on a thread of its own.
#pragma once

#include "PageRenderer.h"

#include <string>

namespace zelmora {

class RendererHost
{
public:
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
