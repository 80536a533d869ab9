#include "WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace zelmora {
namespace {

// Another writer may hold any one name, so a few fresh names are tried before giving up.
constexpr int TemporaryNameAttempts = 100;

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
int FillAndClose(int fd, std::string_view content, const FileSync& sync)
{
    int error = WriteAll(fd, content);
    if (error == 0)
        error = sync(fd);
    // A close that reports a failure may have lost data that write accepted.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

// The rename is only durable once the folder's entry is on disk; a folder that cannot be synced
// still holds the complete file.
void SyncFolderOf(const std::string& path, const FileSync& sync)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    sync(fd);
    ::close(fd);
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    std::string content;
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

int WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const auto written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int EmptyFile(int fd)
{
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    return 0;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int ReplaceFileAtomically(const std::string& path, std::string_view content, const FileSync& sync)
{
    const FileSync syncToDisk = sync ? sync : FileSync(SyncNoInterrupt);
    std::string temporaryPath;
    const int fd = CreateTemporaryFile(path, temporaryPath);
    if (fd < 0)
        return errno;
    int error = FillAndClose(fd, content, syncToDisk);
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporaryPath.c_str());
        return error;
    }
    SyncFolderOf(path, syncToDisk);
    return 0;
}

} // namespace zelmora
