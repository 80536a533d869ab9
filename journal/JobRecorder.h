// What a running job tells, queued for the journal's writer thread with the time it was told.
#pragma once

#include "JobRecord.h"
#include "JournalEvent.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace zelmora {

class JournalWriter;

class JobRecorder final : public JobRecord
{
public:
    JobRecorder(JournalWriter& writer, std::string folder);

    // Whose record the calls are, set before the job's worker starts; 0 once the job ended,
    // after which what is told is dropped rather than added to a job that is over.
    void RecordFor(std::int64_t job) noexcept { m_job.store(job, std::memory_order_relaxed); }

    void UrlListed(std::int64_t ordinal, std::string_view url, std::string_view foundOn) override;
    void PageDone(std::int64_t ordinal, std::string_view failure) override;
    void ImageListed(std::int64_t ordinal, std::string_view url, std::string_view page) override;
    void ImageSettled(std::int64_t ordinal, const ImageSettlement& settlement) override;
    std::string SaveMarker(std::int64_t ordinal) const override;
    void ThrowIfFailed() override;

private:
    // Stamped with the time it was told, not the time it is written; nothing while no job is
    // recorded.
    std::optional<JournalEvent> Told(JournalEvent::Kind what, std::int64_t ordinal) const;

    JournalWriter& m_writer;
    const std::string m_folder;
    std::atomic<std::int64_t> m_job{0};
};

} // namespace zelmora
