// SIGINT, SIGTERM and SIGHUP as the window's STOP button, for a job that runs without a window.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace zelmora {

// The first SIGINT, SIGTERM or SIGHUP runs onStop; another one runs beforeQuit and ends the
// process at once with status 128 + the signal's number (130 for a second Ctrl-C). Both run on
// the watcher's thread, so neither may wait: while one waits, no further signal is taken.
class StopSignals
{
public:
    // Must be made before any other thread starts: the signals are blocked here, every thread
    // started later inherits that, and only the watcher thread takes them, with sigwait. So no
    // handler interrupts the job's system calls.
    StopSignals(std::function<void()> onStop, std::function<void()> beforeQuit);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal has arrived.
    bool Received() const noexcept { return m_received; }

private:
    void Watch();

    std::function<void()> m_onStop;
    std::function<void()> m_beforeQuit;
    sigset_t m_signals{};
    std::atomic<bool> m_received{false};
    std::atomic<bool> m_closing{false};
    std::thread m_watcher;
};

} // namespace zelmora
