// The browser module as the command line reaches it: loaded with dlopen for --browser only, so a
// job without it never loads the toolkit.
#pragma once

#include "PageRenderer.h"

#include <stdexcept>
#include <string>

namespace zelmora {

// The module cannot be loaded, or the browser in it cannot start; the message says why.
class BrowserEngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class BrowserEngine
{
public:
    // Loads the module at modulePath. Throws BrowserEngineError.
    explicit BrowserEngine(const std::string& modulePath);
    // The module stays loaded: the toolkit does not unload cleanly.
    ~BrowserEngine() = default;
    BrowserEngine(const BrowserEngine&) = delete;
    BrowserEngine& operator=(const BrowserEngine&) = delete;

    // The module beside the running executable, or where the installed program keeps it.
    static std::string ModulePathOfThisProgram();
    // The browser profile's folder: under XDG_DATA_HOME, or ~/.local/share without it.
    static std::string UserDataFolder();

    // Runs request's Work on a thread of its own while this thread, the process's main thread,
    // serves the browser; gives Work's result. Throws BrowserEngineError when the browser cannot
    // start.
    int Run(const RendererHostRequest& request) const;

private:
    ZelmoraRunWithRendererFunction m_run = nullptr;
};

} // namespace zelmora
