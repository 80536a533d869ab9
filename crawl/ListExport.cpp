#include "ListExport.h"

#include "WholeFile.h"
#include "Windows1252.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Another writer may hold any one name, so a few fresh names are tried before giving up.
constexpr int TemporaryNameAttempts = 100;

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
    return error ? path : full.string();
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error)
{
    throw FileCreateError("Cannot create file \"" + FullPathOf(path) + "\". " +
                          std::strerror(error));
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside the target; it does not grow with the target's name, so a target whose
// name is near the length limit still gets one.
std::string TemporaryPathBeside(const std::string& path)
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::string folder = FolderOf(path);
    return (folder == "/" ? "" : folder) + "/.zelmora-" + std::to_string(::getpid()) + "-" +
           std::to_string(generator()) + ".tmp";
}

// The new temporary file and its descriptor; errno tells why when the descriptor is -1.
int CreateTemporaryFile(const std::string& path, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        temporaryPath = TemporaryPathBeside(path);
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR))
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int SyncNoInterrupt(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Gives 0, or the errno of the step that failed; the descriptor is closed either way.
int FillAndClose(int fd, std::string_view content)
{
    int error = WriteAll(fd, content);
    if (error == 0)
        error = SyncNoInterrupt(fd);
    // A close that reports a failure may have lost data that write accepted.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

// The rename is only durable once the folder's entry is on disk; a folder that cannot be synced
// still holds the complete file.
void SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    SyncNoInterrupt(fd);
    ::close(fd);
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
    if (path.find('\0') != std::string::npos)
        ThrowCannotCreate(path, EINVAL);
    std::string temporaryPath;
    const int fd = CreateTemporaryFile(path, temporaryPath);
    if (fd < 0)
        ThrowCannotCreate(path, errno);
    int error = FillAndClose(fd, content);
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporaryPath.c_str());
        ThrowCannotCreate(path, error);
    }
    SyncFolderOf(path);
}

} // namespace zelmora
