/*
 * Reads the start of a file into a string, going on after short or interrupted reads until the
 * limit, the file's end or an error; bytes read before an error are kept.
 */
#include "FileHead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {

std::string ReadFileHead(const std::string& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    // A small file, the usual case, needs no buffer of the full limit.
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        limit = std::min(limit, static_cast<std::size_t>(status.st_size));
    std::string head(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const auto got = ::read(fd, head.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Drops the zero filler that no read replaced, as when the file shrank after fstat.
    head.resize(filled);
    return head;
}

} // namespace zelmora
