#include "UrlRules.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace zelmora {
namespace {

struct UrlCase
{
    std::string_view url;
    std::string_view expected;
};

struct LinkCase
{
    std::string_view link;
    std::string_view base;
    std::string_view expected;
};

TEST(SiteOriginTest, KeepsSchemeAndEverythingBeforeTheFirstSlash)
{
    const UrlCase cases[] = {
        {"http://h/a/b.html", "http://h"},
        {"https://h/a", "https://h"},
        {"http://h", "http://h"},
        {"http://h/", "http://h"},
        {"https://user:pw@h:8080/x/y", "https://user:pw@h:8080"},
        {"http://Shop.Example.COM/a", "http://Shop.Example.COM"},
        // A query before any path belongs to the origin.
        {"http://h?q=1", "http://h?q=1"},
        {"http://h?q=a/b", "http://h?q=a"},
        // The scheme is compared exactly.
        {"HTTP://h/a", ""},
        {"Https://h/a", ""},
        {"ftp://h/a", ""},
        {"//h/a", ""},
        {"h/a", ""},
        {"", ""},
        // With no host the origin would end in the scheme's slash, which is cut.
        {"http://", "http:/"},
        {"https:///x", "https:/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SiteOrigin(c.url), c.expected);
    }
}

TEST(ResolveLinkTest, ResolvesAgainstAPageUrl)
{
    constexpr std::string_view page = "http://h/a/b.html";
    const LinkCase cases[] = {
        {"c.png", page, "http://h/a/c.png"},
        {"/c.png", page, "http://h/c.png"},
        {"//cdn/c.png", page, "http://cdn/c.png"},
        {".", page, "http://h/a/"},
        {"#top", page, "http://h/a/#top"},
        {"", page, "http://h/a/"},
        {"?q=1", page, "http://h/a/?q=1"},
        {"..", page, "http://h/"},
        {"../c.png", page, "http://h/c.png"},
        {"http://x/y", page, "http://x/y"},
        {"https://x/y", page, "https://x/y"},
        {"/", page, "http://h/"},
        // Exactly two slashes is no scheme-relative link but a root-relative one.
        {"//", page, "http://h//"},
        // Nothing is normalised: dot segments, escapes and entities stay as found.
        {"./c.png", page, "http://h/a/./c.png"},
        {"x/../c.png", page, "http://h/a/x/../c.png"},
        {"c%20d.png?a=1&amp;b=2#f", page, "http://h/a/c%20d.png?a=1&amp;b=2#f"},
        // Only "..", "../..." climb; other dot forms are plain relative links.
        {"..x", page, "http://h/a/..x"},
        {"...", page, "http://h/a/..."},
        // Other schemes and capitalised schemes are relative links here.
        {"HTTP://x/y", page, "http://h/a/HTTP://x/y"},
        {"JavaScript:void(0)", page, "http://h/a/JavaScript:void(0)"},
        {"ftp://x/y", page, "http://h/a/ftp://x/y"},
        {"mailto:a@b", page, "http://h/a/mailto:a@b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "link '" << c.link << "' base '" << c.base << "'");
        EXPECT_EQ(ResolveLink(c.link, c.base), c.expected);
    }
}

TEST(ResolveLinkTest, DependsOnTheFormOfTheBase)
{
    const LinkCase cases[] = {
        // A base without a path and one with a bare root behave alike.
        {"c.png", "http://h", "http://h/c.png"},
        {"c.png", "http://h/", "http://h/c.png"},
        {"?q", "http://h", "http://h/?q"},
        {"c.png", "https://h:8443/a/", "https://h:8443/a/c.png"},
        {"/c.png", "https://user@h:8443/a/b", "https://user@h:8443/c.png"},
        // The scheme of a scheme-relative link follows the base.
        {"//h2/x", "https://h/p", "https://h2/x"},
        {"//h2/x", "http://h/p", "http://h2/x"},
        {"//h2/x", "HTTPS://h/p", "http://h2/x"},
        {"//h2/x", "", "http://h2/x"},
        {"..", "http://h/a/b/", "http://h/a/"},
        // "." keeps the base up to its last slash, whatever that slash is.
        {".", "http://h", "http://"},
        {".", "ftp://h/a/b", "ftp://h/a/"},
        // The last slash of the base may stand inside its query.
        {"c.png", "http://h/a?x=1/2", "http://h/a?x=1/c.png"},
        // An empty or non-web base leaves links as they are.
        {"c.png", "", "c.png"},
        {"/c.png", "", "/c.png"},
        {".", "", ""},
        {"", "", ""},
        {"c.png", "ftp://h/a/b", "c.png"},
        {"/c.png", "ftp://h/a/b", "/c.png"},
        {"c.png", "HTTP://H/a/b", "c.png"},
        {"/c.png", "HTTP://H/a/b", "/c.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "link '" << c.link << "' base '" << c.base << "'");
        EXPECT_EQ(ResolveLink(c.link, c.base), c.expected);
    }
}

TEST(ClimbParentDirsTest, DropsThePageNameAndOneFolderPerStep)
{
    constexpr std::string_view page = "http://h/a/b/c.html";
    const LinkCase cases[] = {
        {"../x.png", page, "http://h/a/x.png"},
        {"../../x.png", page, "http://h/x.png"},
        {"..", page, "http://h/a/"},
        {"../", page, "http://h/a/"},
        {"../../", page, "http://h/"},
        {"../x/../y", page, "http://h/a/x/../y"},
        {"..x", page, "http://h/a/x"},
        {"../x", "http://h/a/b/", "http://h/a/x"},
        {"../../x", "http://h:8080/a/b.html", "http://h:8080/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "link '" << c.link << "' base '" << c.base << "'");
        EXPECT_EQ(ClimbParentDirs(c.link, c.base), c.expected);
    }
}

TEST(ClimbParentDirsTest, NeverClimbsAboveTheSiteRoot)
{
    const LinkCase cases[] = {
        {"../../../x.png", "http://h/a/b/c.html", "http://h/x.png"},
        {"../../../../x", "https://h/a/b.html", "https://h/x"},
        {"../x", "http://h/", "http://h/x"},
        {"../x", "http://h", "http://h/x"},
        {"..", "http://h", "http://h/"},
        // Without a web origin there is no root to stop at.
        {"../x", "a/b/c.html", "a/x"},
        {"../../x", "a/b/c.html", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "link '" << c.link << "' base '" << c.base << "'");
        EXPECT_EQ(ClimbParentDirs(c.link, c.base), c.expected);
    }
}

TEST(DomainKeyTest, KeepsTheLastTwoLabelsOfTheHost)
{
    const UrlCase cases[] = {
        {"http://shop.example.com/a", "example.com"},
        {"https://img.example.com", "example.com"},
        {"http://example.com/", "example.com"},
        {"https://a.b.c.example.com/x/y.z", "example.com"},
        {"http://localhost/x", "localhost"},
        // The rule is blind to public suffixes and numeric addresses.
        {"http://shop.example.co.uk/", "co.uk"},
        {"http://192.168.1.20/x", "1.20"},
        // A port or a query in the host text stays in the key.
        {"http://shop.example.com:8080/x", "example.com:8080"},
        {"http://h.example.com?q=a.b", "com?q=a.b"},
        {"http://Shop.Example.COM/", "Example.COM"},
        // Only the exact lower-case web schemes have a key.
        {"HTTP://shop.example.com/", ""},
        {"ftp://example.com/", ""},
        {"example.com/a", ""},
        {"", ""},
        {"http://", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DomainKey(c.url), c.expected);
    }
}

TEST(StripSchemeTest, RemovesAWebSchemeInAnyCase)
{
    const UrlCase cases[] = {
        {"http://h/a", "h/a"},
        {"https://h/a", "h/a"},
        {"HTTP://h", "h"},
        {"HtTpS://h:8080", "h:8080"},
        {"http://", ""},
        {"ftp://h/a", "ftp://h/a"},
        {"http:/h", "http:/h"},
        {"httpx://h", "httpx://h"},
        {"//h/a", "//h/a"},
        {"h/a", "h/a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(StripScheme(c.url), c.expected);
    }
}

// The scope rules compare these keys of the linking page and of the link.
TEST(ScopeKeysTest, DomainKeysJoinSubdomainsOfOneDomain)
{
    EXPECT_EQ(DomainKey("http://shop.example.com/p"), DomainKey("https://cdn.example.com/x"));
    EXPECT_EQ(DomainKey("http://example.com/"), DomainKey("http://shop.example.com/"));
    EXPECT_NE(DomainKey("http://shop.example.com/p"), DomainKey("http://example.org/"));
}

TEST(ScopeKeysTest, HostKeysIgnoreTheSchemeButNotThePort)
{
    const auto hostKey = [](std::string_view url) {
        return std::string(StripScheme(SiteOrigin(url)));
    };
    EXPECT_EQ(hostKey("http://shop.example.com/"), hostKey("https://shop.example.com/a"));
    EXPECT_NE(hostKey("http://shop.example.com/"), hostKey("http://example.com/a"));
    EXPECT_NE(hostKey("http://shop.example.com/"), hostKey("http://shop.example.com:8080/a"));
}

} // namespace
} // namespace zelmora
