#include "Windows1252.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace zelmora {
namespace {

using namespace std::string_view_literals;

struct HighByte
{
    unsigned char byte;
    std::string_view utf8;
};

// Bytes 80-9F; the undefined ones stand for the control characters of the same code.
constexpr HighByte HighControlBlock[] = {
    {0x80, "\u20AC"}, {0x81, "\u0081"}, {0x82, "\u201A"}, {0x83, "\u0192"}, {0x84, "\u201E"},
    {0x85, "\u2026"}, {0x86, "\u2020"}, {0x87, "\u2021"}, {0x88, "\u02C6"}, {0x89, "\u2030"},
    {0x8A, "\u0160"}, {0x8B, "\u2039"}, {0x8C, "\u0152"}, {0x8D, "\u008D"}, {0x8E, "\u017D"},
    {0x8F, "\u008F"}, {0x90, "\u0090"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201C"},
    {0x94, "\u201D"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"}, {0x98, "\u02DC"},
    {0x99, "\u2122"}, {0x9A, "\u0161"}, {0x9B, "\u203A"}, {0x9C, "\u0153"}, {0x9D, "\u009D"},
    {0x9E, "\u017E"}, {0x9F, "\u0178"},
};

std::string Byte(unsigned char byte)
{
    return std::string(1, static_cast<char>(byte));
}

TEST(Windows1252Test, HighControlBlockBothWays)
{
    for (const auto& entry : HighControlBlock) {
        SCOPED_TRACE(static_cast<int>(entry.byte));
        EXPECT_EQ(Utf8FromWindows1252(Byte(entry.byte)), entry.utf8);
        EXPECT_EQ(Windows1252FromUtf8(entry.utf8), Byte(entry.byte));
    }
}

TEST(Windows1252Test, AsciiAndUpperHalfAreTheirOwnCodePoints)
{
    EXPECT_EQ(Utf8FromWindows1252("\0 az~\x7F"sv), "\0 az~\x7F"sv);
    EXPECT_EQ(Utf8FromWindows1252("\xA0\xA9\xE9\xFF"), "\u00A0\u00A9\u00E9\u00FF");
    EXPECT_EQ(Windows1252FromUtf8("\u00A0\u00A9\u00E9\u00FF"), "\xA0\xA9\xE9\xFF");
    EXPECT_EQ(Utf8FromWindows1252("caf\xE9 \x80"
                                  "5"),
              "caf\u00E9 \u20AC5");
}

TEST(Windows1252Test, EveryByteRoundTrips)
{
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);
    EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252(allBytes)), allBytes);
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string single = Byte(static_cast<unsigned char>(byte));
        EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252(single)), single);
    }
}

TEST(Windows1252Test, EachUnrepresentableCharacterGivesOneQuestionMark)
{
    struct Case
    {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"\u20AC", "\x80"},
        {"\u03A9", "?"},                  // Greek capital omega
        {"\U0001F600", "?"},              // outside the BMP: one character, one "?"
        {"a\u4E2D\u6587b", "a??b"},       // each character, not each byte
        {"\u0080\u0099\u009F", "???"},    // controls whose bytes are taken by others
        {"\u0100\u2019\uFFFD", "?\x92?"}, // neighbours of the table
        {"x\xFFy", "x?y"},                // invalid byte
        {"\xC3", "?"},                    // cut sequence at the end
        {"\xE2\x82", "??"},               // each stray byte
        {"\xC0\xAF", "??"},               // overlong form
        {"\xED\xA0\x80", "???"},          // surrogate
        {"\xF4\x90\x80\x80", "????"},     // above U+10FFFF
        {"\x80\xC3\xA9", "?\xE9"},        // stray continuation, then a character
        {"\0\u00E9\0"sv, "\0\xE9\0"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(Windows1252FromUtf8(c.text), c.expected);
    }
}

TEST(Windows1252Test, LongMixedTextKeepsItsOrder)
{
    // Long ASCII runs around high bytes, so the fast paths meet the per-character ones.
    std::string bytes;
    std::string utf8;
    for (int i = 0; i < 100; ++i) {
        bytes += "0123456789abcdefghij\x80\xE9\x9F";
        utf8 += "0123456789abcdefghij\u20AC\u00E9\u0178";
    }
    EXPECT_EQ(Utf8FromWindows1252(bytes), utf8);
    EXPECT_EQ(Windows1252FromUtf8(utf8), bytes);
}

} // namespace
} // namespace zelmora
