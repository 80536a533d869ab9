// The one reading of a proxy URL: its parts, what is wrong with it, and its password kept apart.
#include "ProxyAddress.h"

#include "ProxyUrlCases.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(ProxyAddressTest, AUsableUrlGivesItsParts)
{
    struct Case
    {
        std::string Url;
        std::string Scheme;
        std::string Host;
        int Port;
        std::string User;
        std::optional<std::string> Password;
    };
    const std::vector<Case> cases = {
        {"http://proxy.test:8080", "http", "proxy.test", 8080, "", std::nullopt},
        // libcurl's default ports.
        {"HTTPS://proxy.test", "https", "proxy.test", 443, "", std::nullopt},
        {"http://proxy.test", "http", "proxy.test", 1080, "", std::nullopt},
        {"socks5://127.0.0.1", "socks5", "127.0.0.1", 1080, "", std::nullopt},
        {"socks5h://walker:s3cret@proxy.test:1081/", "socks5h", "proxy.test", 1081, "walker",
         "s3cret"},
        {"http://[::1]:3128", "http", "::1", 3128, "", std::nullopt},
        {"http://a%20user:p%40ss%3A1@proxy.test", "http", "proxy.test", 1080, "a user", "p@ss:1"},
        {"http://user:p@ss w:rd@proxy.test:1", "http", "proxy.test", 1, "user", "p@ss w:rd"},
        {"http://user:@proxy.test", "http", "proxy.test", 1080, "user", std::nullopt},
        {"http://proxy.test:3128/?q#f", "http", "proxy.test", 3128, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        const std::optional<ProxyAddress> address = ProxyAddress::Parse(c.Url);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->Scheme, c.Scheme);
        EXPECT_EQ(address->Host, c.Host);
        EXPECT_EQ(address->Port, c.Port);
        EXPECT_EQ(address->User, c.User);
        EXPECT_EQ(address->Password, c.Password);
        EXPECT_EQ(ProxyAddress::ProblemOf(c.Url), "");
    }
}

TEST(ProxyAddressTest, AnUnusableUrlIsToldWhatIsWrongWithoutRepeatingIt)
{
    const std::string usableForm =
        "; a usable one is like http://proxy.example:8080 or "
        "socks5h://user:password@proxy.example:1080 (http, https, socks5 or socks5h)";
    const std::string noScheme =
        "the proxy URL does not start with http://, https://, socks5:// or socks5h://";
    const std::string noHost = "the proxy URL names no host";
    const std::string badPort = "the proxy URL's port is not a number from 1 to 65535";
    const std::string blank = "the proxy URL holds a space or a control character";
    struct Case
    {
        std::string Url;
        std::string Problem;
    };
    const std::vector<Case> cases = {
        {"", noScheme},
        {"proxy.test:8080", noScheme},
        {"ftp://walker:s3cret@proxy.test", noScheme},
        {"http:/proxy.test", noScheme},
        {" http://proxy.test", noScheme},
        {"http://", noHost},
        {"http://:8080", noHost},
        {"http://walker:s3cret@", noHost},
        {"http://[::1", noHost},
        {"http://[]:80", noHost},
        {"http://walker:s3cret@proxy.test:port", badPort},
        {"http://proxy.test:0", badPort},
        {"http://proxy.test:65536", badPort},
        {"http://proxy.test:", badPort},
        {"http://[::1]x", badPort},
        {"http://proxy test", blank},
        {"http://walker:s3cret@proxy.test\n", blank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        EXPECT_FALSE(ProxyAddress::Parse(c.Url).has_value());
        const std::string problem = ProxyAddress::ProblemOf(c.Url);
        EXPECT_EQ(problem, c.Problem + usableForm);
        EXPECT_EQ(problem.find("s3cret"), std::string::npos);
    }
}

TEST(ProxyAddressTest, TheSharedCasesGiveTheirVerdicts)
{
    for (const testing::ProxyUrlCase& c : testing::ProxyUrlCases()) {
        SCOPED_TRACE(c.Url);
        EXPECT_EQ(ProxyAddress::Parse(c.Url).has_value(), c.Usable);
        EXPECT_EQ(ProxyAddress::ProblemOf(c.Url).empty(), c.Usable);
    }
}

TEST(ProxyAddressTest, ThePasswordComesOutDecodedAndGoesBackEncoded)
{
    struct Case
    {
        std::string Typed;
        std::string WithoutPassword;
        std::optional<std::string> Password;
    };
    const std::vector<Case> cases = {
        {"http://user:pw@proxy.test:8080/", "http://user@proxy.test:8080/", "pw"},
        {"socks5h://user:p%40ss%3A1@proxy.test", "socks5h://user@proxy.test", "p@ss:1"},
        // Typed without encoding: the user part ends at the last "@".
        {"http://user:p@ss w:rd@proxy.test", "http://user@proxy.test", "p@ss w:rd"},
        // A "%" without two hex digits stays as it is.
        {"http://user:100%@proxy.test", "http://user@proxy.test", "100%"},
        {"http://user@proxy.test", "http://user@proxy.test", std::nullopt},
        {"http://user:@proxy.test", "http://user@proxy.test", std::nullopt},
        {"http://proxy.test:3128", "http://proxy.test:3128", std::nullopt},
        {"http://proxy.test/@x", "http://proxy.test/@x", std::nullopt},
        {"no url at all", "no url at all", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const ProxyUrlParts parts = SeparateProxyPassword(c.Typed);
        EXPECT_EQ(parts.Url, c.WithoutPassword);
        EXPECT_EQ(parts.Password, c.Password);
        if (!c.Password) {
            EXPECT_EQ(ProxyUrlForCurl(c.Typed), c.WithoutPassword);
            continue;
        }
        const std::string joined = ProxyUrlWithPassword(parts.Url, *c.Password);
        EXPECT_EQ(ProxyUrlForCurl(c.Typed), joined);
        EXPECT_EQ(SeparateProxyPassword(joined).Password, c.Password) << joined;
        EXPECT_EQ(SeparateProxyPassword(joined).Url, c.WithoutPassword);
        EXPECT_EQ(ProxyAddress::ProblemOf(joined), ProxyAddress::ProblemOf(c.Typed));
        EXPECT_EQ(ProxyAddress::Parse(joined)->Password, c.Password);
    }
    EXPECT_EQ(ProxyUrlWithPassword("http://u@h:1/", "a b@c:d/%~"),
              "http://u:a%20b%40c%3Ad%2F%25~@h:1/");
    EXPECT_TRUE(ProxyUrlHasUser("http://u@h"));
    EXPECT_FALSE(ProxyUrlHasUser("http://h"));
    EXPECT_FALSE(ProxyUrlHasUser("http://@h"));
}

} // namespace
} // namespace zelmora
