/*
 * Runs work on a second thread while a local event loop keeps the calling thread responsive, then
 * hands any exception back to the caller.
 */
#include "ServingEvents.h"

#include <QMetaObject>

#include <exception>
#include <thread>

namespace zelmora {

void RunServingEvents(const std::function<void()>& work, QEventLoop::ProcessEventsFlags served)
{
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so the request waits if the work ends before exec starts; a direct quit would be
        // lost then.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(served);
    // The worker uses loop and failure by reference, so it must have ended before either is read
    // or destroyed.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace zelmora
