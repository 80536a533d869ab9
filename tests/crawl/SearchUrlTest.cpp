/*
 * Checks two text steps of an image search: building an engine's address from an index, a query
 * and a flag, and percent-encoding the query. Inputs sit beside their exact expected outputs, and
 * the checks are non-fatal, so one failing row does not hide the next.
 */
#include "SearchUrl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

TEST(SearchUrlTest, EachEngineHasItsPathAndQueryKey)
{
    struct EngineCase
    {
        int index;
        bool creativeCommons;
        std::string url;
    };
    // Only index 4 reacts to the flag, and there it swaps the whole parameter set: tbm=isch gives
    // way to num, udm and tbs.
    const std::vector<EngineCase> cases = {
        {0, false, "https://search.aol.com/aol/images?p=q"},
        {1, false, "https://search.brave.com/images?q=q"},
        {2, false, "https://images.search.yahoo.com/search/images?p=q"},
        {3, false, "https://www.bing.com/search?scope=images&q=q"},
        {4, false, "https://www.google.com/search?tbm=isch&q=q"},
        {4, true, "https://www.google.com/search?q=q&num=100&udm=2&tbs=sur:cl"},
        {5, false, "https://duckduckgo.com/?iax=images&ia=images&q=q"},
        {6, false, "https://yandex.com/images/search?text=q"},
        // Creative Commons exists for Google only.
        {0, true, "https://search.aol.com/aol/images?p=q"},
        {6, true, "https://yandex.com/images/search?text=q"},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BuildSearchUrl(c.index, "q", c.creativeCommons), c.url);
    }
}

TEST(SearchUrlTest, AnIndexOutsideTheListBuildsNothing)
{
    for (const int index : {-1, 7, 100})
        EXPECT_FALSE(BuildSearchUrl(index, "q", false).has_value()) << index;
}

TEST(SearchUrlTest, QueryEncodingKeepsUnreservedCharactersOnly)
{
    struct EncodingCase
    {
        std::string text;
        std::string encoded;
    };
    // Encoding works byte by byte with upper-case hex. A space turns into a plus, so a literal
    // plus must become %2B to stay distinct. The NUL row passes its length, since a plain literal
    // would end at the NUL.
    const std::vector<EncodingCase> cases = {
        {"", ""},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"a b&c", "a+b%26c"},
        {"~", "%7E"},
        {"\xC3\xBC", "%C3%BC"},               // u with diaeresis
        {"\xF0\x9F\x90\x88", "%F0%9F%90%88"}, // a character beyond the 16-bit range
        {"#%+/:;=?[]", "%23%25%2B%2F%3A%3B%3D%3F%5B%5D"},
        {std::string("\0\x7f", 2), "%00%7F"},
        {"cat.jpg", "cat.jpg"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(EncodeQuery(c.text), c.encoded);
    }
}

} // namespace
} // namespace zelmora
