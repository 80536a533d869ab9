/*
 * Builds the contents of the two list files in memory and writes a file in one replacing step.
 * Each failure to write goes through ThrowCannotCreate, which takes an errno value and words the
 * message.
 */
#include "ListExport.h"

#include "WholeFile.h"
#include "Windows1252.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zelmora {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// The lines are added behind text, which lets the URL list start with its byte-order mark. An
// empty list gives text unchanged.
std::string JoinLines(const std::vector<std::string>& entries, std::string text)
{
    for (const std::string& entry : entries) {
        text += entry;
        text += LineEnd;
    }
    return text;
}

std::string FullPathOf(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // Serves the error message only, so a path that cannot be made absolute is shown as given.
    return error ? path : full.string();
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error)
{
    throw FileCreateError("Cannot create file \"" + FullPathOf(path) + "\". " +
                          std::strerror(error));
}

} // namespace

std::string UrlListFileContent(const std::vector<std::string>& urls)
{
    return JoinLines(urls, std::string(Utf8ByteOrderMark));
}

std::string ImageListFileContent(const std::vector<std::string>& images)
{
    return Windows1252FromUtf8(JoinLines(images, {}));
}

void WriteFileAtomically(const std::string& path, std::string_view content)
{
    if (path.empty())
        ThrowCannotCreate(path, ENOENT);
    // System calls end a path at its first NUL, so such a name would reach a different file.
    if (path.find('\0') != std::string::npos)
        ThrowCannotCreate(path, EINVAL);
    // Zero means the file was replaced; another value is the system's error number.
    if (const int error = ReplaceFileAtomically(path, content))
        ThrowCannotCreate(path, error);
}

} // namespace zelmora
