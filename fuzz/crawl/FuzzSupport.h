// Small helpers shared by the crawl fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zelmora::fuzz {

// The input as text, split at its first line feed: the first line and everything after it (empty
// when there is no line feed).
inline std::pair<std::string_view, std::string_view> SplitFirstLine(const std::uint8_t* data,
                                                                    std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) {
        return {input, {}};
    }
    return {input.substr(0, newline), input.substr(newline + 1)};
}

inline bool IsAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Text with the bytes outside printable ASCII written as \xNN, for failure reports.
inline std::string Printable(std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0f];
        }
    }
    return out;
}

using Named = std::pair<std::string_view, std::string_view>;

// Reports a broken rule with the values that show it and aborts, which libFuzzer records as a
// crash with its input.
[[noreturn]] inline void Fail(std::string_view rule, std::initializer_list<Named> values)
{
    std::string report = "\n*** " + std::string(rule) + "\n";
    for (const auto& [name, value] : values) {
        report += "    " + std::string(name) + ": \"" + Printable(value) + "\"\n";
    }
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

inline void Require(bool holds, std::string_view rule, std::initializer_list<Named> values)
{
    if (!holds) {
        Fail(rule, values);
    }
}

} // namespace zelmora::fuzz
