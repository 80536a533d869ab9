/*
 * Checks a typed proxy URL, takes its password out and puts one back, working on the text itself
 * rather than through a URL parser. Each public function first finds the authority and then the
 * "@" that ends its user part, as offsets into the whole URL. Separation decodes the password and
 * joining encodes it, so the two undo each other for a URL with a user and a password in UTF-8.
 * The check separates the password first and judges only what is left.
 */
#include "ProxyUrl.h"

#include "Text.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>

namespace zelmora {
namespace {

constexpr std::array<std::string_view, 4> ProxySchemes = {"http", "https", "socks5", "socks5h"};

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

bool IsProxyScheme(std::string_view scheme)
{
    return std::any_of(ProxySchemes.begin(), ProxySchemes.end(), [scheme](std::string_view known) {
        return EqualsIgnoringCase(scheme, known);
    });
}

bool IsPort(std::string_view digits)
{
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character that is no digit, so "80a" fails the end test; "-1"
    // parses but fails the range, and a number too large for int sets the error.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
           port >= 1 && port <= 65535 && digits.front() != '+';
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool IsHostAndPort(std::string_view hostPort)
{
    std::string_view rest;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        // Refuses an unclosed bracket and an empty "[]"; the text between the brackets is not
        // examined.
        if (close == std::string_view::npos || close == 1)
            return false;
        rest = hostPort.substr(close + 1);
    } else {
        // The first colon starts the port, so an IPv6 address without brackets fails: "fe80::1"
        // leaves "::1", whose port would be ":1". A bare trailing colon fails too, as its port is
        // empty.
        const std::size_t colon = hostPort.find(':');
        if (colon == 0 || hostPort.empty())
            return false;
        rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
    }
    return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
}

bool HasBlankOrControl(std::string_view text)
{
    // The cast keeps bytes of 0x80 and above from counting as negative where char is signed, which
    // would refuse UTF-8 text.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

} // namespace

std::string ProxyUrlProblem(std::string_view typed)
{
    // A password may hold anything: it is encoded again when it is put back.
    const std::string withoutPassword = SeparateProxyPassword(typed).Url;
    const std::string_view url = withoutPassword;
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    // The authority is tested first because the scheme's end is derived from it: Begin less the
    // three characters of "://".
    bool usable =
        authority && !HasBlankOrControl(url) && IsProxyScheme(url.substr(0, authority->Begin - 3));
    if (usable) {
        const std::optional<std::size_t> userEnd = UserInfoEnd(url, *authority);
        const std::size_t hostBegin = userEnd ? *userEnd + 1 : authority->Begin;
        usable = IsHostAndPort(url.substr(hostBegin, authority->End - hostBegin));
    }
    if (usable)
        return {};
    return "The proxy URL must start with http://, https://, socks5:// or socks5h:// and name a "
           "host, with a port of digits if any, as in http://proxy.example:8080.";
}

ProxyUrlParts SeparateProxyPassword(std::string_view url)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    const std::optional<std::size_t> userEnd =
        authority ? UserInfoEnd(url, *authority) : std::nullopt;
    if (!userEnd)
        return {std::string(url), std::nullopt};
    const std::string_view userInfo = url.substr(authority->Begin, *userEnd - authority->Begin);
    // The first colon ends the user name, so later ones belong to the password.
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos)
        return {std::string(url), std::nullopt};
    const std::string_view encoded = userInfo.substr(colon + 1);
    std::string withoutPassword(url.substr(0, authority->Begin + colon));
    withoutPassword += url.substr(*userEnd);
    // An empty password counts as none, but its colon is still dropped.
    if (encoded.empty())
        return {std::move(withoutPassword), std::nullopt};
    return {std::move(withoutPassword),
            QByteArray::fromPercentEncoding(
                QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())))
                .toStdString()};
}

bool ProxyUrlHasUser(std::string_view url)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    const std::optional<std::size_t> userEnd =
        authority ? UserInfoEnd(url, *authority) : std::nullopt;
    return userEnd && *userEnd > authority->Begin;
}

// Expects a URL whose password was already separated: the new one goes right before the "@", after
// whatever the user part holds. Without an "@" the URL comes back unchanged and the password is
// not used.
std::string ProxyUrlWithPassword(std::string_view url, std::string_view password)
{
    const std::optional<AuthoritySpan> authority = AuthorityOf(url);
    const std::optional<std::size_t> userEnd =
        authority ? UserInfoEnd(url, *authority) : std::nullopt;
    if (!userEnd)
        return std::string(url);
    // Encoding turns "@", ":" and "/" into percent codes, so the password cannot shift where the
    // user part or the authority ends.
    const QByteArray encoded = QUrl::toPercentEncoding(
        QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    std::string withPassword(url.substr(0, *userEnd));
    withPassword += ':';
    withPassword.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    withPassword += url.substr(*userEnd);
    return withPassword;
}

} // namespace zelmora
