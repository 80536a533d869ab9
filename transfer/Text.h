// Text helpers shared by the engine. Text is UTF-8; only ASCII is searched and folded.
#pragma once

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

// Lower-cases the ASCII letters only, so positions stay the same.
std::string AsciiLowerCopy(std::string_view text);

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

} // namespace zelmora
