#include "PageText.h"

#include "Text.h"
#include "Windows1252.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelmora {
namespace {

enum class Encoding
{
    Utf8,
    Utf16Le,
    Utf16Be
};

struct ByteOrderMark
{
    std::string_view bytes;
    Encoding encoding;
};

constexpr ByteOrderMark ByteOrderMarks[] = {
    {"\xEF\xBB\xBF", Encoding::Utf8},
    {"\xFF\xFE", Encoding::Utf16Le},
    {"\xFE\xFF", Encoding::Utf16Be},
};

// The classic converter message for a page that declares UTF-8 but is not.
constexpr const char* NoMappingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page.";

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsLineBreak(char c) noexcept
{
    return c == '\r' || c == '\n';
}

// Bytes before the first CR or LF, eight at a time (a zero byte shows up in word ^ pattern).
std::size_t LengthToLineBreak(std::string_view text) noexcept
{
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t HighBits = 0x8080808080808080u;
    const auto hasZeroByte = [](std::uint64_t word) { return ((word - Ones) & ~word & HighBits); };
    std::size_t i = 0;
    for (; text.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (hasZeroByte(word ^ (Ones * '\r')) != 0 || hasZeroByte(word ^ (Ones * '\n')) != 0)
            break;
    }
    while (i < text.size() && !IsLineBreak(text[i]))
        ++i;
    return i;
}

// Every line followed by CR LF, whether it ended in CR, LF, CR LF or nothing.
std::string WithCrLfLineEnds(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 16 + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lineLength = LengthToLineBreak(text.substr(i));
        result.append(text.substr(i, lineLength));
        result += "\r\n";
        i += lineLength;
        if (i == text.size())
            break;
        const bool crLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        i += crLf ? 2 : 1;
    }
    return result;
}

char16_t Utf16UnitAt(std::string_view bytes, std::size_t i, Encoding encoding) noexcept
{
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return encoding == Encoding::Utf16Le ? static_cast<char16_t>(first | (second << 8))
                                         : static_cast<char16_t>((first << 8) | second);
}

bool IsHighSurrogate(char32_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) noexcept
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Never fails: a lone surrogate becomes U+FFFD and an odd last byte is dropped.
std::string Utf8FromUtf16(std::string_view bytes, Encoding encoding)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    const std::size_t end = bytes.size() - bytes.size() % 2;
    std::size_t i = 0;
    while (i < end) {
        char32_t code = Utf16UnitAt(bytes, i, encoding);
        i += 2;
        if (IsHighSurrogate(code) && i < end && IsLowSurrogate(Utf16UnitAt(bytes, i, encoding))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (Utf16UnitAt(bytes, i, encoding) - 0xDC00);
            i += 2;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = ReplacementCharacter;
        }
        AppendUtf8(text, code);
    }
    return text;
}

struct MarkedBody
{
    Encoding encoding = Encoding::Utf8;
    bool hasMark = false;
    std::string_view text; // without the mark
};

MarkedBody ReadByteOrderMark(std::string_view body) noexcept
{
    for (const auto& mark : ByteOrderMarks) {
        if (body.starts_with(mark.bytes))
            return {mark.encoding, true, body.substr(mark.bytes.size())};
    }
    return {Encoding::Utf8, false, body};
}

} // namespace

std::string DecodePageText(std::string_view body)
{
    const MarkedBody marked = ReadByteOrderMark(body);
    if (marked.encoding != Encoding::Utf8)
        return WithCrLfLineEnds(Utf8FromUtf16(marked.text, marked.encoding));
    if (IsValidUtf8(marked.text))
        return WithCrLfLineEnds(marked.text);
    // Decoded again from the start; a page that declares UTF-8 gets no other reading.
    if (marked.hasMark)
        throw PageDecodeError(NoMappingMessage);
    return WithCrLfLineEnds(Utf8FromWindows1252(body));
}

} // namespace zelmora
