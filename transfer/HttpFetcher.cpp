#include "HttpFetcher.h"

#include "CurlRequest.h"
#include "ImageFiles.h"
#include "PageText.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

constexpr std::chrono::seconds PageIdleLimit{60};
constexpr std::chrono::seconds DefaultImageIdleLimit{30};
constexpr const char* PageUserAgent = "Mozilla/4.0";

bool StartsWithUtf16Mark(std::string_view body) noexcept
{
    return body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
}

// A page cut at the size cap may end inside a UTF-8 character; without the partial character
// the rest still decodes as UTF-8 instead of falling back to the 8-bit code page.
void DropPartialUtf8Character(std::string& body)
{
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < body.size() &&
           (static_cast<unsigned char>(body[body.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == body.size())
        return;
    const auto lead = static_cast<unsigned char>(body[body.size() - 1 - continuation]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (expected > continuation + 1)
        body.resize(body.size() - 1 - continuation);
}

class NewImageFile
{
public:
    explicit NewImageFile(std::string path) : m_path(std::move(path)), m_fd(-1)
    {
        const std::string wanted = m_path;
        m_fd = CreateNewImageFile(m_path, wanted);
    }
    ~NewImageFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
        }
    }
    NewImageFile(const NewImageFile&) = delete;
    NewImageFile& operator=(const NewImageFile&) = delete;

    bool Write(std::string_view data) { return WriteAll(m_fd, data) == 0; }

    // Closes the file and keeps it only when the transfer succeeded and it is large enough.
    void Finish(bool succeeded, std::int32_t minimumSize)
    {
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!succeeded || !closed)
            ::unlink(m_path.c_str());
        else
            DeleteIfTooSmall(m_path, minimumSize);
    }

private:
    std::string m_path;
    int m_fd;
};

} // namespace

std::chrono::seconds ImageIdleLimit(std::int32_t connectionTimeoutMs)
{
    if (connectionTimeoutMs <= 0)
        return DefaultImageIdleLimit;
    return std::chrono::seconds{(std::int64_t{connectionTimeoutMs} + 999) / 1000};
}

std::string FetchPage(std::string_view url)
{
    std::string body;
    bool capped = false;
    const CurlRequest::BodySink keepInMemory = [&](std::string_view piece) {
        const auto room = MaxPageBytes - body.size();
        if (piece.size() > room) {
            body.append(piece.substr(0, room));
            capped = true;
            return false;
        }
        body.append(piece);
        return true;
    };

    CurlRequest request(PageUserAgent, PageIdleLimit);
    const auto outcome = request.Get(url, keepInMemory);
    if (!outcome.Refusal.empty())
        throw TransferError(outcome.Refusal);
    if (capped && !StartsWithUtf16Mark(body))
        DropPartialUtf8Character(body);
    return DecodePageText(body);
}

void DownloadImage(std::string_view url, const ImageDownloadSettings& settings)
{
    NewImageFile file(ImageFilePath(url, settings.DownloadFolder, settings.ImageExtensions));
    bool succeeded = false;
    try {
        CurlRequest request(settings.UserAgent, ImageIdleLimit(settings.ConnectionTimeoutMs));
        const auto outcome =
            request.Get(url, [&file](std::string_view piece) { return file.Write(piece); });
        succeeded = outcome.Completed && outcome.Status == 200;
    } catch (const TransferError&) {
        // A client that cannot be set up is a failed download like any other.
    }
    file.Finish(succeeded, settings.MinimumFileSize);
}

int CreateNewImageFile(std::string& path, const std::string& wanted)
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
            throw TransferError("Cannot create file \"" + path + "\". " + std::strerror(error));
        path = UniqueFileName(wanted);
    }
}

} // namespace zelmora
