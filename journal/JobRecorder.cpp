/*
 * Turns what a job's worker tells into journal events and queues them for the JournalWriter, so
 * the caller does not write to the database itself. Events carry the id of the job being recorded,
 * and with id 0 they are dropped silently. FolderJournal sets the id when recording starts and
 * clears it before it queues the job's end.
 */
#include "JobRecorder.h"

#include "JournalWriter.h"
#include "SaveMarkers.h"

#include <ctime>
#include <utility>

namespace zelmora {

JobRecorder::JobRecorder(JournalWriter& writer, std::string folder)
    : m_writer(writer), m_folder(std::move(folder))
{}

std::optional<JournalEvent> JobRecorder::Told(JournalEvent::Kind what, std::int64_t ordinal) const
{
    // Read once, so the check and the event use the same id even if the recording ends in between.
    const std::int64_t job = m_job.load(std::memory_order_relaxed);
    if (job == 0)
        return std::nullopt;
    JournalEvent event;
    event.What = what;
    event.Job = job;
    event.Ordinal = ordinal;
    // The time of the telling, not of the later write.
    event.Time = std::time(nullptr);
    return event;
}

void JobRecorder::UrlListed(std::int64_t ordinal, std::string_view url, std::string_view foundOn)
{
    if (auto event = Told(JournalEvent::Kind::UrlListed, ordinal)) {
        event->Url = url;
        event->Page = foundOn;
        m_writer.Queue(std::move(*event));
    }
}

void JobRecorder::PageDone(std::int64_t ordinal, std::string_view failure)
{
    if (auto event = Told(JournalEvent::Kind::PageDone, ordinal)) {
        event->Problem = failure;
        m_writer.Queue(std::move(*event));
    }
}

void JobRecorder::ImageListed(std::int64_t ordinal, std::string_view url, std::string_view page)
{
    if (auto event = Told(JournalEvent::Kind::ImageListed, ordinal)) {
        event->Url = url;
        event->Page = page;
        m_writer.Queue(std::move(*event));
    }
}

void JobRecorder::ImageSettled(std::int64_t ordinal, const ImageSettlement& settlement)
{
    if (auto event = Told(JournalEvent::Kind::ImageSettled, ordinal)) {
        event->Settlement = settlement;
        m_writer.Queue(std::move(*event));
    }
}

// Gives an empty path when no job is being recorded; otherwise the path is made from folder, job
// and ordinal, which lets SettleMarkers match a leftover marker to its image.
std::string JobRecorder::SaveMarker(std::int64_t ordinal) const
{
    const std::int64_t job = m_job.load(std::memory_order_relaxed);
    if (job == 0)
        return {};
    return SaveMarkers::PathOf(m_folder, job, ordinal);
}

void JobRecorder::ThrowIfFailed()
{
    m_writer.ThrowIfFailed();
}

} // namespace zelmora
