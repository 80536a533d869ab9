/*
 * Computes SHA-256 digests through OpenSSL, either of a file read piece by piece or of bytes
 * already in memory. Both ways create a context, initialise it, feed it and pass it to one
 * finishing helper, in that order. Small owner types release the context and the descriptor on
 * every return path, and a failure at any step gives an empty optional instead of a partial
 * digest.
 */
#include "ContentHash.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

constexpr std::size_t ReadPiece = 256 * 1024;

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

class OpenFile
{
public:
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO that has no writer.
    explicit OpenFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Descriptor() const { return m_fd; }

private:
    int m_fd;
};

// Feeds the whole file to the digest; false when a read fails.
bool DigestWholeFile(int fd, EVP_MD_CTX* context)
{
    std::vector<unsigned char> buffer(ReadPiece);
    for (;;) {
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            // A signal came before any byte was read; nothing is lost, so the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got)) != 1)
            return false;
    }
}

std::optional<ContentHash> FinalDigest(EVP_MD_CTX* context)
{
    ContentHash hash{};
    unsigned int length = 0;
    // A digest whose length is not the array's 32 bytes counts as a failure.
    if (EVP_DigestFinal_ex(context, hash.data(), &length) != 1 || length != hash.size())
        return std::nullopt;
    return hash;
}

} // namespace

std::optional<ContentHash> HashFileContent(const std::string& path)
{
    const OpenFile file(path);
    if (file.Descriptor() < 0)
        return std::nullopt;
    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    if (!DigestWholeFile(file.Descriptor(), context.get()))
        return std::nullopt;
    return FinalDigest(context.get());
}

std::optional<ContentHash> HashContent(std::string_view content)
{
    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), content.data(), content.size()) != 1)
        return std::nullopt;
    return FinalDigest(context.get());
}

} // namespace zelmora
