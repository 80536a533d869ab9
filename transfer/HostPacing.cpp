/*
 * Decides when a request to a host may start, from one entry per host under a shared mutex.
 * ReadyAt only reports a time; TryStart tests the same conditions and claims the turn. Each
 * successful TryStart needs one Ended, or a host with a wait stays blocked.
 */
#include "HostPacing.h"

#include <algorithm>
#include <cctype>

namespace zelmora {

HostPacing::HostPacing(double waitSeconds, bool randomWait, std::uint32_t seed)
    : m_waitSeconds(std::max(0.0, waitSeconds)), m_randomWait(randomWait), m_random(seed)
{}

std::string HostPacing::HostOf(std::string_view url)
{
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto user = url.rfind('@'); user != std::string_view::npos)
        url.remove_prefix(user + 1);
    std::string host(url);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

void HostPacing::RaiseWait(const std::string& host, double seconds)
{
    const std::lock_guard lock(m_mutex);
    Host& entry = m_hosts[host];
    entry.WaitSeconds = std::max(entry.WaitSeconds, seconds);
}

void HostPacing::Pause(const std::string& host, Clock::time_point until)
{
    const std::lock_guard lock(m_mutex);
    Host& entry = m_hosts[host];
    entry.PausedUntil = std::max(entry.PausedUntil, until);
}

bool HostPacing::TakesTurns(const Host& host) const noexcept
{
    return m_waitSeconds > 0 || host.WaitSeconds > 0;
}

std::optional<HostPacing::Clock::time_point> HostPacing::ReadyAt(const std::string& host,
                                                                 Clock::time_point now) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_hosts.find(host);
    if (found == m_hosts.end())
        return now;
    const Host& entry = found->second;
    if (entry.Running > 0 && TakesTurns(entry))
        return std::nullopt;
    return std::max({now, entry.FreeAt, entry.PausedUntil});
}

bool HostPacing::TryStart(const std::string& host, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    Host& entry = m_hosts[host];
    // Tested again under the lock because two callers may both have been told "now" by ReadyAt;
    // where turns are taken, only the first gets through.
    if ((entry.Running > 0 && TakesTurns(entry)) || entry.FreeAt > now || entry.PausedUntil > now)
        return false;
    ++entry.Running;
    return true;
}

void HostPacing::Ended(const std::string& host, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    Host& entry = m_hosts[host];
    entry.Running = std::max(0, entry.Running - 1);
    // Without a wait FreeAt stays as it was, so the next request need not be delayed.
    if (!TakesTurns(entry))
        return;
    double wait = m_waitSeconds;
    if (m_randomWait)
        wait *= std::uniform_real_distribution<double>(0.5, 1.5)(m_random);
    // A host's own delay is a floor no variation goes below.
    wait = std::max(wait, entry.WaitSeconds);
    entry.FreeAt =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
}

} // namespace zelmora
