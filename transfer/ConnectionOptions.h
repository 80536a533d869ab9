// How a job's requests meet hosts that push back. Every default keeps the fixed request profile:
// no Referer, no cookies, no proxy.
#pragma once

#include <string>

namespace zelmora {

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

    bool operator==(const ConnectionOptions&) const = default;
};

} // namespace zelmora
