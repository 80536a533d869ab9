// A proxy's URL as every part of the program reads it: http, https, socks5 or socks5h, a host, an
// optional port and an optional user:password@. libcurl takes the URL itself, the browser engine
// its parts. A password may hold any character, typed encoded or not: it is taken apart from the
// rest before the rest is read, so that the settings file never holds it and no message shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

class ProxyAddress
{
public:
    // "http", "https", "socks5" or "socks5h", lower-cased.
    std::string Scheme;
    // An IPv6 address without its brackets.
    std::string Host;
    // The one given, or libcurl's default for the scheme: 443 for https, 1080 for the others.
    int Port = 0;
    // Percent-decoded; empty when the URL names none.
    std::string User;
    // Percent-decoded; none when the URL gives none or an empty one.
    std::optional<std::string> Password;

    // The parts of a usable URL; none when ProblemOf finds something wrong.
    static std::optional<ProxyAddress> Parse(std::string_view url);

    // What is wrong with the URL and what a usable one looks like, in one sentence without its
    // first capital and final stop, or "" when the URL is usable. The URL itself is not
    // repeated: it may hold a password.
    static std::string ProblemOf(std::string_view url);
};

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

// The URL as libcurl reads it: a password typed without encoding is encoded.
std::string ProxyUrlForCurl(std::string_view url);

} // namespace zelmora
