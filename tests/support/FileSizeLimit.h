// Makes the kernel refuse writes past a file size, as `ulimit -f` does: a write then fails with
// EFBIG, as one to a full disk fails with ENOSPC, without privileges or a disk of the test's own.
// SIGXFSZ is ignored meanwhile, so the write reports the error rather than ending the process.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zelmora::testing {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        Apply(bytes);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // For a child about to run a program: the limit and the ignored signal stay across exec.
    static void ApplyForGood(rlim_t bytes) noexcept
    {
        ::signal(SIGXFSZ, SIG_IGN);
        Apply(bytes);
    }

private:
    static void Apply(rlim_t bytes) noexcept
    {
        struct rlimit limit
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    struct rlimit m_previous
    {
    };
    struct sigaction m_previousAction
    {
    };
};

} // namespace zelmora::testing
