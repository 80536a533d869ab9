/*
 * Puts a start URL and a download folder into the form a job can use. Folder problems are not
 * thrown as file system errors: a path that cannot be examined or created counts as no folder,
 * which leads to the default one.
 */
#include "JobInput.h"

#include "Text.h"

#include <filesystem>

namespace zelmora {
namespace {

constexpr std::string_view Http = "http://";
constexpr std::string_view Https = "https://";

// A name with a NUL inside would reach the system cut short, so it names no folder.
bool HasNul(const std::string& path) noexcept
{
    return path.find('\0') != std::string::npos;
}

bool IsFolder(const std::string& path)
{
    if (HasNul(path))
        return false;
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

} // namespace

std::string CleanUpStartUrlScheme(std::string_view text)
{
    std::string cleaned(text);
    if (StartsWithIgnoringCase(cleaned, Http))
        cleaned.replace(0, Http.size(), Http);
    else if (StartsWithIgnoringCase(cleaned, Https))
        cleaned.replace(0, Https.size(), Https);
    if (!cleaned.starts_with("http"))
        cleaned.insert(0, Http);
    return cleaned;
}

std::string DefaultDownloadFolder(std::string_view desktopFolder)
{
    const std::string base = std::string(desktopFolder) + "/Zelmora";
    std::string candidate = base;
    // The first candidate has no number, so counting starts at 2.
    for (unsigned long long number = 2; IsFolder(candidate); ++number)
        candidate = base + std::to_string(number);
    return candidate;
}

std::string PrepareDownloadFolder(std::string_view folder, std::string_view desktopFolder)
{
    const std::string wanted(folder);
    if (!IsFolder(wanted) && !HasNul(wanted)) {
        std::error_code ignored;
        std::filesystem::create_directories(wanted, ignored);
    }
    // Looks again instead of trusting the error code, so what counts is whether the folder exists
    // now.
    return IsFolder(wanted) ? wanted : DefaultDownloadFolder(desktopFolder);
}

} // namespace zelmora
