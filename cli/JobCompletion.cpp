/*
 * Hands one result between threads; Wait tests m_done under the mutex, so an earlier Finish is not
 * missed.
 */
#include "JobCompletion.h"

namespace zelmora {

void JobCompletion::Finish(const Error& error)
{
    const std::lock_guard lock(m_mutex);
    m_error = error;
    m_done = true;
    m_finished.notify_all();
}

JobCompletion::Error JobCompletion::Wait()
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
    return m_error;
}

} // namespace zelmora
