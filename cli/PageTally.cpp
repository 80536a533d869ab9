/*
 * Counts page starts and failures under a mutex while relaying both events to m_next, which is
 * called after the lock is released, so it may query the tally without deadlocking.
 */
#include "PageTally.h"

namespace zelmora {

void PageTally::PageStarted(const std::string& url, std::int64_t ordinal)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_started;
    }
    m_next.PageStarted(url, ordinal);
}

void PageTally::PageFailed(const std::string& url, const std::string& reason)
{
    {
        const std::lock_guard lock(m_mutex);
        // Only the failure that finds the count at 0 stores its text; later ones just count.
        if (m_failed++ == 0)
            m_firstFailure = url + ": " + reason;
    }
    m_next.PageFailed(url, reason);
}

bool PageTally::NoPageFetched() const
{
    const std::lock_guard lock(m_mutex);
    // Without the first test, a job with no page started would match as 0 == 0.
    return m_started > 0 && m_failed == m_started;
}

std::string PageTally::FirstFailure() const
{
    const std::lock_guard lock(m_mutex);
    return m_firstFailure;
}

} // namespace zelmora
