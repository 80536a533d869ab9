#include "Windows1252.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zelmora {
namespace {

// Characters of the bytes 80 to 9F. The five bytes the code page leaves undefined stand for the
// control characters of the same code, as the Windows converter has it.
constexpr std::array<char32_t, 32> HighControlBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

constexpr char32_t CharacterOf(std::size_t byte) noexcept
{
    return (byte >= 0x80 && byte <= 0x9F) ? HighControlBlock[byte - 0x80]
                                          : static_cast<char32_t>(byte);
}

constexpr char Unrepresentable = '?';

struct Utf8Form
{
    std::array<char, 4> bytes{};
    std::size_t length = 0;
};

constexpr std::array<Utf8Form, 256> MakeUtf8Forms() noexcept
{
    std::array<Utf8Form, 256> forms{};
    for (std::size_t byte = 0; byte < forms.size(); ++byte)
        forms[byte].length = EncodeUtf8(CharacterOf(byte), forms[byte].bytes.data());
    return forms;
}

constexpr auto Utf8Forms = MakeUtf8Forms();

struct CodeByte
{
    char32_t code = 0;
    unsigned char byte = 0;
};

constexpr std::size_t WideCharacterCount = [] {
    std::size_t count = 0;
    for (const char32_t code : HighControlBlock)
        count += code > 0xFF ? 1 : 0;
    return count;
}();

// The characters above U+00FF that have a byte, sorted by code for a binary search.
constexpr std::array<CodeByte, WideCharacterCount> MakeWideCharacters() noexcept
{
    std::array<CodeByte, WideCharacterCount> table{};
    std::size_t next = 0;
    for (std::size_t byte = 0x80; byte <= 0x9F; ++byte) {
        if (CharacterOf(byte) > 0xFF)
            table[next++] = {CharacterOf(byte), static_cast<unsigned char>(byte)};
    }
    std::sort(table.begin(), table.end(),
              [](const CodeByte& a, const CodeByte& b) { return a.code < b.code; });
    return table;
}

constexpr auto WideCharacters = MakeWideCharacters();

char ByteOf(char32_t code) noexcept
{
    if (code <= 0xFF) {
        // Of 80-9F only the undefined bytes map to themselves; the rest stand for other characters.
        const bool hasByte = code < 0x80 || code >= 0xA0 || CharacterOf(code) == code;
        return hasByte ? static_cast<char>(code) : Unrepresentable;
    }
    const auto* found = std::lower_bound(
        WideCharacters.begin(), WideCharacters.end(), code,
        [](const CodeByte& entry, char32_t wanted) { return entry.code < wanted; });
    if (found == WideCharacters.end() || found->code != code)
        return Unrepresentable;
    return static_cast<char>(found->byte);
}

} // namespace

std::string Utf8FromWindows1252(std::string_view bytes)
{
    std::string text;
    // Exact for ASCII; text with many high bytes grows once or twice.
    text.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t ascii = AsciiPrefixLength(bytes.substr(i));
        text.append(bytes.substr(i, ascii));
        i += ascii;
        for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i) {
            const Utf8Form& form = Utf8Forms[static_cast<unsigned char>(bytes[i])];
            text.append(form.bytes.data(), form.length);
        }
    }
    return text;
}

std::string Windows1252FromUtf8(std::string_view text)
{
    std::string bytes;
    // Every character takes at least one byte of UTF-8, so the result is never longer.
    bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t ascii = AsciiPrefixLength(text.substr(i));
        bytes.append(text.substr(i, ascii));
        i += ascii;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
            const Utf8Char character = DecodeUtf8At(text, i);
            if (character.length == 0) {
                bytes += Unrepresentable; // one per byte outside a valid sequence
                ++i;
            } else {
                bytes += ByteOf(character.code);
                i += character.length;
            }
        }
    }
    return bytes;
}

} // namespace zelmora
