// Waiting for another process or thread to get somewhere, without a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zelmora::testing {

// Polls the condition until it holds; false after the time limit.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace zelmora::testing
