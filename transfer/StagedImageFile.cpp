#include "StagedImageFile.h"

#include "FilesBeingWritten.h"
#include "HttpFetcher.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr std::string_view TemporaryName = ".zelmora-XXXXXX.part";
constexpr int TemporarySuffixLength = 5;

TransferError CannotCreate(const std::string& path, int error)
{
    return TransferError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

// The process's file creation mask, read without setting it: another thread may be creating a
// file meanwhile. Read once; the program never changes it.
mode_t CreationMask()
{
    static const mode_t mask = [] {
        std::FILE* const status = std::fopen("/proc/self/status", "re");
        unsigned value = 022;
        if (status != nullptr) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::sscanf(line, "Umask: %o", &value) == 1)
                    break;
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(value);
    }();
    return mask;
}

int CreateTemporaryFile(std::string& path)
{
    for (;;) {
        const int fd = ::mkostemps(path.data(), TemporarySuffixLength, O_CLOEXEC);
        if (fd < 0 && errno == EINTR)
            continue;
        // The file keeps the mode one written directly gets, not the private one of a temporary.
        if (fd >= 0)
            ::fchmod(fd, 0666 & ~CreationMask());
        return fd;
    }
}

// Where renaming without replacing is not supported: a new empty file takes the name first, as
// a sequential download would, and the finished file replaces that one, which is ours.
int MoveByPlaceholder(const std::string& from, const std::string& to)
{
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    ::unlink(to.c_str());
    return error;
}

// 0, or the errno of the failed move; EEXIST when the name was taken meanwhile.
int MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS)
        return MoveByPlaceholder(from, to);
    return error;
}

} // namespace

StagedImageFile::StagedImageFile(std::string wanted, HeldContent content)
    : m_wanted(std::move(wanted)), m_temporaryPath(JoinPath(FolderOf(m_wanted), TemporaryName)),
      m_content(std::move(content))
{
    m_fd = FilesBeingWritten::OfProcess().Create(m_temporaryPath, [this](std::string& path) {
        const int fd = CreateTemporaryFile(path);
        if (fd < 0)
            throw CannotCreate(UniqueFileName(m_wanted), errno);
        return fd;
    });
}

void StagedImageFile::ThrowIfNameIsAFolder(const std::string& wanted)
{
    // Creating a file over a folder fails with EEXIST, as a commit or a direct download would.
    if (const std::string name = UniqueFileName(wanted); IsDirectory(name))
        throw CannotCreate(name, EEXIST);
}

StagedImageFile::~StagedImageFile()
{
    Discard();
}

int StagedImageFile::Write(std::string_view data)
{
    const bool heldSoFar = m_content.Whole().has_value();
    int error = 0;
    if (!m_content.Append(data)) {
        // Too large to hold: what was held goes first, and the rest straight to the file.
        if (heldSoFar)
            error = WriteAll(m_fd, m_content.Held());
        if (error == 0)
            error = WriteAll(m_fd, data);
    }
    if (error == 0)
        m_written += static_cast<std::int64_t>(data.size());
    return error;
}

std::string StagedImageFile::Commit(bool keep, std::int32_t minimumSize, const FileCheck& check)
{
    // The file is ours alone: what was written is its size. A file the checks refuse never takes
    // a name, as with one transfer at a time it would have given it up at once. The checks may
    // read the file, so they run before the list is locked.
    const auto held = m_content.Whole();
    const bool wanted = keep && m_written >= static_cast<std::int64_t>(minimumSize) &&
                        (!held || WriteAll(m_fd, *held) == 0) &&
                        (!check || check(m_temporaryPath, held));
    std::string committed;
    int moveError = 0;
    FilesBeingWritten::OfProcess().Finish(m_temporaryPath, [&](bool listed) {
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!listed)
            return;
        if (wanted && closed) {
            for (;;) {
                committed = UniqueFileName(m_wanted);
                moveError = MoveWithoutReplacing(m_temporaryPath, committed);
                // A folder of that name would come back as the next free name every time.
                if (moveError != EEXIST || IsDirectory(committed))
                    break;
            }
            if (moveError == 0)
                return;
        }
        ::unlink(m_temporaryPath.c_str());
    });
    if (moveError != 0)
        throw CannotCreate(committed, moveError);
    return committed;
}

void StagedImageFile::Discard() noexcept
{
    if (m_fd < 0)
        return;
    FilesBeingWritten::OfProcess().Finish(m_temporaryPath, [this](bool listed) {
        ::close(m_fd);
        if (listed)
            ::unlink(m_temporaryPath.c_str());
    });
    m_fd = -1;
}

} // namespace zelmora
