// What the browser engine's loads take from a job's connection options: its proxy, which the
// engine takes once, when it starts, and the cookies of the cookies file. The referrer goes with
// each page asked for. No Qt type appears here: both front ends hand it to the module.
#pragma once

#include "ConnectionOptions.h"
#include "CookiesFile.h"
#include "ProxyAddress.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace zelmora {

// Options the browser engine cannot follow; the message says why, without any password.
class BrowserConnectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct BrowserConnection
{
    // Every load goes through it, loopback ones too, as libcurl's requests do. None leaves the
    // engine's own choice, the system's proxy settings, as with no proxy chosen it always has.
    std::optional<ProxyAddress> Proxy;
    // Put into the browser's profile before its next load, beside those the pages set.
    std::vector<Cookie> Cookies;

    // The proxy of the options, for the engine's start. Throws BrowserConnectionError.
    static std::optional<ProxyAddress> ProxyOf(const ConnectionOptions& options);
    // Reads the cookies file. Throws BrowserConnectionError and CookiesFileError.
    static BrowserConnection Of(const ConnectionOptions& options);
};

} // namespace zelmora
