/*
 * Turns links found on a page into absolute URLs and cuts URLs down to their origin, domain or
 * scheme-less form. ResolveLink picks one rule by how the link begins and hands the harder cases
 * to helpers, which lean on the exact-case scheme test and on SiteOrigin. No state is kept, so the
 * functions can be called in any order.
 */
#include "UrlRules.h"

#include "Text.h"

namespace zelmora {
namespace {

constexpr std::string_view Http = "http://";
constexpr std::string_view Https = "https://";

// Length of an exact lower-case "http://" or "https://" prefix, 0 when there is none.
std::size_t WebSchemeLength(std::string_view url) noexcept
{
    if (url.starts_with(Http))
        return Http.size();
    if (url.starts_with(Https))
        return Https.size();
    return 0;
}

// Text before the first "/" after the scheme: host, port, user information, sometimes a query.
std::string_view HostPart(std::string_view url, std::size_t schemeLength) noexcept
{
    // Without a "/" after the scheme, find gives npos; the count is then still huge and substr
    // clamps it to the end of url.
    return url.substr(schemeLength, url.find('/', schemeLength) - schemeLength);
}

// url up to and including its last "/"; empty when it has none.
std::string_view UpToLastSlash(std::string_view url) noexcept
{
    const auto slash = url.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : url.substr(0, slash + 1);
}

std::string CompleteSchemeRelative(std::string_view link, std::string_view base)
{
    // An empty base, or one that does not begin with "https:", gives http.
    return std::string(base.starts_with("https:") ? Https : Http) + std::string(link.substr(2));
}

std::string ResolveRelative(std::string_view link, std::string_view base)
{
    const std::size_t schemeLength = WebSchemeLength(base);
    // Without a web base there is nothing to resolve against, so the link comes back unchanged.
    if (schemeLength == 0)
        return std::string(link);
    std::string resolved;
    if (base.find('/', schemeLength) != std::string_view::npos)
        resolved = UpToLastSlash(base);
    else
        resolved = SiteOrigin(base) + "/";
    resolved += link;
    return resolved;
}

} // namespace

std::string SiteOrigin(std::string_view url)
{
    const std::size_t schemeLength = WebSchemeLength(url);
    if (schemeLength == 0)
        return {};
    std::string_view origin = url.substr(0, schemeLength + HostPart(url, schemeLength).size());
    if (origin.ends_with('/'))
        origin.remove_suffix(1);
    return std::string(origin);
}

std::string ResolveLink(std::string_view link, std::string_view base)
{
    // A completed scheme-relative link is absolute, so no later rule changes it.
    if (link.size() > 2 && link.starts_with("//"))
        return CompleteSchemeRelative(link, base);
    // Must come after the "//" rule, since such links begin with "/" too.
    if (link.starts_with('/'))
        return SiteOrigin(base) + std::string(link);
    if (link == ".")
        return std::string(UpToLastSlash(base));
    if (link == ".." || link.starts_with("../"))
        return ClimbParentDirs(link, base);
    if (WebSchemeLength(link) != 0)
        return std::string(link);
    return ResolveRelative(link, base);
}

std::string ClimbParentDirs(std::string_view link, std::string_view base)
{
    std::string_view rest = link;
    std::string_view climbed = base;
    const std::string origin = SiteOrigin(base);
    // Declared outside the loop because climbed may view it until the return.
    std::string clamped;
    while (rest.starts_with("..")) {
        const auto lastSlash = climbed.rfind('/');
        climbed = climbed.substr(0, lastSlash == std::string_view::npos ? 0 : lastSlash);
        climbed = UpToLastSlash(climbed);
        if (climbed.size() < origin.size()) {
            // Never above the site root; once clamped, every further climb lands here again.
            clamped = origin + "/";
            climbed = clamped;
        }
        rest.remove_prefix(2);
        if (rest.starts_with('/'))
            rest.remove_prefix(1);
    }
    return std::string(climbed) + std::string(rest);
}

std::string DomainKey(std::string_view url)
{
    const std::size_t schemeLength = WebSchemeLength(url);
    if (schemeLength == 0)
        return {};
    const std::string_view host = HostPart(url, schemeLength);
    const auto lastDot = host.rfind('.');
    // A dot at index 0 must stop here, as lastDot - 1 would wrap round to npos and search the
    // whole host again.
    if (lastDot == std::string_view::npos || lastDot == 0)
        return std::string(host);
    const auto secondToLastDot = host.rfind('.', lastDot - 1);
    if (secondToLastDot == std::string_view::npos)
        return std::string(host);
    // For "shop.example.com" the dots are at 12 and 4, so the key starts at 5: "example.com". A
    // port stays in the key.
    return std::string(host.substr(secondToLastDot + 1));
}

std::string_view StripScheme(std::string_view url)
{
    if (StartsWithIgnoringCase(url, Http))
        return url.substr(Http.size());
    if (StartsWithIgnoringCase(url, Https))
        return url.substr(Https.size());
    return url;
}

} // namespace zelmora
