// A forked copy of the test process that runs one function, tells when it got somewhere, and is
// killed by the test as a crash or the user would end it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelmora::testing {

class ChildProcess
{
public:
    // body runs in the child, which ends as soon as body does: with status 0, or 1 when it
    // throws. It calls ready() once to wake WaitUntilReady. The parent must have one thread.
    explicit ChildProcess(const std::function<void(const std::function<void()>& ready)>& body)
    {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            const int readyEnd = ends[1];
            int status = 0;
            try {
                body([readyEnd] {
                    const char byte = 'r';
                    [[maybe_unused]] const auto written = ::write(readyEnd, &byte, 1);
                });
            } catch (...) {
                status = 1;
            }
            // Nothing of the parent's (its folders, its test) may be torn down twice.
            ::_exit(status);
        }
        ::close(ends[1]);
        m_readyEnd = ends[0];
    }
    ~ChildProcess()
    {
        Kill();
        if (m_readyEnd >= 0)
            ::close(m_readyEnd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const noexcept { return m_pid > 0; }

    // False when the child ended or did not get ready in time.
    bool WaitUntilReady(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        pollfd ready{m_readyEnd, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 &&
               ::read(m_readyEnd, &byte, 1) == 1;
    }

    // Ends the child at once and waits until it is gone: its locks and files go with it.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_readyEnd = -1;
};

} // namespace zelmora::testing
