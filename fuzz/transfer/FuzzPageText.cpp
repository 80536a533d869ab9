// Input: the body of a page. The decoded text must equal a plain, character-by-character reading
// of the decoding rules, and every byte must survive Windows-1252 and back.
#include "PageText.h"
#include "Text.h"
#include "Windows1252.h"
#include "crawl/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using zelmora::fuzz::Require;

// None of the marks contains a zero byte, so each view takes its full length from the literal:
// three, two and two bytes.
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

// The cast keeps bytes from 0x80 up positive where char is signed; without it the comparisons with
// values such as 0xC2 would go wrong. The index is not checked, so i must be below the size.
unsigned At(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// False past the end of the text, so a sequence cut short counts as malformed without a length
// check of its own.
bool InRange(std::string_view text, std::size_t i, unsigned low, unsigned high)
{
    return i < text.size() && At(text, i) >= low && At(text, i) <= high;
}

// Length of the well-formed sequence at text[i] after the table of the Unicode standard (lead
// byte, then the allowed range of each following byte); 0 when there is none.
std::size_t WellFormedLength(std::string_view text, std::size_t i)
{
    const unsigned lead = At(text, i);
    if (lead <= 0x7F) {
        return 1;
    }
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to 0, as do
    // stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would encode a surrogate, as ED A0 80 would U+D800.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 80 would begin an overlong form, and F4 90 80 80 would be
        // U+110000, one past the last code point.
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!InRange(text, i + 1, secondLow, secondHigh)) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!InRange(text, i + k, 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

// Empty text is well-formed. A length of 0 has to end the loop, since i would no longer advance.
bool WellFormed(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = WellFormedLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Takes well-formed text only: on a malformed sequence the step would be 0 and the loop would
// never end.
std::size_t CharacterCount(std::string_view wellFormed)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < wellFormed.size(); i += WellFormedLength(wellFormed, i)) {
        ++count;
    }
    return count;
}

// An odd last byte is dropped: five bytes give two units.
std::string Utf8FromUtf16(std::string_view bytes, bool bigEndian)
{
    const auto unitAt = [&](std::size_t i) {
        return bigEndian ? (At(bytes, i) << 8) | At(bytes, i + 1)
                         : At(bytes, i) | (At(bytes, i + 1) << 8);
    };
    std::string text;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        const unsigned unit = unitAt(2 * u);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // The test of u + 1 comes first, because unitAt reads two bytes without a check.
        if (high && u + 1 < units && unitAt(2 * u + 2) >= 0xDC00 && unitAt(2 * u + 2) <= 0xDFFF) {
            const unsigned next = unitAt(2 * u + 2);
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then
            // skipped, or it would be read again as unpaired.
            zelmora::AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++u;
        } else if (high || low) {
            // Only the unpaired unit is replaced; the unit after it is read on its own in the next
            // round.
            zelmora::AppendUtf8(text, 0xFFFD);
        } else {
            zelmora::AppendUtf8(text, unit);
        }
    }
    return text;
}

// CR LF, a lone CR and a lone LF each end one line, and a last line without an end gets one:
// "a\rb\n\nc" becomes "a\r\nb\r\n\r\nc\r\n". Empty text stays empty.
std::string CrLfLines(std::string_view text)
{
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += text[i];
        }
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') {
        lines += "\r\n";
    }
    return lines;
}

// The text a body must give; hasText false when it must be refused.
struct Expected
{
    // When false, text stays empty and is never compared: CheckPageText returns or fails before
    // that.
    bool hasText = true;
    std::string text;
};

// The mark decides first and is not part of the text. UTF-16 is never refused, as unpaired units
// become U+FFFD, but a UTF-8 mark binds the rest to be well-formed.
Expected ExpectedText(std::string_view body)
{
    if (body.starts_with(Utf16LeMark) || body.starts_with(Utf16BeMark)) {
        return {true, CrLfLines(Utf8FromUtf16(body.substr(2), body.starts_with(Utf16BeMark)))};
    }
    if (body.starts_with(Utf8Mark)) {
        const std::string_view rest = body.substr(Utf8Mark.size());
        return WellFormed(rest) ? Expected{true, CrLfLines(rest)} : Expected{false, {}};
    }
    // Without a mark, a single malformed sequence makes the whole body Windows-1252, not just the
    // bytes around it. The conversion is the program's own, which CheckWindows1252 tests
    // separately.
    return {true,
            CrLfLines(WellFormed(body) ? std::string(body) : zelmora::Utf8FromWindows1252(body))};
}

// Looks at both neighbours, so "\r\r\n" fails at its first CR and "\n\n" at its first LF.
bool HasOnlyCrLfLineEnds(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

void CheckPageText(std::string_view body)
{
    const Expected expected = ExpectedText(body);
    std::string text;
    // Only PageDecodeError counts as a refusal; any other exception leaves the target and is
    // reported as a crash.
    try {
        text = zelmora::DecodePageText(body);
    } catch (const zelmora::PageDecodeError&) {
        Require(body.starts_with(Utf8Mark), "refused without a UTF-8 mark", {{"body", body}});
        Require(!expected.hasText, "refused a valid body", {{"body", body}});
        return;
    }
    Require(expected.hasText, "accepted a marked body that is no UTF-8", {{"body", body}});
    // These rules are checked before the comparison with the expected text, so a failure names the
    // particular rule that broke.
    Require(WellFormed(text), "text is not UTF-8", {{"body", body}, {"got", text}});
    Require(HasOnlyCrLfLineEnds(text), "line end other than CR LF",
            {{"body", body}, {"got", text}});
    Require(text.empty() || text.ends_with("\r\n"), "last line without CR LF",
            {{"body", body}, {"got", text}});
    Require(text == expected.text, "DecodePageText",
            {{"body", body}, {"got", text}, {"expected", expected.text}});
}

void CheckWindows1252(std::string_view input)
{
    const std::string utf8 = zelmora::Utf8FromWindows1252(input);
    Require(WellFormed(utf8), "Utf8FromWindows1252 is not UTF-8",
            {{"input", input}, {"got", utf8}});
    const std::string back = zelmora::Windows1252FromUtf8(utf8);
    Require(back == input, "byte round trip", {{"input", input}, {"got", back}});

    // Read as UTF-8: one byte per character, or per byte outside a valid sequence.
    const std::string bytes = zelmora::Windows1252FromUtf8(input);
    // This input is arbitrary bytes rather than converted text, so malformed sequences reach the
    // conversion too. The exact count is known only for well-formed input, where even a character
    // outside Windows-1252 has to give one byte.
    Require(bytes.size() <= input.size(), "Windows1252FromUtf8 grew", {{"input", input}});
    if (WellFormed(input)) {
        Require(bytes.size() == CharacterCount(input), "not one byte per character",
                {{"input", input}, {"got", bytes}});
    }
}

} // namespace

// Every input runs through all the checks, and the first broken rule aborts the process. An empty
// input is valid and passes through them as empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Require(zelmora::IsValidUtf8(input) == WellFormed(input), "IsValidUtf8", {{"input", input}});
    CheckPageText(input);
    CheckWindows1252(input);
    return 0;
}
