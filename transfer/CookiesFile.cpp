#include "CookiesFile.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

constexpr std::string_view HttpOnlyPrefix = "#HttpOnly_";
constexpr std::size_t FieldCount = 7;
// A cookies file is small; one far larger is no cookies file.
constexpr std::streamoff LargestFile = std::streamoff{64} << 20;

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

bool IsFlag(std::string_view field)
{
    return field == "TRUE" || field == "FALSE";
}

std::optional<std::int64_t> ExpiryOf(std::string_view field)
{
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), seconds);
    if (error != std::errc() || end != field.data() + field.size() || seconds < 0)
        return std::nullopt;
    return seconds;
}

// A cookie line read; a line that does not parse has no cookie but a problem.
struct CookieLine
{
    std::optional<Cookie> Read;
    std::string Problem;
};

CookieLine Refused(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

CookieLine ReadCookieLine(std::string_view line, bool httpOnly)
{
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != FieldCount)
        return Refused("expected 7 fields separated by tabs, found " +
                       std::to_string(fields.size()));
    if (fields[0].empty())
        return Refused("the domain is empty");
    if (!IsFlag(fields[1]) || !IsFlag(fields[3]))
        return Refused("the second and fourth fields must be TRUE or FALSE");
    const std::optional<std::int64_t> expiry = ExpiryOf(fields[4]);
    if (!expiry)
        return Refused("the fifth field must be an expiry time in seconds");
    if (fields[5].empty())
        return Refused("the cookie has no name");
    return {Cookie{std::string(fields[5]), std::string(fields[6]), std::string(fields[0]),
                   fields[1] == "TRUE", std::string(fields[2]), fields[3] == "TRUE", *expiry,
                   httpOnly},
            {}};
}

} // namespace

std::vector<Cookie> ReadCookiesFile(const std::string& path)
{
    const std::string name = "cookies file \"" + path + "\"";
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        throw CookiesFileError("cannot read the " + name);
    if (file.tellg() > LargestFile)
        throw CookiesFileError("the " + name + " is larger than 64 MiB");
    file.seekg(0);
    std::vector<Cookie> cookies;
    std::size_t number = 0;
    for (std::string text; std::getline(file, text);) {
        ++number;
        std::string_view line(text);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const bool httpOnly = line.starts_with(HttpOnlyPrefix);
        if (httpOnly)
            line.remove_prefix(HttpOnlyPrefix.size());
        else if (line.starts_with('#') || line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        CookieLine read = ReadCookieLine(line, httpOnly);
        if (!read.Read)
            throw CookiesFileError("the " + name + ", line " + std::to_string(number) + ": " +
                                   read.Problem);
        cookies.push_back(std::move(*read.Read));
    }
    if (file.bad())
        throw CookiesFileError("cannot read the " + name);
    return cookies;
}

std::size_t CheckCookiesFile(const std::string& path)
{
    return ReadCookiesFile(path).size();
}

} // namespace zelmora
