#include "Text.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

using namespace std::string_view_literals;

TEST(AsciiLowerCopyTest, FoldsOnlyAsciiLetters)
{
    struct Case
    {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"HTTP://Example.COM/Path?Q=1", "http://example.com/path?q=1"},
        {"already lower 123", "already lower 123"},
        // Neighbours of the letter ranges must stay as they are.
        {"@[`{AZaz", "@[`{azaz"},
        // Multi-byte characters keep every byte, so positions do not move.
        {"\xC3\x84pfel-\xC3\xA4-\xC3\x9C", "\xC3\x84pfel-\xC3\xA4-\xC3\x9C"},
        {"A\xF0\x9F\x98\x80Z", "a\xF0\x9F\x98\x80z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string lower = AsciiLowerCopy(c.text);
        EXPECT_EQ(lower, c.expected);
        EXPECT_EQ(lower.size(), c.text.size());
    }
}

TEST(TrimTest, RemovesControlCharactersAndSpacesAtBothEnds)
{
    struct Case
    {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {""sv, ""sv},
        {"   "sv, ""sv},
        {"abc"sv, "abc"sv},
        {"  a b  "sv, "a b"sv},
        {"\t\r\n x \x01\x1F"sv, "x"sv},
        {"\0a\0"sv, "a"sv},
        {"\x20!\x20"sv, "!"sv},
        // DEL and bytes of multi-byte characters are above 32 and stay.
        {"\x7F"
         "a\x7F"sv,
         "\x7F"
         "a\x7F"sv},
        {" \xC2\xA0x\xC2\xA0 "sv, "\xC2\xA0x\xC2\xA0"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(Trim(c.text), c.expected);
    }
}

TEST(TrimTest, ReturnsAViewIntoTheGivenText)
{
    const std::string text = "  word  ";
    const std::string_view trimmed = Trim(text);
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(trimmed.size(), 4U);
}

TEST(SplitExtensionListTest, SplitsAtSpaces)
{
    using List = std::vector<std::string>;
    struct Case
    {
        std::string_view list;
        List expected;
    };
    const Case cases[] = {
        {"", {}},
        {"png", {"png"}},
        {"png jpg", {"png", "jpg"}},
        {"png   jpg", {"png", "jpg"}},
        {"png jpg ", {"png", "jpg"}},
        {"png \t\r\n jpg", {"png", "jpg"}},
        // Only the first part is taken before any trimming, so a leading space gives one empty
        // extension.
        {" png jpg", {"", "png", "jpg"}},
        {" ", {""}},
        // Only the space separates; case is kept.
        {"png\tjpg", {"png\tjpg"}},
        {"PNG Jpg", {"PNG", "Jpg"}},
        {"ico jpg jpeg png gif bmp svg tif tiff webp js exe zip rar 7z apk dmg pdf doc docx xls "
         "xlsx ppt pptx",
         {"ico", "jpg", "jpeg", "png", "gif", "bmp", "svg", "tif",  "tiff", "webp", "js",  "exe",
          "zip", "rar", "7z",   "apk", "dmg", "pdf", "doc", "docx", "xls",  "xlsx", "ppt", "pptx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.list)));
        EXPECT_EQ(SplitExtensionList(c.list), c.expected);
    }
}

TEST(Utf16Prefix, CutsOnCharacterBoundariesCountingUtf16Units)
{
    const std::string clef = "\xF0\x9D\x84\x9E"; // U+1D11E, two UTF-16 units
    const std::string e = "\xC3\xA9";            // U+00E9, one unit
    struct Case
    {
        std::string text;
        std::size_t maxUnits;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {e + e + "x", 2, e + e},
        {"a" + clef + "b", 2, "a"},
        {"a" + clef + "b", 3, "a" + clef},
        {"a\xFF"
         "bc",
         2, "a\xFF"},
        {"ab\xE2\x82", 3, "ab\xE2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16Prefix(c.text, c.maxUnits), c.expected) << c.text << " / " << c.maxUnits;
}

} // namespace
} // namespace zelmora
