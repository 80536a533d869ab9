/*
 * Checks how page bytes of unknown encoding become UTF-8 text whose lines end in CR LF. Tables of
 * byte strings pin each route through DecodePageText: a leading mark selects UTF-8 or UTF-16, and
 * an unmarked body is read as UTF-8 if IsValidUtf8 accepts it, otherwise wholly as Windows-1252.
 * Marked UTF-8 that turns out invalid is the one input expected to throw PageDecodeError. A seeded
 * random run then checks the same promises on mixed bytes, using IsValidUtf8 as its judge, so the
 * tests of that function underpin the later ones.
 */
#include "PageText.h"

#include "Text.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace zelmora {
namespace {

using namespace std::string_view_literals;

// The views point into string literals, so a Case owns nothing. A literal holding a NUL needs the
// sv suffix, because a view made from a plain literal stops at the first NUL.
struct Case
{
    std::string_view name;
    std::string_view body;
    std::string_view expected;
};

void ExpectDecodedAs(const Case& c)
{
    // Every table fails at the same EXPECT_EQ, so the trace is what tells which row was wrong.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodePageText(c.body), c.expected);
}

// The gate of the first decoding, at the edges of each rule.
TEST(IsValidUtf8Test, AcceptsOnlyStrictUtf8)
{
    struct Validity
    {
        std::string_view text;
        bool valid;
    };
    // Most limits are tested from both sides. C2 80 is U+0080, the first code point that needs two
    // bytes, while C1 BF would spell U+007F in two. Likewise ED 9F BF is U+D7FF, just below the
    // surrogates, and EE 80 80 is U+E000, just above them.
    const Validity cases[] = {
        {"", true},
        {"\0\x7F"sv, true},
        {"\xC2\x80", true},
        {"\xC1\xBF", false}, // overlong two bytes
        {"\xE0\xA0\x80", true},
        {"\xE0\x9F\xBF", false}, // overlong three bytes
        {"\xED\x9F\xBF", true},
        {"\xED\xA0\x80", false}, // first surrogate
        {"\xED\xBF\xBF", false}, // last surrogate
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\xBF\xBF", false}, // overlong four bytes
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\x80", false},         // stray continuation
        {"\xC3\xA9\xA9", false}, // one continuation too many
        {"\xE2\x82", false},     // cut at the end
        {"\xE2\x82x", false},    // cut in the middle
        {"\xF0\x9F\x98", false}, // cut four-byte sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    }
}

TEST(IsValidUtf8Test, FindsABadByteAtEveryOffsetOfAnAsciiRun)
{
    // Offsets 0 to 23 cover each position in three eight-byte words. E9 opens a three-byte
    // sequence, so the 'a' after it breaks it, and at offset 23 the end of the text does.
    for (std::size_t offset = 0; offset < 24; ++offset) {
        SCOPED_TRACE(offset);
        std::string text(24, 'a');
        EXPECT_TRUE(IsValidUtf8(text));
        text[offset] = '\xE9';
        EXPECT_FALSE(IsValidUtf8(text));
    }
}

TEST(DecodePageTextTest, ReadsUtf8AndDropsTheMark)
{
    // Literals are split after a hex escape when the next letter is a hex digit: "\xBFcaf" would
    // be read as one oversized escape.
    const Case cases[] = {
        {"ascii", "<html>", "<html>\r\n"},
        {"multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"},
        {"NUL is a character", "a\0b"sv, "a\0b\r\n"sv},
        {"mark dropped",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9\r\n"},
        {"only the first mark is one", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx\r\n"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF\r\n"},
    };
    for (const auto& c : cases)
        ExpectDecodedAs(c);
}

TEST(DecodePageTextTest, FallsBackToWindows1252ForTheWholeBody)
{
    // One bad byte changes the reading of all the others. In C3 A9 0A 78 FF the FF rules out
    // UTF-8, so C3 becomes C3 83, A9 becomes C2 A9, the LF becomes CR LF, x stays and FF becomes
    // C3 BF. Byte 81, which has no character in Windows-1252, comes out as U+0081.
    const Case cases[] = {
        {"latin-1 page", "caf\xE9", "caf\xC3\xA9\r\n"},
        {"euro sign", "\x80 5", "\xE2\x82\xAC 5\r\n"},
        {"undefined byte", "\x81", "\xC2\x81\r\n"},
        // The valid UTF-8 before the bad byte is read again as Windows-1252 too.
        {"only the last byte bad", "\xC3\xA9\nx\xFF", "\xC3\x83\xC2\xA9\r\nx\xC3\xBF\r\n"},
        {"cut sequence at the end", "\xC3\xA9\xE2\x82", "\xC3\x83\xC2\xA9\xC3\xA2\xE2\x80\x9A\r\n"},
        {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF\r\n"},
        {"overlong three bytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF\r\n"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC\r\n"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC\r\n"},
        {"stray continuation", "a\xA9", "a\xC2\xA9\r\n"},
        {"cut mark is no mark", "\xEF\xBB", "\xC3\xAF\xC2\xBB\r\n"},
    };
    for (const auto& c : cases)
        ExpectDecodedAs(c);
}

TEST(DecodePageTextTest, ReadsUtf16ByItsMark)
{
    // The pair D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex, hence F0 9F 98 80. A
    // surrogate without its partner becomes U+FFFD (EF BF BD) instead of raising an error, and
    // after two highs only the second pairs with the low.
    const Case cases[] = {
        {"little-endian",
         "\xFF\xFE"
         "a\0\xE9\0\xAC\x20"sv,
         "a\xC3\xA9\xE2\x82\xAC\r\n"},
        {"big-endian",
         "\xFE\xFF"
         "\0a\0\xE9\x20\xAC"sv,
         "a\xC3\xA9\xE2\x82\xAC\r\n"},
        {"pair LE", "\xFF\xFE\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80\r\n"},
        {"pair BE", "\xFE\xFF\xD8\x3D\xDE\x00"sv, "\xF0\x9F\x98\x80\r\n"},
        {"lone high",
         "\xFF\xFE\x3D\xD8"
         "a\0"sv,
         "\xEF\xBF\xBD"
         "a\r\n"},
        {"lone high at the end", "\xFE\xFF\0a\xD8\x3D"sv, "a\xEF\xBF\xBD\r\n"},
        {"lone low", "\xFE\xFF\xDE\x00\0a"sv,
         "\xEF\xBF\xBD"
         "a\r\n"},
        {"two highs then a low", "\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"sv,
         "\xEF\xBF\xBD\xF0\x9F\x98\x80\r\n"},
        {"odd last byte dropped",
         "\xFF\xFE"
         "a\0b"sv,
         "a\r\n"},
        {"only an odd byte", "\xFE\xFF\0"sv, ""},
        {"NUL kept", "\xFF\xFE\0\0"sv, "\0\r\n"sv},
        {"line ends are code units",
         "\xFF\xFE"
         "a\0\r\0\n\0b\0\n\0\r\0"sv,
         "a\r\nb\r\n\r\n"},
        {"0D and 0A inside units are no line ends", "\xFE\xFF\x0D\x0A"sv, "\xE0\xB4\x8A\r\n"},
        {"big-endian line ends", "\xFE\xFF\0a\0\r\0b"sv, "a\r\nb\r\n"},
    };
    for (const auto& c : cases)
        ExpectDecodedAs(c);
}

TEST(DecodePageTextTest, EndsEveryLineWithCrLf)
{
    // A final break is added only when text remains after the last one, so an empty body or a bare
    // mark stays empty. CR LF counts as one break, but LF CR as two: "\n\n\r\n\r\r" holds five.
    const Case cases[] = {
        {"empty", "", ""},
        {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
        {"UTF-16 LE mark only", "\xFF\xFE", ""},
        {"UTF-16 BE mark only", "\xFE\xFF", ""},
        {"no break", "a", "a\r\n"},
        {"LF only", "a\nb", "a\r\nb\r\n"},
        {"CR only", "a\rb", "a\r\nb\r\n"},
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"trailing CR LF kept single", "a\r\n", "a\r\n"},
        {"trailing LF", "a\n", "a\r\n"},
        {"trailing CR", "a\r", "a\r\n"},
        {"lone LF", "\n", "\r\n"},
        {"lone CR", "\r", "\r\n"},
        {"CR then CR LF", "a\r\r\n", "a\r\n\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"mixed", "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"empty lines", "\n\n\r\n\r\r", "\r\n\r\n\r\n\r\n\r\n"},
        {"mark then break", "\xEF\xBB\xBF\n", "\r\n"},
        {"fallback keeps the rule", "\xE9\r\xE9\n", "\xC3\xA9\r\n\xC3\xA9\r\n"},
    };
    for (const auto& c : cases)
        ExpectDecodedAs(c);
}

TEST(DecodePageTextTest, LongLinesAcrossWordBoundaries)
{
    // Breaks at every offset within eight bytes, for the word-at-a-time scans.
    for (std::size_t offset = 0; offset < 20; ++offset) {
        SCOPED_TRACE(offset);
        const std::string line(offset, 'x');
        // With offset 7 the LF falls at index 7, the CR at 15 and the CR LF at 23 and 24, so that
        // pair straddles two eight-byte words. The closing C3 A9 must come through unchanged,
        // which also shows that the body was not sent to the fallback.
        const std::string body = line + "\n" + line + "\r" + line + "\r\n" + line + "\xC3\xA9";
        const std::string expected =
            line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\xC3\xA9\r\n";
        EXPECT_EQ(DecodePageText(body), expected);
    }
}

TEST(DecodePageTextTest, MarkedUtf8ThatIsNotUtf8IsAnError)
{
    // Without the mark these bytes would be read as Windows-1252; the mark commits the body to
    // UTF-8 and closes that way out.
    const std::string_view bodies[] = {
        "\xEF\xBB\xBF\xE9",
        "\xEF\xBB\xBF"
        "abc\n\xFF",
        "\xEF\xBB\xBF\xC3",
        "\xEF\xBB\xBF\xED\xBF\xBF",
    };
    for (const auto body : bodies) {
        SCOPED_TRACE(testing::PrintToString(std::string(body)));
        // The exception is caught by hand because its message is compared too; reaching
        // ADD_FAILURE means the call returned normally.
        try {
            DecodePageText(body);
            ADD_FAILURE() << "no error";
        } catch (const PageDecodeError& error) {
            EXPECT_STREQ(error.what(),
                         "No mapping for the Unicode character exists in the target multi-byte "
                         "code page.");
        }
    }
}

// Looks both ways: each CR needs an LF after it and each LF a CR before it, so "\r\r\n" fails at
// its first CR. Empty text passes.
bool HasOnlyCrLfLineEnds(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

// Short bodies from a small alphabet, so that marks, breaks, valid sequences and broken ones all
// turn up often.
std::string RandomBody(std::mt19937& random)
{
    // Neighbouring pieces can join into something new: C3 followed by 80 is a valid sequence,
    // though each alone is not. Pieces of odd length also shift the pairing of bytes after a
    // UTF-16 mark.
    static constexpr std::string_view Pieces[] = {"\xEF\xBB\xBF",
                                                  "\xFF\xFE",
                                                  "\xFE\xFF",
                                                  "\r",
                                                  "\n",
                                                  "\r\n",
                                                  "a",
                                                  "\0"sv,
                                                  "\xC3\xA9",
                                                  "\xE2\x82\xAC",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xC3",
                                                  "\xE9",
                                                  "\x80",
                                                  "\xED\xA0\x80",
                                                  "\xD8\x3D",
                                                  "\x00\xDE"sv,
                                                  "\xF4\x90\x80\x80",
                                                  "0123456789"};
    std::uniform_int_distribution<std::size_t> count(0, 12);
    // Both bounds of the distribution are inclusive, so without the - 1 it could index past the
    // last piece.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(Pieces) - 1);
    std::string body;
    for (std::size_t n = count(random); n > 0; --n)
        body += Pieces[piece(random)];
    return body;
}

TEST(DecodePageTextTest, RandomBodiesGiveValidUtf8WithCrLfLines)
{
    // The fixed seed makes a failing round repeatable. The generator is passed by reference so
    // that its state moves on from round to round.
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        const std::string body = RandomBody(random);
        SCOPED_TRACE(testing::PrintToString(body));
        std::string text;
        try {
            text = DecodePageText(body);
        } catch (const PageDecodeError&) {
            // Only a UTF-8 mark may lead to an error, since unmarked bodies fall back and UTF-16
            // replaces what it cannot pair. There is no text to check after a throw.
            EXPECT_TRUE(body.starts_with("\xEF\xBB\xBF"));
            continue;
        }
        EXPECT_TRUE(IsValidUtf8(text));
        EXPECT_TRUE(HasOnlyCrLfLineEnds(text));
        // Empty text is legitimate here: a round may draw no pieces, or nothing but a mark.
        EXPECT_TRUE(text.empty() || text.ends_with("\r\n"));
    }
}

} // namespace
} // namespace zelmora
