#include "StagedImageFile.h"

#include "FileErrors.h"
#include "FilesBeingWritten.h"
#include "HttpFetcher.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr std::string_view TemporaryName = ".zelmora-XXXXXX.part";
constexpr std::string_view TemporaryPrefix = ".zelmora-";
constexpr std::string_view TemporarySuffix = ".part";
constexpr int TemporarySuffixLength = static_cast<int>(TemporarySuffix.size());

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

// Locked while it is written, so RemoveLeftOvers knows it for a live one. A remover that took
// the name away between its creation and the lock is noticed, and another name taken.
int CreateTemporaryFile(std::string& path)
{
    const std::string pattern = path;
    for (;;) {
        path = pattern;
        const int fd = ::mkostemps(path.data(), TemporarySuffixLength, O_CLOEXEC);
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd < 0)
            return fd;
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            // The file keeps the mode one written directly gets, not the private one of a
            // temporary.
            ::fchmod(fd, 0666 & ~CreationMask());
            return fd;
        }
        ::close(fd);
    }
}

// An unnamed file in the folder, with the mode one written directly gets; -1 with errno set.
int CreateUnnamedFile(const std::string& folder)
{
    for (;;) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// The errors of a file system (or kernel) that has no unnamed files.
bool MeansNoUnnamedFiles(int error) noexcept
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The checks and the naming reach an unnamed file through its descriptor's path.
bool DescriptorPathsWork()
{
    static const bool work = ::access("/proc/self/fd", X_OK) == 0;
    return work;
}

// Gives the unnamed file a name; fails with EEXIST when the name is taken, replacing nothing.
int LinkUnnamed(const std::string& descriptorPath, const std::string& to)
{
    if (::linkat(AT_FDCWD, descriptorPath.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

bool IsLeftOverName(std::string_view name) noexcept
{
    return name.starts_with(TemporaryPrefix) && name.ends_with(TemporarySuffix) &&
           name.size() == TemporaryName.size();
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

// 0, or the errno of a close that failed.
int CloseReporting(int fd)
{
    return ::close(fd) == 0 ? 0 : errno;
}

// Links the file under its save marker before it takes its name. A marker left by a crash names
// another file; a file system without links keeps none, and the image is then asked for again
// after a crash.
void LinkSaveMarker(const std::string& temporaryPath, const std::string& saveMarker)
{
    if (LinkUnnamed(temporaryPath, saveMarker) == EEXIST) {
        ::unlink(saveMarker.c_str());
        LinkUnnamed(temporaryPath, saveMarker);
    }
}

// A file whose close failed after it took its name gives the name up again.
void RemoveNames(const std::string& committed, const std::string& saveMarker)
{
    ::unlink(committed.c_str());
    if (!saveMarker.empty())
        ::unlink(saveMarker.c_str());
}

} // namespace

StagedImageFile::StagedImageFile(std::string wanted, HeldContent content, Kind kind)
    : m_wanted(std::move(wanted)), m_content(std::move(content))
{
    const std::string folder = FolderOf(m_wanted);
    if (kind == Kind::UnnamedWhereSupported && DescriptorPathsWork()) {
        m_fd = CreateUnnamedFile(folder);
        if (m_fd >= 0) {
            m_unnamed = true;
            m_temporaryPath = DescriptorPath(m_fd);
            return;
        }
        if (!MeansNoUnnamedFiles(errno))
            throw CannotCreateFile(UniqueFileName(m_wanted), errno);
    }
    CreateHidden();
}

void StagedImageFile::CreateHidden()
{
    m_temporaryPath = JoinPath(FolderOf(m_wanted), TemporaryName);
    m_fd = FilesBeingWritten::OfProcess().Create(m_temporaryPath, [this](std::string& path) {
        const int fd = CreateTemporaryFile(path);
        if (fd < 0)
            throw CannotCreateFile(UniqueFileName(m_wanted), errno);
        return fd;
    });
}

void StagedImageFile::ThrowIfNameIsAFolder(const std::string& wanted)
{
    // Creating a file over a folder fails with EEXIST, as a commit or a direct download would.
    if (const std::string name = UniqueFileName(wanted); IsDirectory(name))
        throw CannotCreateFile(name, EEXIST);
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
    else
        m_writeError = error;
    return error;
}

int StagedImageFile::Restart()
{
    m_content.Clear();
    m_written = 0;
    if (const int error = EmptyFile(m_fd); error != 0)
        m_writeError = error;
    return m_writeError;
}

ImageSettlement StagedImageFile::Commit(bool keep, std::int32_t minimumSize, const FileCheck& check,
                                        const std::string& saveMarker)
{
    // The file is ours alone: what was written is its size. A file the checks refuse never takes
    // a name, as with one transfer at a time it would have given it up at once. The checks may
    // read the file, so they run before the list is locked.
    const auto held = m_content.Whole();
    ImageSettlement settlement;
    settlement.Fate = !keep                                                ? ImageFate::Failed
                      : m_written < static_cast<std::int64_t>(minimumSize) ? ImageFate::TooSmall
                                                                           : ImageFate::Saved;
    if (settlement.Fate == ImageFate::TooSmall)
        settlement.Bytes = m_written;
    if (settlement.Fate == ImageFate::Saved && held && m_writeError == 0)
        m_writeError = WriteAll(m_fd, *held);
    // The disk refused what arrived: the job ends here, as where the file cannot be created.
    if (m_writeError != 0) {
        Discard();
        throw CannotWriteFile(UniqueFileName(m_wanted), m_writeError);
    }
    if (settlement.Fate == ImageFate::Saved && check)
        settlement.Fate = check(m_temporaryPath, held);
    const bool wanted = settlement.Fate == ImageFate::Saved;
    std::string committed;
    int moveError = 0;
    int closeError = 0;
    if (m_unnamed) {
        // A process that is ending names nothing more.
        if (wanted)
            FilesBeingWritten::OfProcess().NameUnlessEnding(
                [&] { moveError = TakeName(committed, saveMarker); });
        closeError = CloseReporting(m_fd);
        m_fd = -1;
        if (moveError == 0 && !committed.empty() && closeError != 0)
            RemoveNames(committed, saveMarker);
    } else {
        FilesBeingWritten::OfProcess().Finish(m_temporaryPath, [&](bool listed) {
            closeError = CloseReporting(m_fd);
            m_fd = -1;
            if (!listed)
                return;
            if (wanted && closeError == 0 && (moveError = TakeName(committed, saveMarker)) == 0)
                return;
            ::unlink(m_temporaryPath.c_str());
        });
    }
    if (moveError != 0)
        throw CannotCreateFile(committed, moveError);
    // Some file systems tell of a full disk only when the file is closed.
    if (wanted && closeError != 0)
        throw CannotWriteFile(UniqueFileName(m_wanted), closeError);
    if (wanted && committed.empty())
        settlement.Fate = ImageFate::NotDownloaded;
    settlement.File = std::move(committed);
    return settlement;
}

int StagedImageFile::TakeName(std::string& committed, const std::string& saveMarker)
{
    if (!saveMarker.empty())
        LinkSaveMarker(m_temporaryPath, saveMarker);
    for (;;) {
        committed = UniqueFileName(m_wanted);
        const int error = m_unnamed ? LinkUnnamed(m_temporaryPath, committed)
                                    : MoveWithoutReplacing(m_temporaryPath, committed);
        // A folder of that name would come back as the next free name every time.
        if (error != EEXIST || IsDirectory(committed)) {
            if (error != 0 && !saveMarker.empty())
                ::unlink(saveMarker.c_str());
            return error;
        }
    }
}

void StagedImageFile::Discard() noexcept
{
    if (m_fd < 0)
        return;
    if (m_unnamed) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    FilesBeingWritten::OfProcess().Finish(m_temporaryPath, [this](bool listed) {
        ::close(m_fd);
        if (listed)
            ::unlink(m_temporaryPath.c_str());
    });
    m_fd = -1;
}

void StagedImageFile::RemoveLeftOvers(const std::string& folder) noexcept
{
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsLeftOverName(entry->d_name))
            continue;
        const int fd = ::openat(::dirfd(listing), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        struct stat named
        {
        };
        // A live one is locked by its writer; the name must still be the file that was locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            S_ISREG(opened.st_mode) &&
            ::fstatat(::dirfd(listing), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

} // namespace zelmora
