// Text helpers shared by the engine. Text is UTF-8; only ASCII is searched and folded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

constexpr char AsciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// text begins with prefix when ASCII letters are compared without their case.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

// The texts are equal when ASCII letters are compared without their case.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// text ends with ending when ASCII letters are compared without their case.
constexpr bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) noexcept
{
    return text.size() >= ending.size() &&
           EqualsIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

// Lower-cases the ASCII letters only, so positions stay the same.
std::string AsciiLowerCopy(std::string_view text);

// RFC 3986's unreserved characters: ASCII letters, digits and "-._~".
constexpr bool IsUrlUnreserved(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The value of a hex digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = AsciiLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Appends the byte as "%XX", with upper-case digits.
void AppendPercentEscape(std::string& out, unsigned char byte);

// Removes the characters with codes 0 to 32 at both ends.
std::string_view Trim(std::string_view text) noexcept;

// Reads a text of extensions separated by spaces: the part up to the first space (or all of it),
// then the rest trimmed, until nothing is left. A text that begins with a space therefore yields
// an empty first extension; runs of spaces further on yield none.
std::vector<std::string> SplitExtensionList(std::string_view list);

constexpr bool IsAscii(std::string_view text) noexcept
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// UTF-16 code units of a UTF-8 text, the units in which the program counts characters. A byte
// that does not belong to a valid UTF-8 sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// The longest start of a UTF-8 text that has at most maxUnits UTF-16 code units and ends on a
// character boundary. A byte outside a valid sequence counts as one unit, as in Utf16FromUtf8.
std::string_view Utf16Prefix(std::string_view text, std::size_t maxUnits) noexcept;

// Number of ASCII bytes at the start of a text.
std::size_t AsciiPrefixLength(std::string_view text) noexcept;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence, no
// stray continuation byte. NUL is a valid character.
bool IsValidUtf8(std::string_view text) noexcept;

struct Utf8Char
{
    char32_t code = 0;
    std::size_t length = 0; // 0: the bytes at that position are no valid sequence
};

// The character that starts at text[i], read as strictly as IsValidUtf8 does; i < text.size().
Utf8Char DecodeUtf8At(std::string_view text, std::size_t i) noexcept;

// Writes the UTF-8 form of a code point up to U+10FFFF to out (room for 4 bytes) and gives the
// number of bytes written. Surrogates are written like any other code point.
constexpr std::size_t EncodeUtf8(char32_t code, char* out) noexcept
{
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (code < 0x80) {
        out[0] = byte(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = byte(0xC0 | (code >> 6));
        out[1] = byte(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = byte(0xE0 | (code >> 12));
        out[1] = byte(0x80 | ((code >> 6) & 0x3F));
        out[2] = byte(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (code >> 18));
    out[1] = byte(0x80 | ((code >> 12) & 0x3F));
    out[2] = byte(0x80 | ((code >> 6) & 0x3F));
    out[3] = byte(0x80 | (code & 0x3F));
    return 4;
}

inline void AppendUtf8(std::string& text, char32_t code)
{
    char bytes[4] = {};
    text.append(bytes, EncodeUtf8(code, bytes));
}

} // namespace zelmora
