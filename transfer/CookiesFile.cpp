#include "CookiesFile.h"

#include <charconv>
#include <fstream>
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

bool IsExpiry(std::string_view field)
{
    long long seconds = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), seconds);
    return error == std::errc() && end == field.data() + field.size() && seconds >= 0;
}

// What is wrong with a cookie line; "" when it parses.
std::string ProblemOf(std::string_view line)
{
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != FieldCount)
        return "expected 7 fields separated by tabs, found " + std::to_string(fields.size());
    if (fields[0].empty())
        return "the domain is empty";
    if (!IsFlag(fields[1]) || !IsFlag(fields[3]))
        return "the second and fourth fields must be TRUE or FALSE";
    if (!IsExpiry(fields[4]))
        return "the fifth field must be an expiry time in seconds";
    if (fields[5].empty())
        return "the cookie has no name";
    return {};
}

} // namespace

std::size_t CheckCookiesFile(const std::string& path)
{
    const std::string name = "cookies file \"" + path + "\"";
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        throw CookiesFileError("cannot read the " + name);
    if (file.tellg() > LargestFile)
        throw CookiesFileError("the " + name + " is larger than 64 MiB");
    file.seekg(0);
    std::size_t cookies = 0;
    std::size_t number = 0;
    for (std::string text; std::getline(file, text);) {
        ++number;
        std::string_view line(text);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(HttpOnlyPrefix))
            line.remove_prefix(HttpOnlyPrefix.size());
        else if (line.starts_with('#') || line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (const std::string problem = ProblemOf(line); !problem.empty())
            throw CookiesFileError("the " + name + ", line " + std::to_string(number) + ": " +
                                   problem);
        ++cookies;
    }
    if (file.bad())
        throw CookiesFileError("cannot read the " + name);
    return cookies;
}

} // namespace zelmora
