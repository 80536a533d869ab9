#include "StopSignals.h"

#include <cstdlib>
#include <pthread.h>

namespace zelmora {

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> beforeQuit)
    : m_onStop(std::move(onStop)), m_beforeQuit(std::move(beforeQuit))
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    // A closed terminal or a lost session ends the job as a stop asked for.
    sigaddset(&m_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    // A shell starts background commands with SIGINT ignored; a stop asked for is still heard.
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
    m_watcher = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals()
{
    m_closing = true;
    pthread_kill(m_watcher.native_handle(), SIGTERM);
    m_watcher.join();
}

void StopSignals::Watch()
{
    for (;;) {
        int number = 0;
        if (sigwait(&m_signals, &number) != 0 || m_closing)
            return;
        if (m_received.exchange(true)) {
            if (m_beforeQuit)
                m_beforeQuit();
            std::_Exit(128 + number);
        }
        if (m_onStop)
            m_onStop();
    }
}

} // namespace zelmora
