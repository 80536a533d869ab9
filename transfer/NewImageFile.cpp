#include "NewImageFile.h"

#include "FileErrors.h"
#include "FilesBeingWritten.h"
#include "HttpFetcher.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

// Creates path as a new, empty file; when another writer took the name first, the next free
// name made from wanted is taken and path says which.
int CreateFreshFile(std::string& path, const std::string& wanted)
{
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error == EINTR)
            continue;
        // A folder of that name would come back as the next free name every time.
        if (error != EEXIST || IsDirectory(path))
            throw CannotCreateFile(path, error);
        path = UniqueFileName(wanted);
    }
}

} // namespace

NewImageFile::NewImageFile(const ImageFileChoice& choice, std::size_t contentHeldInMemory)
    : m_path(choice.Chosen), m_content(contentHeldInMemory)
{
    m_fd = FilesBeingWritten::OfProcess().Create(
        m_path, [&choice](std::string& path) { return CreateFreshFile(path, choice.Wanted); });
}

NewImageFile::~NewImageFile()
{
    if (m_fd >= 0)
        Finish(false, 0);
}

int NewImageFile::Write(std::string_view data)
{
    const int error = WriteAll(m_fd, data);
    if (error == 0)
        m_content.Append(data);
    return error;
}

int NewImageFile::Restart()
{
    m_content.Clear();
    return EmptyFile(m_fd);
}

int NewImageFile::Finish(bool keep, std::int32_t minimumSize, const FileCheck& check)
{
    int closeError = 0;
    m_fate = ImageFate::Failed;
    FilesBeingWritten::OfProcess().Finish(m_path, [&](bool listed) {
        closeError = ::close(m_fd) == 0 ? 0 : errno;
        if (!listed) {
            m_fate = ImageFate::NotDownloaded;
            return;
        }
        if (!keep || closeError != 0) {
            ::unlink(m_path.c_str());
            return;
        }
        // One look at the size decides both the size rule and whether the file stays.
        const std::int64_t size = FileSizeOf(m_path);
        if (size < 0)
            return;
        m_fate =
            size >= static_cast<std::int64_t>(minimumSize) ? ImageFate::Saved : ImageFate::TooSmall;
        if (m_fate != ImageFate::Saved) {
            m_refusedSize = size;
            ::unlink(m_path.c_str());
        }
    });
    m_fd = -1;
    // The checks may read the whole file and take a while: not while the list is locked.
    if (m_fate == ImageFate::Saved && check) {
        m_fate = check(m_path, m_content.Whole());
        if (m_fate != ImageFate::Saved)
            ::unlink(m_path.c_str());
    }
    return closeError;
}

} // namespace zelmora
