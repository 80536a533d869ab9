#include "IgnoreMask.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {
namespace {

struct MatchCase
{
    std::string_view url;
    std::string_view mask;
    bool expected;
};

void ExpectMatches(const MatchCase& c)
{
    SCOPED_TRACE(testing::Message() << "url '" << c.url << "' mask '" << c.mask << "'");
    EXPECT_EQ(MatchesIgnoreMask(c.url, c.mask), c.expected);
}

std::string Repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string ExpectedMessage(std::string_view mask, std::size_t position)
{
    return "'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) + ")";
}

TEST(MatchesIgnoreMaskTest, WholeUrlMustFitWholeMask)
{
    const MatchCase cases[] = {
        {"http://www.example.com/private/x", "*.example.com/private/*", true},
        {"https://cdn.example.com/private/", "*.example.com/private/*", true},
        {"http://example.com/private/x", "*.example.com/private/*", false},
        {"http://www.example.com/public/x", "*.example.com/private/*", false},
        {"http://h/a", "http://h/a", true},
        {"http://h/a/", "http://h/a", false},
        {"http://h/", "http://h/a", false},
        {"xhttp://h/a", "http://h/a", false},
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"anything at all", "*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"", "?", false},
        // A star has to give back what a later literal needs.
        {"aab", "*ab", true},
        {"abaab", "*ab*ab", true},
        {"aba", "*ab*ab", false},
        {"xaxxbxb", "*a*b", true},
        {"xaxxbx", "*a*b", false},
        // Characters without a wildcard meaning match only themselves, blanks included.
        {"http://h/a.b", "http://h/a.b", true},
        {"http://h/axb", "http://h/a.b", false},
        {"a]b!c-d+e(f)^$", "a]b!c-d+e(f)^$", true},
        {"a b", "a b", true},
        {"ab", "a b", false},
        {"x", " x", false},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

TEST(MatchesIgnoreMaskTest, QuestionMarksAfterAStarAddNothing)
{
    const MatchCase cases[] = {
        {"a", "a*?", true},
        {"ab", "a*?", true},
        {"ab", "a*??b", true},
        {"", "*?", true},
        {"", "*??", true},
        {"", "*?*?", true},
        {"x", "*?x", true},
        // Before a star a question mark still needs its character.
        {"ab", "a?*b", false},
        {"axb", "a?*b", true},
        {"", "?*", false},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

TEST(MatchesIgnoreMaskTest, SetsMatchOneCharacter)
{
    const MatchCase cases[] = {
        {"bx", "[abc]x", true},
        {"dx", "[abc]x", false},
        {"x", "[abc]x", false},
        {"5", "[0-9]", true},
        {"a", "[0-9]", false},
        {"c", "[a-ce-g]", true},
        {"d", "[a-ce-g]", false},
        {"f", "[a-ce-g]", true},
        {"d", "[!a-c]", true},
        {"b", "[!a-c]", false},
        {"", "[!a]", false},
        {"ab", "[!x]", false},
        // Inside a set the wildcard characters and a later "!" are plain members.
        {"*", "[*?]", true},
        {"x", "[*?]", false},
        {"!", "[a!]", true},
        {"a/b", "a[/]b", true},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

TEST(MatchesIgnoreMaskTest, FoldsOnlyAsciiLetters)
{
    const MatchCase cases[] = {
        {"HTTP://WWW.EXAMPLE.COM/PRIVATE/X", "*.example.com/private/*", true},
        {"http://h/a", "HTTP://H/A", true},
        {"B", "[a-c]", true},
        {"b", "[A-C]", true},
        {"b", "[B]", true},
        {"B", "[!a-c]", false},
        // Characters 32 apart that are not letters stay different.
        {"`x", "@x", false},
        {"@x", "`x", false},
        {"\xC3\x84", "\xC3\xA4", false}, // Ä and ä
        {"\xC3\xA4", "\xC3\xA4", true},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

// "?" stands for one UTF-16 code unit: one for ü, two for an emoji.
TEST(MatchesIgnoreMaskTest, CountsNonAsciiInUtf16Units)
{
    const MatchCase cases[] = {
        {"f\xC3\xBCr", "f?r", true},
        {"f\xC3\xBCr", "f??r", false},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a??b", true},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b", false},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a*b", true},
        {"\xC3\xBC", "[!a]", true},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

TEST(MatchesIgnoreMaskTest, AllowsThirtyStarRuns)
{
    const std::string thirty = Repeat("*a", 30);
    EXPECT_TRUE(MatchesIgnoreMask(Repeat("a", 30), thirty));
    EXPECT_TRUE(MatchesIgnoreMask(Repeat("xa", 30), thirty));
    EXPECT_FALSE(MatchesIgnoreMask(Repeat("a", 29), thirty));

    // Consecutive stars are one run.
    const std::string manyStars = Repeat("*", 40) + "x";
    EXPECT_TRUE(MatchesIgnoreMask("abcx", manyStars));
    EXPECT_FALSE(MatchesIgnoreMask("abc", manyStars));
}

TEST(MatchesIgnoreMaskTest, RejectsInvalidMasksWithPosition)
{
    struct Case
    {
        std::string mask;
        std::size_t position;
    };
    const Case cases[] = {
        // Unclosed set: one past the end.
        {"[", 2},
        {"x[", 3},
        {"[abc", 5},
        {"[!a", 4},
        {"[a-c", 5},
        // Empty set: at its "]".
        {"[]", 2},
        {"[!]", 3},
        {"ab[]", 4},
        {"[b-a]", 5},
        {"x[z-a]y", 6},
        // A "-" with nothing before it: at the "-".
        {"[-a]", 2},
        {"[!-a]", 3},
        {"[a-c][-z]", 7},
        // Positions count UTF-16 units: ü is one, the emoji two.
        {"\xC3\xBC[]", 3},
        {"\xF0\x9F\x98\x80[]", 4},
        {"\xF0\x9F\x98\x80[", 4},
        {"\xF0\x9F\x98\x80[-a]", 4},
        // The 31st run of stars: at the character after it, or one past the end.
        {Repeat("*a", 31), 62},
        {Repeat("a*", 31), 63},
        {Repeat("**a", 31), 93},
    };
    // The whole mask is checked before any matching, whatever the url.
    const std::string_view urls[] = {"", "http://h/a", "zzz"};
    for (const auto& c : cases) {
        for (const auto url : urls) {
            SCOPED_TRACE(testing::Message() << "mask '" << c.mask << "' url '" << url << "'");
            try {
                static_cast<void>(MatchesIgnoreMask(url, c.mask));
                ADD_FAILURE() << "no error";
            } catch (const InvalidMaskError& e) {
                EXPECT_EQ(e.what(), ExpectedMessage(c.mask, c.position));
            }
        }
    }
}

TEST(InvalidMaskErrorTest, FormatsMaskAndPosition)
{
    const InvalidMaskError error("http://h/[x", 12);
    EXPECT_STREQ(error.what(), "'http://h/[x' is an invalid mask at (12)");

    const std::runtime_error& base = error;
    EXPECT_STREQ(base.what(), "'http://h/[x' is an invalid mask at (12)");
}

} // namespace
} // namespace zelmora
