/*
 * Writes a signed integer as decimal text in groups of three digits, and finds the separator the
 * user's locale prefers. The two public functions share no state; a caller can pass the result of
 * one to the other.
 */
#include "FormatCount.h"

#include <cwchar>
#include <locale>
#include <stdexcept>

namespace zelmora {
namespace {

// Picks one to four bytes by the size of the code: U+00A0, the no-break space, takes the second
// branch and gives C2 A0.
std::string Utf8Of(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

} // namespace

std::string FormatCount(std::int64_t value, std::string_view thousandsSeparator)
{
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string text = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counting the digits still to come aligns the groups from the right: 1234567 gets a
        // separator at i = 1 (six left) and i = 4 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += thousandsSeparator;
        text += digits[i];
    }
    return text;
}

std::string UserThousandsSeparator()
{
    try {
        const std::locale user("");
        const auto& punct = std::use_facet<std::numpunct<wchar_t>>(user);
        // An empty grouping means the locale does not group digits, so the comma is used.
        if (!punct.grouping().empty())
            return Utf8Of(punct.thousands_sep());
    } catch (const std::runtime_error&) {
        // An unknown locale name in the environment: fall back like the C locale.
    }
    return ",";
}

} // namespace zelmora
