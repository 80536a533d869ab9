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

} // namespace
} // namespace zelmora
