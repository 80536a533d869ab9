// A proxy's URL as the window takes it: http, https, socks5 or socks5h, a host, an optional port
// and an optional user:password@. The password is taken apart from the rest, so that the settings
// file never holds it, and put back only for the job.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// A stored proxy URL that a job cannot use; the message says what a usable one looks like.
class ProxyUrlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What is wrong with the URL as a sentence to show, or "" when a job can use it. The URL itself
// is not repeated: it may hold a password.
std::string ProxyUrlProblem(std::string_view url);

struct ProxyUrlParts
{
    // The URL as typed, less ":password" after the user.
    std::string Url;
    // Percent-decoded; none for a URL without one or with an empty one.
    std::optional<std::string> Password;
};

ProxyUrlParts SeparateProxyPassword(std::string_view url);

// The URL names a user, whose password the proxy will ask for.
bool ProxyUrlHasUser(std::string_view url);

// A URL with a user and without password, with the password put back, percent-encoded.
std::string ProxyUrlWithPassword(std::string_view url, std::string_view password);

} // namespace zelmora
