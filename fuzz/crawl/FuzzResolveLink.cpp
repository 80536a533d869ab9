// Input: the link on the first line, the base after it. The URL rules are purely textual, so each
// is restated here in its plainest form and the results must be equal.
#include "FuzzSupport.h"
#include "UrlRules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using zelmora::fuzz::Require;

// Length of an exact "http://" or "https://" prefix; 0 for any other start.
std::size_t WebScheme(std::string_view url)
{
    if (url.starts_with("http://")) {
        return 7;
    }
    if (url.starts_with("https://")) {
        return 8;
    }
    return 0;
}

std::string Origin(std::string_view url)
{
    const std::size_t scheme = WebScheme(url);
    if (scheme == 0) {
        return {};
    }
    std::string origin(url.substr(0, url.find('/', scheme)));
    if (origin.ends_with('/')) {
        origin.pop_back();
    }
    return origin;
}

std::string UpToLastSlash(std::string_view url)
{
    const auto slash = url.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(url.substr(0, slash + 1));
}

std::string_view WithoutScheme(std::string_view url)
{
    std::string lower(url.substr(0, 8));
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lower.starts_with("http://")) {
        return url.substr(7);
    }
    if (lower.starts_with("https://")) {
        return url.substr(8);
    }
    return url;
}

std::string KeyOfDomain(std::string_view url)
{
    const std::size_t scheme = WebScheme(url);
    if (scheme == 0) {
        return {};
    }
    const std::string_view host = url.substr(scheme, url.find('/', scheme) - scheme);
    std::size_t dots = 0;
    for (std::size_t i = host.size(); i > 0; --i) {
        if (host[i - 1] == '.' && ++dots == 2) {
            return std::string(host.substr(i));
        }
    }
    return std::string(host);
}

// Only for a base of http or https: there the climbed text always keeps a "/" and every step is
// defined.
std::string Climb(std::string_view link, std::string_view base)
{
    std::string_view s = link;
    std::string r(base);
    const std::string o = Origin(base);
    while (s.starts_with("..")) {
        r.erase(r.rfind('/'));
        r = UpToLastSlash(r);
        if (r.size() < o.size()) {
            r = o + "/";
        }
        s.remove_prefix(2);
        if (s.starts_with('/')) {
            s.remove_prefix(1);
        }
    }
    return r + std::string(s);
}

std::string Resolve(std::string_view rawLink, std::string_view base)
{
    std::string link(rawLink);
    if (link.size() > 2 && link.starts_with("//")) {
        link = (base.starts_with("https:") ? "https://" : "http://") + link.substr(2);
    }
    if (link.starts_with('/')) {
        return Origin(base) + link;
    }
    if (link == ".") {
        return UpToLastSlash(base);
    }
    if (link == ".." || link.starts_with("../")) {
        // Off http and https the climb has corners of its own; there only the engine's climb is
        // asked, so that ResolveLink at least agrees with it.
        return WebScheme(base) != 0 ? Climb(link, base) : zelmora::ClimbParentDirs(link, base);
    }
    if (WebScheme(link) != 0) {
        return link;
    }
    const std::size_t scheme = WebScheme(base);
    if (scheme == 0) {
        return link;
    }
    if (base.find('/', scheme) != std::string_view::npos) {
        return UpToLastSlash(base) + link;
    }
    return Origin(base) + "/" + link;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [link, base] = zelmora::fuzz::SplitFirstLine(data, size);

    for (const std::string_view url : {link, base}) {
        const std::string origin = zelmora::SiteOrigin(url);
        Require(origin == Origin(url), "SiteOrigin", {{"url", url}, {"got", origin}});
        const std::string key = zelmora::DomainKey(url);
        Require(key == KeyOfDomain(url), "DomainKey", {{"url", url}, {"got", key}});
        const std::string_view stripped = zelmora::StripScheme(url);
        Require(stripped == WithoutScheme(url), "StripScheme", {{"url", url}, {"got", stripped}});
    }

    const std::string resolved = zelmora::ResolveLink(link, base);
    const std::string expected = Resolve(link, base);
    Require(resolved == expected, "ResolveLink",
            {{"link", link}, {"base", base}, {"got", resolved}, {"expected", expected}});

    if (link.starts_with("..")) {
        const std::string climbed = zelmora::ClimbParentDirs(link, base);
        if (WebScheme(base) != 0) {
            const std::string expectedClimb = Climb(link, base);
            Require(
                climbed == expectedClimb, "ClimbParentDirs",
                {{"link", link}, {"base", base}, {"got", climbed}, {"expected", expectedClimb}});
        }
    }
    return 0;
}
