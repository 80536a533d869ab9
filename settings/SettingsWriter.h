// The window's settings, written by a thread of their own: a change is handed over and the
// caller goes on at once, while the writer puts the latest values into settings.ini. Changes
// that arrive while a write is under way go into the next write together, so a slow disk costs
// fewer writes instead of holding up the window. Reads see every value handed over.
#pragma once

#include "SettingsStore.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelmora {

// A write that failed: "Unable to write to <path>", and the number of the last hand-over that
// write held (hand-overs are numbered from 1 in their order).
struct SettingsWriteFailure
{
    std::string Message;
    std::uint64_t LastHandOver = 0;
};

class SettingsWriter
{
public:
    // Runs on the writer's thread, once for each failed write.
    using FailureReport = std::function<void(const SettingsWriteFailure& failure)>;

    SettingsWriter(std::string filePath, FailureReport report, FileSync sync = {});
    // Writes what is still pending, then ends the thread.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    const std::string& FilePath() const noexcept { return m_store.FilePath(); }

    // Hands the value over and returns at once. Throws std::invalid_argument for a key that the
    // store would refuse. Ignored once the writer is closed.
    void WriteText(std::string_view key, std::string_view value);
    void WriteInteger(std::string_view key, std::int32_t value);

    // The value handed over last for the key, as the file will give it back; the file's value
    // when none is waiting to be written.
    std::string ReadText(std::string_view key) const;
    std::int32_t ReadInteger(std::string_view key, std::int32_t defaultValue) const;

    // The number of the last hand-over; 0 before the first.
    std::uint64_t HandedOver() const;

    // Waits until every value handed over so far is in the file or its write has failed (and
    // been reported); gives the first failure since the previous Flush.
    std::optional<SettingsWriteFailure> Flush();

    // For a file about to be deleted: drops what is not written yet, waits for a write under
    // way and writes nothing more.
    void Close();

private:
    void Run();
    // Under m_mutex: the value waiting for the key, if any.
    const std::string* WaitingValue(std::string_view key) const;

    SettingsStore m_store;
    FailureReport m_report;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Keys in the order of their first hand-over since the last write; a later value of the same
    // key takes the place of the earlier one.
    std::vector<SettingsChange> m_pending;
    // What the write under way holds; still what reads must see until it is in the file.
    std::vector<SettingsChange> m_writing;
    std::uint64_t m_handedOver = 0;
    // Every hand-over up to this number is written or has failed.
    std::uint64_t m_done = 0;
    std::optional<SettingsWriteFailure> m_failureSinceFlush;
    bool m_closed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace zelmora
