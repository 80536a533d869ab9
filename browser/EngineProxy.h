// The proxy of the browser engine of this process. Chromium reads it from its command line once,
// when the engine starts, for every profile alike: Qt WebEngine has no proxy of a profile, and its
// application-wide proxy reaches the engine only some loads after it changed. So the first browser
// of the process sets it, and it holds until the process ends: state of the whole process, kept
// here because the engine keeps it.
#pragma once

#include "ProxyAddress.h"

#include <optional>

namespace zelmora {

class EngineProxy
{
public:
    // Before the first profile of the process is made; once the engine runs, changes nothing.
    // None leaves the engine its own choice, the system's proxy settings.
    static void Start(const std::optional<ProxyAddress>& proxy);

    // Whether the engine goes through this proxy, or makes its own choice for none.
    static bool Serves(const std::optional<ProxyAddress>& proxy);
};

} // namespace zelmora
