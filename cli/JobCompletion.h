// The hand-over of a job's end from the worker's thread to the thread that waits for it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zelmora {

class JobCompletion
{
public:
    using Error = std::optional<std::string>;

    // Called once, by the termination handler.
    void Finish(const Error& error);
    // Blocks until Finish has run; gives its error.
    Error Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    Error m_error;
};

} // namespace zelmora
