/*
 * Passes events through a mutex-guarded queue to one thread, which swaps the queue out, reads the
 * files' facts without the lock and gathers the results in a batch of its own until a turn is due.
 * Two running counts, of events queued and events dealt with, tell waiters when theirs are done. A
 * failed write leaves its errno in an atomic, and a saved image's marker is unlinked only after
 * the transaction that records the image has succeeded.
 */
#include "JournalWriter.h"

#include "FileErrors.h"
#include "JournalStore.h"
#include "SaveMarkers.h"

#include <cerrno>
#include <iterator>
#include <new>
#include <unistd.h>

namespace zelmora {

JournalWriter::JournalWriter(JournalStore& store, std::string folder, std::string journalPath)
    : m_store(store), m_folder(std::move(folder)), m_journalPath(std::move(journalPath)),
      m_thread([this] { Run(); })
{}

JournalWriter::~JournalWriter()
{
    {
        // Set under the lock, so that the writer cannot check its condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

void JournalWriter::Queue(JournalEvent event)
{
    const bool hasFile =
        event.What == JournalEvent::Kind::ImageSettled && event.Settlement.Fate == ImageFate::Saved;
    bool wakes = false;
    {
        const std::lock_guard lock(m_mutex);
        // An empty queue may mean a writer asleep with no deadline. Otherwise it has already been
        // woken or will wake at its next turn, and only the first saved file since the last swap
        // needs a notification.
        wakes = m_queue.empty() || (hasFile && !m_filesToRead);
        m_filesToRead = m_filesToRead || hasFile;
        m_queue.push_back(std::move(event));
        ++m_queuedCount;
    }
    if (wakes)
        m_queued.notify_one();
}

void JournalWriter::WaitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    // Later events do not move the target: with 7 queued and 5 written the call waits for 7, even
    // if 20 are queued meanwhile.
    const std::uint64_t target = m_queuedCount;
    ++m_waiters;
    m_queued.notify_one();
    m_written.wait(lock, [&] { return m_writtenCount >= target; });
    --m_waiters;
}

void JournalWriter::ThrowIfFailed() const
{
    if (const int error = FailedWith())
        throw CannotWriteFile(m_journalPath, error);
}

void JournalWriter::Run()
{
    // Taken from the queue, the facts of their files read, not yet written.
    std::vector<JournalEvent> batch;
    // The first turn is due from the start, so the first event does not wait out an interval.
    auto nextTurn = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<JournalEvent> taken;
        bool due = false;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            // Between turns only a saved file, whose facts take reading, wakes the writer early.
            if (batch.empty())
                m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            else
                m_queued.wait_until(lock, nextTurn, [this] {
                    return m_stopping || m_waiters > 0 || m_filesToRead;
                });
            taken.swap(m_queue);
            m_filesToRead = false;
            stopping = m_stopping;
            due = stopping || m_waiters > 0 || std::chrono::steady_clock::now() >= nextTurn;
        }
        // While the job goes on, so that its end does not wait for them.
        ReadFacts(taken);
        std::move(taken.begin(), taken.end(), std::back_inserter(batch));
        // Stopping makes every turn due, so a batch still held is written first and the thread
        // ends on a later pass that finds nothing.
        if (batch.empty() && stopping)
            return;
        if (batch.empty() || !due)
            continue;
        // Counted from before the write: one that takes longer than the interval makes the next
        // turn due at once.
        nextTurn = std::chrono::steady_clock::now() + TurnInterval;
        if (FailedWith() == 0)
            Write(batch);
        {
            const std::lock_guard lock(m_mutex);
            // Dropped events count too, or WaitUntilWritten would wait forever after a failure.
            m_writtenCount += batch.size();
        }
        m_written.notify_all();
        batch.clear();
    }
}

void JournalWriter::ReadFacts(std::vector<JournalEvent>& events)
{
    for (JournalEvent& event : events) {
        if (event.What != JournalEvent::Kind::ImageSettled)
            continue;
        if (event.Settlement.Fate == ImageFate::Saved)
            event.Facts = SavedFileFacts::Of(event.Settlement.File);
        // What the size rule refused is remembered by its size, to be passed over later.
        else if (event.Settlement.Bytes >= 0)
            event.Facts.Bytes = event.Settlement.Bytes;
    }
}

void JournalWriter::Write(std::vector<JournalEvent>& batch)
{
    try {
        m_store.Write(batch);
    } catch (const SqliteError& error) {
        // Relaxed order is enough for those who waited: Run takes the mutex after this store to
        // raise the count, and they see the count under the same mutex.
        m_failure.store(error.WriteErrno(), std::memory_order_relaxed);
        return;
    } catch (const std::bad_alloc&) {
        m_failure.store(ENOMEM, std::memory_order_relaxed);
        return;
    } catch (...) {
        // Run catches nothing, so an exception let out of here would end the process.
        m_failure.store(EIO, std::memory_order_relaxed);
        return;
    }
    RemoveSaveMarkers(batch);
}

void JournalWriter::RemoveSaveMarkers(const std::vector<JournalEvent>& batch) const
{
    for (const JournalEvent& event : batch) {
        if (event.What == JournalEvent::Kind::ImageSettled &&
            event.Settlement.Fate == ImageFate::Saved)
            ::unlink(SaveMarkers::PathOf(m_folder, event.Job, event.Ordinal).c_str());
    }
}

} // namespace zelmora
