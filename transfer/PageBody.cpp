#include "PageBody.h"

#include "HttpFetcher.h"
#include "PageText.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zelmora {
namespace {

// Where a page too large to keep in memory waits: a file without a name, gone with its
// descriptor; a named one removed at once where the file system has no unnamed files.
int CreateUnnamedTemporaryFile()
{
    std::error_code error;
    const std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error)
        return -1;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = folder + "/.zelmora-page-XXXXXX";
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(path.c_str());
    return named;
}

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

} // namespace

PageBody::~PageBody()
{
    if (m_spillFd >= 0)
        ::close(m_spillFd);
}

bool PageBody::Take(std::string_view piece)
{
    const auto room = MaxPageBytes - m_size;
    const bool capped = piece.size() > room;
    if (capped)
        piece = piece.substr(0, room);
    if (m_spillFd >= 0) {
        if (WriteAll(m_spillFd, piece) != 0) {
            m_spillFailed = true;
            return false;
        }
    } else {
        m_bytes.append(piece);
    }
    m_size += piece.size();
    m_capped = capped;
    return !capped;
}

bool PageBody::Restart()
{
    m_bytes.clear();
    m_size = 0;
    m_capped = false;
    m_spillFailed = false;
    return m_spillFd < 0 || EmptyFile(m_spillFd) == 0;
}

bool PageBody::SpillToFile()
{
    if (m_spillFd >= 0)
        return true;
    const int fd = CreateUnnamedTemporaryFile();
    if (fd < 0)
        return false;
    if (WriteAll(fd, m_bytes) != 0) {
        ::close(fd);
        return false;
    }
    m_spillFd = fd;
    std::string().swap(m_bytes);
    return true;
}

bool PageBody::ReadBack()
{
    if (m_spillFd < 0)
        return true;
    std::string bytes(m_size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto got =
            ::pread(m_spillFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    ::close(m_spillFd);
    m_spillFd = -1;
    m_bytes = std::move(bytes);
    return true;
}

FetchedPage PageBody::ToPage(const TransferOutcome& outcome)
{
    if (!outcome.Refusal.empty())
        throw TransferError(outcome.Refusal);
    if (m_spillFailed || !ReadBack())
        throw TransferError("Cannot keep the page in a temporary file");
    if (m_capped && !StartsWithUtf16Mark(m_bytes))
        DropPartialUtf8Character(m_bytes);
    FetchedPage page;
    page.Text = DecodePageText(m_bytes);
    // A page cut at the size cap was abandoned on purpose: what arrived is the page.
    if (!outcome.Completed && !m_capped)
        page.Failure = outcome.Failure.empty() ? "Transfer failed" : outcome.Failure;
    else if (outcome.Status >= 400)
        page.Failure = "HTTP " + std::to_string(outcome.Status);
    return page;
}

} // namespace zelmora
