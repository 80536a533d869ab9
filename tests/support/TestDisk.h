// A disk for the settings writer whose syncs a test controls.
#pragma once

#include "SettingsStore.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zelmora::testing {

// A disk whose syncs the test controls: it keeps what each file write held, can hold the writer
// inside a sync until released, and can fail.
class TestDisk
{
public:
    FileSync Sync()
    {
        return [this](int fd) { return OnSync(fd); };
    }

    // From now on each sync of a file waits until Release().
    void HoldNextWrite()
    {
        const std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_holding; });
    }
    void FailFromNowOn()
    {
        const std::lock_guard lock(m_mutex);
        m_fail = true;
    }

    // The content of each file write, in order.
    std::vector<std::string> Writes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    int OnSync(int fd)
    {
        struct stat status = {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            return 0;
        // The descriptor is open for writing only.
        const std::string content = ReadFileBytes("/proc/self/fd/" + std::to_string(fd));
        std::unique_lock lock(m_mutex);
        m_writes.push_back(content);
        if (m_hold) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_hold; });
            m_holding = false;
        }
        return m_fail ? EIO : 0;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_writes;
    bool m_hold = false;
    bool m_holding = false;
    bool m_fail = false;
};

} // namespace zelmora::testing
