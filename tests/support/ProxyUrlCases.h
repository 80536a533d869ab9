// Proxy URLs that the command line and the window must take or refuse alike. (The window trims
// what is typed into its field; blanks at the ends are the field's business, not the check's.)
#pragma once

#include <string>
#include <vector>

namespace zelmora::testing {

struct ProxyUrlCase
{
    std::string Url;
    bool Usable;
};

inline std::vector<ProxyUrlCase> ProxyUrlCases()
{
    return {
        {"http://proxy.test:8080", true},
        {"HTTPS://proxy.test", true},
        {"socks5://127.0.0.1:1080", true},
        {"socks5h://user:pw@proxy.test:1080/", true},
        {"http://[::1]:3128", true},
        {"http://user@proxy.test", true},
        // A password may hold anything, typed encoded or not.
        {"http://user:p@ss w0rd@proxy.test:1", true},
        {"http://user:p%40ss@proxy.test", true},
        {"", false},
        {"proxy.test:8080", false},
        {"ftp://proxy.test", false},
        {"socks4://proxy.test", false},
        {"http://", false},
        {"http://:8080", false},
        {"http://proxy.test:port", false},
        {"http://proxy.test:0", false},
        {"http://proxy.test:65536", false},
        {"http://proxy.test:-1", false},
        {"http://proxy.test:", false},
        {"http:/proxy.test", false},
        {"http://user:pw@", false},
        {"http://[::1", false},
        {"http://[]:80", false},
        {"http://proxy test", false},
        {"http://proxy.test\t:80", false},
    };
}

} // namespace zelmora::testing
