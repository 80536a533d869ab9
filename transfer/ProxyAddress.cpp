#include "ProxyAddress.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zelmora {
namespace {

constexpr std::array<std::string_view, 4> ProxySchemes = {"http", "https", "socks5", "socks5h"};
constexpr int HttpsProxyPort = 443;
constexpr int OtherProxyPort = 1080;

constexpr std::string_view UsableForm =
    "; a usable one is like http://proxy.example:8080 or "
    "socks5h://user:password@proxy.example:1080 (http, https, socks5 or socks5h)";

// Where "user:password@host:port" lies in the URL: after "://", up to the path, query or fragment.
struct AuthoritySpan
{
    std::size_t Begin = 0;
    std::size_t End = 0;
};

std::optional<AuthoritySpan> AuthorityOf(std::string_view url)
{
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = separator + 3;
    return AuthoritySpan{begin, std::min(url.find_first_of("/?#", begin), url.size())};
}

// The user part ends at the last "@": a password typed without encoding may hold one.
std::optional<std::size_t> UserInfoEnd(std::string_view url, const AuthoritySpan& authority)
{
    const std::size_t at = url.substr(authority.Begin, authority.End - authority.Begin).rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    return authority.Begin + at;
}

std::optional<std::size_t> UserInfoEnd(std::string_view url)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    return authority ? UserInfoEnd(url, *authority) : std::nullopt;
}

bool IsProxyScheme(std::string_view scheme)
{
    return std::any_of(ProxySchemes.begin(), ProxySchemes.end(), [scheme](std::string_view known) {
        return EqualsIgnoringCase(scheme, known);
    });
}

std::optional<int> PortOf(std::string_view digits)
{
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || digits.front() == '-' || error != std::errc() ||
        end != digits.data() + digits.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool HasBlankOrControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Every byte but the unreserved characters as "%XX".
std::string PercentEncoded(std::string_view text)
{
    std::string encoded;
    for (const char c : text) {
        if (IsUrlUnreserved(c))
            encoded += c;
        else
            AppendPercentEscape(encoded, static_cast<unsigned char>(c));
    }
    return encoded;
}

// What a URL without its password holds; a problem is the part of a sentence saying what is wrong.
struct Reading
{
    std::optional<ProxyAddress> Address;
    std::string Problem;
};

Reading Failed(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

// "host", "host:port", "[v6]" or "[v6]:port" into the address.
std::string ReadHostAndPort(std::string_view hostPort, ProxyAddress& address)
{
    std::string_view rest;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos || close == 1)
            return "the proxy URL names no host";
        address.Host = hostPort.substr(1, close - 1);
        rest = hostPort.substr(close + 1);
    } else {
        const std::size_t colon = hostPort.find(':');
        address.Host = hostPort.substr(0, colon);
        if (address.Host.empty())
            return "the proxy URL names no host";
        rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
    }
    if (rest.empty())
        return {};
    const std::optional<int> port = rest.front() == ':' ? PortOf(rest.substr(1)) : std::nullopt;
    if (!port)
        return "the proxy URL's port is not a number from 1 to 65535";
    address.Port = *port;
    return {};
}

Reading Read(std::string_view typed)
{
    ProxyUrlParts parts = SeparateProxyPassword(typed);
    const std::string_view url = parts.Url;
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    if (!authority || !IsProxyScheme(url.substr(0, authority->Begin - 3)))
        return Failed("the proxy URL does not start with http://, https://, socks5:// or "
                      "socks5h://");
    // A password may hold anything: it is encoded again when it is put back.
    if (HasBlankOrControl(url))
        return Failed("the proxy URL holds a space or a control character");
    ProxyAddress address;
    address.Scheme = AsciiLowerCopy(url.substr(0, authority->Begin - 3));
    address.Port = address.Scheme == "https" ? HttpsProxyPort : OtherProxyPort;
    const std::optional<std::size_t> userEnd = UserInfoEnd(url, *authority);
    const std::size_t hostBegin = userEnd ? *userEnd + 1 : authority->Begin;
    if (userEnd)
        address.User = PercentDecoded(url.substr(authority->Begin, *userEnd - authority->Begin));
    if (std::string problem =
            ReadHostAndPort(url.substr(hostBegin, authority->End - hostBegin), address);
        !problem.empty())
        return Failed(std::move(problem));
    address.Password = std::move(parts.Password);
    return {std::move(address), {}};
}

} // namespace

std::optional<ProxyAddress> ProxyAddress::Parse(std::string_view url)
{
    return Read(url).Address;
}

std::string ProxyAddress::ProblemOf(std::string_view url)
{
    const Reading reading = Read(url);
    if (reading.Address)
        return {};
    return reading.Problem + std::string(UsableForm);
}

ProxyUrlParts SeparateProxyPassword(std::string_view url)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    const std::optional<std::size_t> userEnd =
        authority ? UserInfoEnd(url, *authority) : std::nullopt;
    if (!userEnd)
        return {std::string(url), std::nullopt};
    const std::string_view userInfo = url.substr(authority->Begin, *userEnd - authority->Begin);
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos)
        return {std::string(url), std::nullopt};
    const std::string_view encoded = userInfo.substr(colon + 1);
    std::string withoutPassword(url.substr(0, authority->Begin + colon));
    withoutPassword += url.substr(*userEnd);
    if (encoded.empty())
        return {std::move(withoutPassword), std::nullopt};
    return {std::move(withoutPassword), PercentDecoded(encoded)};
}

bool ProxyUrlHasUser(std::string_view url)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    const std::optional<std::size_t> userEnd =
        authority ? UserInfoEnd(url, *authority) : std::nullopt;
    return userEnd && *userEnd > authority->Begin;
}

std::string ProxyUrlWithPassword(std::string_view url, std::string_view password)
{
    const std::optional<std::size_t> userEnd = UserInfoEnd(url);
    if (!userEnd)
        return std::string(url);
    std::string withPassword(url.substr(0, *userEnd));
    withPassword += ':';
    withPassword += PercentEncoded(password);
    withPassword += url.substr(*userEnd);
    return withPassword;
}

std::string ProxyUrlForCurl(std::string_view url)
{
    const ProxyUrlParts parts = SeparateProxyPassword(url);
    return parts.Password ? ProxyUrlWithPassword(parts.Url, *parts.Password) : parts.Url;
}

} // namespace zelmora
