// Which way a request goes to its host: straight, through the proxy the environment names, or
// through a proxy URL. The one place that tells libcurl so.
#pragma once

#include "ConnectionOptions.h"

#include <string>

namespace zelmora {

struct ProxyRoute
{
    ProxyChoice Choice = ProxyChoice::None;
    // For ProxyChoice::Url: a URL libcurl reads, password included.
    std::string Url;

    bool operator==(const ProxyRoute&) const = default;
};

// Sets a libcurl easy handle's proxy for the route. None sets an empty proxy, which also
// overrides the proxy environment variables; System leaves them to libcurl. Gives libcurl's code.
int ApplyProxyRoute(void* curlHandle, const ProxyRoute& route);

} // namespace zelmora
