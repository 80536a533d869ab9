#include "EngineProxy.h"

#include <QByteArray>
#include <QtGlobal>

#include <string>

namespace zelmora {
namespace {

// The engine's proxy server as Chromium names it; "" for none. The engine's SOCKS 5 always
// leaves the host names to the proxy, as socks5h does; the login is answered when asked for.
std::string ServerOf(const std::optional<ProxyAddress>& proxy)
{
    if (!proxy)
        return {};
    const std::string scheme = proxy->Scheme.starts_with("socks") ? "socks5" : proxy->Scheme;
    const bool ipv6 = proxy->Host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + proxy->Host + "]" : proxy->Host;
    return scheme + "://" + host + ":" + std::to_string(proxy->Port);
}

// The server the engine of this process started with; no value before it started.
std::optional<std::string>& StartedWith()
{
    static std::optional<std::string> server;
    return server;
}

} // namespace

void EngineProxy::Start(const std::optional<ProxyAddress>& proxy)
{
    if (StartedWith())
        return;
    const std::string server = ServerOf(proxy);
    StartedWith() = server;
    if (server.empty())
        return;
    // Loopback hosts too, as libcurl's requests do.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            flags + " --proxy-server=" + QByteArray::fromStdString(server) +
                " --proxy-bypass-list=<-loopback>");
}

bool EngineProxy::Serves(const std::optional<ProxyAddress>& proxy)
{
    return StartedWith() == ServerOf(proxy);
}

} // namespace zelmora
