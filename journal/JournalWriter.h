// The journal's own thread: it takes everything queued since its last turn and writes it in one
// transaction, in the order it was queued, so that the file always holds a beginning of what
// was told. Queueing never waits for the disk. Turns come at most every TurnInterval unless
// someone waits for the writing, so a fast crawl makes few large transactions rather than one
// for each thing it tells. After a failed write it writes nothing more and drops what comes,
// until the failure is cleared.
#pragma once

#include "JournalEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelmora {

class JournalStore;

class JournalWriter
{
public:
    // folder is where the save markers are; journalPath names the file in errors.
    JournalWriter(JournalStore& store, std::string folder, std::string journalPath);
    // Writes what is queued first.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;

    // What a kill may lose of what was told: a resumed job asks for that again.
    static constexpr std::chrono::milliseconds TurnInterval{50};
    JournalWriter& operator=(const JournalWriter&) = delete;

    void Queue(JournalEvent event);
    // Returns once everything queued before the call is written, or dropped after a failure.
    void WaitUntilWritten();

    // The errno of the write that failed; 0 while none has.
    int FailedWith() const noexcept { return m_failure.load(std::memory_order_relaxed); }
    // Throws TransferError naming the journal, when a write failed.
    void ThrowIfFailed() const;
    // Writing starts again with the next thing queued.
    void ClearFailure() noexcept { m_failure.store(0, std::memory_order_relaxed); }

private:
    void Run();
    // Files are read before the connection is taken, so that readers do not wait for them.
    static void ReadFacts(std::vector<JournalEvent>& events);
    void Write(std::vector<JournalEvent>& batch);
    void RemoveSaveMarkers(const std::vector<JournalEvent>& batch) const;

    JournalStore& m_store;
    const std::string m_folder;
    const std::string m_journalPath;
    std::atomic<int> m_failure{0};

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_written;
    std::vector<JournalEvent> m_queue;
    std::uint64_t m_queuedCount = 0;
    std::uint64_t m_writtenCount = 0;
    // Someone waits in WaitUntilWritten: the next turn comes at once.
    int m_waiters = 0;
    // A saved file's facts are to be read: the writer reads them before the turn.
    bool m_filesToRead = false;
    bool m_stopping = false;

    // Last, so that it starts with everything above in place.
    std::thread m_thread;
};

} // namespace zelmora
