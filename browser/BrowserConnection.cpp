/*
 * Picks the browser engine's proxy and cookies out of a job's connection options, throwing when
 * the proxy given cannot be used.
 */
#include "BrowserConnection.h"

namespace zelmora {

std::optional<ProxyAddress> BrowserConnection::ProxyOf(const ConnectionOptions& options)
{
    // With any other choice ProxyUrl is not even parsed, so a malformed one does no harm.
    if (options.Proxy != ProxyChoice::Url)
        return std::nullopt;
    std::optional<ProxyAddress> proxy = ProxyAddress::Parse(options.ProxyUrl);
    if (!proxy)
        throw BrowserConnectionError(ProxyAddress::ProblemOf(options.ProxyUrl));
    // The engine speaks SOCKS without logging in.
    if (proxy->Scheme.starts_with("socks") && !proxy->User.empty())
        throw BrowserConnectionError(
            "the browser engine cannot log in to a SOCKS proxy; give one without "
            "user:password@, or an http:// or https:// proxy");
    return proxy;
}

BrowserConnection BrowserConnection::Of(const ConnectionOptions& options)
{
    BrowserConnection connection;
    // Comes first, so a bad proxy throws before the cookies file is read.
    connection.Proxy = ProxyOf(options);
    if (!options.CookiesFile.empty())
        connection.Cookies = ReadCookiesFile(options.CookiesFile);
    return connection;
}

} // namespace zelmora
