#include "JobRecorder.h"

#include "JournalWriter.h"
#include "SaveMarkers.h"

#include <ctime>
#include <utility>

namespace zelmora {

JobRecorder::JobRecorder(JournalWriter& writer, std::string folder)
    : m_writer(writer), m_folder(std::move(folder))
{
}

JournalEvent JobRecorder::Told(JournalEvent::Kind what, std::int64_t ordinal) const
{
    JournalEvent event;
    event.What = what;
    event.Job = Job();
    event.Ordinal = ordinal;
    event.Time = std::time(nullptr);
    return event;
}

void JobRecorder::UrlListed(std::int64_t ordinal, std::string_view url, std::string_view foundOn)
{
    JournalEvent event = Told(JournalEvent::Kind::UrlListed, ordinal);
    event.Url = url;
    event.Page = foundOn;
    m_writer.Queue(std::move(event));
}

void JobRecorder::PageDone(std::int64_t ordinal, std::string_view failure)
{
    JournalEvent event = Told(JournalEvent::Kind::PageDone, ordinal);
    event.Problem = failure;
    m_writer.Queue(std::move(event));
}

void JobRecorder::ImageListed(std::int64_t ordinal, std::string_view url, std::string_view page)
{
    JournalEvent event = Told(JournalEvent::Kind::ImageListed, ordinal);
    event.Url = url;
    event.Page = page;
    m_writer.Queue(std::move(event));
}

void JobRecorder::ImageSettled(std::int64_t ordinal, const ImageSettlement& settlement)
{
    JournalEvent event = Told(JournalEvent::Kind::ImageSettled, ordinal);
    event.Settlement = settlement;
    m_writer.Queue(std::move(event));
}

std::string JobRecorder::SaveMarker(std::int64_t ordinal) const
{
    return SaveMarkers::PathOf(m_folder, Job(), ordinal);
}

void JobRecorder::ThrowIfFailed()
{
    m_writer.ThrowIfFailed();
}

} // namespace zelmora
