// Holds a server's answer until the test lets it go, or a minute has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelmora::testing {

class Gate
{
public:
    void WaitOpen()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace zelmora::testing
