#include "WireUrl.h"

#include <gtest/gtest.h>
#include <string_view>

namespace zelmora {
namespace {

TEST(WireUrlTest, EncodesWhatBrowsersEncodeAndNothingElse)
{
    struct Case
    {
        std::string_view url;
        std::string_view wire;
    };
    const Case cases[] = {
        {"http://example.com/a.png", "http://example.com/a.png"},
        {"http://example.com/a.png#top", "http://example.com/a.png"},
        {"http://example.com/#", "http://example.com/"},
        {"http://example.com/my cat.png", "http://example.com/my%20cat.png"},
        {"http://example.com/my%20cat.png", "http://example.com/my%20cat.png"},
        {"http://example.com/a?q=x y&z=1", "http://example.com/a?q=x%20y&z=1"},
        {"http://example.com/\t\x7F", "http://example.com/%09%7F"},
        {"http://example.com/caf\xC3\xA9", "http://example.com/caf%C3%A9"},
        {"http://example.com?q=\xE2\x82\xAC", "http://example.com?q=%E2%82%AC"},
        // The host is left to the client, which converts international names itself.
        {"http://b\xC3\xBC"
         "cher.example/\xC3\xBC",
         "http://b\xC3\xBC"
         "cher.example/%C3%BC"},
        {"https://example.com", "https://example.com"},
        {"http://example.com/a\"b<c>{}|^`", "http://example.com/a\"b<c>{}|^`"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WireUrl(c.url), c.wire) << c.url;
}

// libcurl would send user information as an Authorization header; requests carry none.
TEST(WireUrlTest, LeavesOutUserInformation)
{
    struct Case
    {
        std::string_view url;
        std::string_view wire;
    };
    const Case cases[] = {
        {"http://user:pw@example.com/a.png", "http://example.com/a.png"},
        {"https://user@example.com:8443/a", "https://example.com:8443/a"},
        {"http://:pw@example.com/", "http://example.com/"},
        {"http://@example.com/", "http://example.com/"},
        {"http://us%40er:p%3Aw;x@example.com/my cat.png?q=1#f",
         "http://example.com/my%20cat.png?q=1"},
        {"http://user:pw@127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://u:p@[::1]:8080/x", "http://[::1]:8080/x"},
        // An "@" after the host is no user information: the URL stays as it is.
        {"http://example.com/me@home.png", "http://example.com/me@home.png"},
        {"http://example.com?mail=a@b", "http://example.com?mail=a@b"},
        // libcurl refuses these itself, so they are never requested.
        {"http://a@b@example.com/", "http://a@b@example.com/"},
        {"http://us er@example.com/", "http://us er@example.com/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WireUrl(c.url), c.wire) << c.url;
}

} // namespace
} // namespace zelmora
