// How a job's requests meet hosts that push back. Every default keeps the fixed request profile:
// no Referer, no cookies, no proxy.
#pragma once

#include <cstdint>
#include <string>

namespace zelmora {

// The most attempts after the first that a request may get.
inline constexpr int MaxRetries = 20;

enum class ProxyChoice
{
    None,
    // The http_proxy, https_proxy and no_proxy variables of the environment.
    System,
    // ProxyUrl: http, https, socks5 or socks5h.
    Url
};

struct ConnectionOptions
{
    // An image request carries the page it was found on, a page request the page that linked it.
    bool SendReferer = false;
    // Netscape cookie file read at the start of the job and never written; "" for no cookies.
    // Cookies that pages set during the job are then kept for its later requests.
    std::string CookiesFile;
    ProxyChoice Proxy = ProxyChoice::None;
    std::string ProxyUrl;
    // Seconds between the end of one request to a host and the start of the next, which makes a
    // host get one request at a time; with RandomWait each wait is between half and one and a
    // half times that.
    double WaitSeconds = 0;
    bool RandomWait = false;
    // Pages and images that a host's robots.txt disallows are not fetched.
    bool ObeyRobots = false;
    // Attempts after the first for a request answered 429 or 503, or cut or timed out; the
    // host's other requests wait meanwhile too.
    int Retries = 0;

    bool operator==(const ConnectionOptions&) const = default;
};

} // namespace zelmora
