// When a transfer last moved, for the idle limits: any byte received or sent, any header line.
#pragma once

#include <chrono>
#include <cstdint>

namespace zelmora {

class TransferActivity
{
public:
    using Clock = std::chrono::steady_clock;

    void Note() noexcept { m_last = Clock::now(); }

    // From libcurl's progress callback: a change of the byte counts is traffic.
    void NoteCounts(std::int64_t downloaded, std::int64_t uploaded) noexcept
    {
        if (downloaded == m_downloaded && uploaded == m_uploaded)
            return;
        m_downloaded = downloaded;
        m_uploaded = uploaded;
        Note();
    }

    template <typename Duration> bool IsIdleFor(Duration limit, Clock::time_point now) const
    {
        return now - m_last >= limit;
    }

private:
    Clock::time_point m_last = Clock::now();
    std::int64_t m_downloaded = 0;
    std::int64_t m_uploaded = 0;
};

} // namespace zelmora
