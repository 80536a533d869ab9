/*
 * Hands settings changes from the caller's thread to one writer thread and answers reads from
 * memory until the file has caught up. A change enters m_pending; Run moves the whole list to
 * m_writing, gives it to the store without holding the mutex, then advances m_done. Both lists,
 * the counters and the flags are shared under m_mutex, and m_changed signals each of their changes
 * that a waiter depends on. Flush compares m_done with the hand-over count, while Close drops
 * m_pending and the destructor lets it be written.
 */
#include "SettingsWriter.h"

#include "Text.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zelmora {
namespace {

// Keys are found in the file without regard to case, so they are matched here the same way.
// Serves the pending and the written changes, const or not.
template <typename Changes> auto* FindChange(Changes& changes, std::string_view key) noexcept
{
    const auto found = std::find_if(changes.begin(), changes.end(), [key](const auto& change) {
        return EqualsIgnoringCase(change.Key, key);
    });
    return found == changes.end() ? nullptr : &*found;
}

} // namespace

SettingsWriter::SettingsWriter(std::string filePath, FailureReport report, FileSync sync)
    : m_store(std::move(filePath), std::move(sync)), m_report(std::move(report))
{
    // Started in the body, once the store, the mutex and the lists that Run uses exist.
    m_thread = std::thread([this] { Run(); });
}

SettingsWriter::~SettingsWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SettingsWriter::WriteText(std::string_view key, std::string_view value)
{
    // Checked on the caller's thread: in the batch, one bad key would make the whole WriteTexts
    // fail.
    SettingsStore::RequireUsableKey(key);
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // A replaced value still counts as a hand-over: two values for one key leave one change
        // but raise m_handedOver by 2.
        if (SettingsChange* waiting = FindChange(m_pending, key))
            waiting->Value = value;
        else
            m_pending.push_back({std::string(key), std::string(value)});
        ++m_handedOver;
    }
    m_changed.notify_all();
}

void SettingsWriter::WriteInteger(std::string_view key, std::int32_t value)
{
    WriteText(key, std::to_string(value));
}

const std::string* SettingsWriter::WaitingValue(std::string_view key) const
{
    // The pending value is the newer one.
    if (const SettingsChange* waiting = FindChange(m_pending, key))
        return &waiting->Value;
    if (const SettingsChange* writing = FindChange(m_writing, key))
        return &writing->Value;
    return nullptr;
}

std::string SettingsWriter::ReadText(std::string_view key) const
{
    {
        // One lock covers both lists, so a change moving from m_pending to m_writing cannot be
        // missed in between.
        const std::lock_guard lock(m_mutex);
        if (const std::string* value = WaitingValue(key))
            return SettingsStore::ReadBack(*value);
    }
    // Nothing of this key is on its way, so the file holds its latest value.
    return m_store.ReadText(key);
}

std::int32_t SettingsWriter::ReadInteger(std::string_view key, std::int32_t defaultValue) const
{
    return SettingsStore::IntegerOf(ReadText(key), defaultValue);
}

std::uint64_t SettingsWriter::HandedOver() const
{
    const std::lock_guard lock(m_mutex);
    return m_handedOver;
}

std::optional<SettingsWriteFailure> SettingsWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    // Hand-overs made during the wait do not extend it.
    const std::uint64_t target = m_handedOver;
    m_changed.wait(lock, [&] { return m_done >= target || m_closed; });
    return std::exchange(m_failureSinceFlush, std::nullopt);
}

void SettingsWriter::Close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_stopping = true;
        m_pending.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard lock(m_mutex);
    m_done = m_handedOver;
}

void SettingsWriter::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
        // Tested before m_stopping matters, so a stop with changes pending still writes them
        // first.
        if (m_pending.empty())
            return;
        m_writing = std::exchange(m_pending, {});
        // Taken under the same lock as the exchange, so it numbers exactly the last change in this
        // batch.
        const std::uint64_t last = m_handedOver;
        lock.unlock();

        // Only this thread changes m_writing, so it is read here without the lock.
        std::optional<SettingsWriteFailure> failure;
        try {
            m_store.WriteTexts(m_writing);
        } catch (const std::exception&) {
            failure = SettingsWriteFailure{"Unable to write to " + m_store.FilePath(), last};
        }
        // Called unlocked, so the report may read or write settings; a Flush from it would wait
        // for this very thread.
        if (failure && m_report)
            m_report(*failure);

        lock.lock();
        m_writing.clear();
        m_done = last;
        // Keeps the first failure until a Flush collects it.
        if (failure && !m_failureSinceFlush)
            m_failureSinceFlush = failure;
        m_changed.notify_all();
    }
}

} // namespace zelmora
