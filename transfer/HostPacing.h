// Polite pacing: a host with a wait gets one request at a time, each starting at least its wait
// after the previous one to that host ended, whichever connection asks. A robots.txt Crawl-delay
// raises one host's wait. A host that asked for a pause (too many requests) gets none until the
// pause is over; hosts without a wait otherwise take any number of requests at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelmora {

class HostPacing
{
public:
    using Clock = std::chrono::steady_clock;

    // With randomWait each wait is between half and one and a half times waitSeconds, as wget's
    // --random-wait does.
    HostPacing(double waitSeconds, bool randomWait, std::uint32_t seed = std::random_device{}());

    // The host of a URL as pacing sees it: its host name and port.
    static std::string HostOf(std::string_view url);

    // Raises one host's wait, never lowers it.
    void RaiseWait(const std::string& host, double seconds);

    // No request to the host starts before until; a longer pause already asked for stays.
    void Pause(const std::string& host, Clock::time_point until);

    // When a request to the host may start: now or later; nothing while one is under way there.
    std::optional<Clock::time_point> ReadyAt(const std::string& host, Clock::time_point now) const;

    // Takes the host's turn when it has come: a request to it may start. Ended gives the turn
    // back when the request is over.
    bool TryStart(const std::string& host, Clock::time_point now);
    void Ended(const std::string& host, Clock::time_point now);

private:
    struct Host
    {
        double WaitSeconds = 0;
        int Running = 0;
        Clock::time_point FreeAt{};
        Clock::time_point PausedUntil{};
    };

    // Under the lock: whether the host takes one request at a time.
    bool TakesTurns(const Host& host) const noexcept;

    const double m_waitSeconds;
    const bool m_randomWait;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Host> m_hosts;
    std::mt19937 m_random;
};

} // namespace zelmora
