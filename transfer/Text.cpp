/*
 * Folds, escapes, trims and splits text byte by byte, and decodes UTF-8 strictly. Conversion to
 * UTF-16, prefix cutting, validation and single-character decoding share the decoder DecodeAt, so
 * they agree on which bytes are malformed. They take ASCII bytes first, because DecodeAt reports
 * those as malformed too. No state is kept between calls, and a returned string_view points into
 * the caller's text, which must outlive it.
 */
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zelmora {

std::string AsciiLowerCopy(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
    return lower;
}

void AppendPercentEscape(std::string& out, unsigned char byte)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '%';
    // The unsigned byte keeps both indexes within 0 to 15: 0xE9 gives 14 and 9, so "%E9".
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
}

std::string_view Trim(std::string_view text) noexcept
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters at the ends would be trimmed.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string> SplitExtensionList(std::string_view list)
{
    std::vector<std::string> extensions;
    while (!list.empty()) {
        const auto space = list.find(' ');
        const auto token = list.substr(0, space);
        extensions.emplace_back(token);
        // An empty token means the list began with a space, which Trim removes, so each round
        // shortens the list and the loop ends.
        list = Trim(list.substr(token.size()));
    }
    return extensions;
}

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at text[i]; gives the code point and the bytes used, or 0 bytes when
// it is malformed (overlong forms, surrogates and values above U+10FFFF included).
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t i) noexcept
{
    const auto byteAt = [text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byteAt(i);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only begin overlong forms; they fall to the last branch with ASCII,
    // continuation bytes and 0xF5 upwards.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() - i < length)
        return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(byteAt(i + k)))
            return {0, 0};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byteAt(i + k) & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90 80
    // 80 to 0x110000.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

} // namespace

std::u16string Utf16FromUtf8(std::string_view text)
{
    std::u16string units;
    // Enough for any text, since one to three bytes give one unit and four bytes give two.
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            units += static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        const auto [code, length] = DecodeAt(text, i);
        if (length == 0) {
            units += Replacement;
            // Only one byte is skipped, so a sequence cut after E2 82 gives two replacements.
            ++i;
        } else if (code < 0x10000) {
            units += static_cast<char16_t>(code);
            i += length;
        } else {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200: the pair D83D DE00.
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            i += length;
        }
    }
    return units;
}

std::string_view Utf16Prefix(std::string_view text, std::size_t maxUnits) noexcept
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        std::size_t width = 1;
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            const auto [code, used] = DecodeAt(text, i);
            if (used != 0) {
                length = used;
                width = code < 0x10000 ? 1 : 2;
            }
        }
        // A surrogate pair is not split: with maxUnits 2, "a" followed by U+1F600 gives just "a".
        if (units + width > maxUnits)
            break;
        units += width;
        i += length;
    }
    return text.substr(0, i);
}

std::size_t AsciiPrefixLength(std::string_view text) noexcept
{
    // Eight bytes at a time while no high bit is set.
    constexpr std::uint64_t HighBits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; text.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        // memcpy allows any alignment, and the mask is the same in each byte, so byte order does
        // not matter.
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & HighBits) != 0)
            break;
    }
    // Finds the exact end inside the word that stopped the loop, or in a tail shorter than eight
    // bytes.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

bool IsValidUtf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (true) {
        i += AsciiPrefixLength(text.substr(i));
        if (i == text.size())
            return true;
        const std::size_t length = DecodeAt(text, i).second;
        if (length == 0)
            return false;
        i += length;
    }
}

Utf8Char DecodeUtf8At(std::string_view text, std::size_t i) noexcept
{
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80)
        return {byte, 1};
    const auto [code, length] = DecodeAt(text, i);
    return {code, length};
}

} // namespace zelmora
