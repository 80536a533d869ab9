#pragma once

#include <QEventLoop>

#include <functional>

namespace zelmora {

// Runs blocking work (a transfer) on a thread of its own while this thread keeps serving its
// events, and rethrows what the work threw.
void RunServingEvents(const std::function<void()>& work,
                      QEventLoop::ProcessEventsFlags served = QEventLoop::AllEvents);

} // namespace zelmora
