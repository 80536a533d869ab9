// The journal of one image folder: a hidden SQLite database of the jobs run into it, what they
// listed and what became of every image. One thread of its own writes it, so neither a transfer
// nor the window ever waits for the disk; what reaches the file is always a beginning of what
// the jobs did, whenever the process ends.
#pragma once

#include "CrawlJob.h"
#include "JobMemory.h"
#include "JobRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace zelmora {

// Why a folder's journal cannot be used, in one line for the user: it names the journal's file.
class JournalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The journal's file in the image folder.
inline constexpr std::string_view JournalFileName = ".zelmora-journal.sqlite";

// How a job ended. A job killed or crashed has no end recorded.
enum class JobEnd
{
    // Its URL list was exhausted or its image limit reached.
    Finished,
    // The user stopped it.
    Stopped,
    // An error ended it.
    Failed
};

// A job as its journal recorded it.
struct JournaledJob
{
    // 1 for the folder's first job, then counting up.
    std::int64_t Id = 0;
    // Its settings; DownloadFolder is the journal's folder, a proxy URL has no password.
    CrawlJob Job;
    bool OnlyNewImages = false;
    // When it started, "2026-12-18T08:01:04Z".
    std::string Started;
    // Nothing while it runs, or when it was killed or crashed.
    std::optional<JobEnd> End;
    // The message of the error that ended it.
    std::string Error;

    // Finished jobs are over; any other can go on from where it stood.
    bool CanResume() const noexcept { return End != JobEnd::Finished; }
};

// One image of a job as a report shows it.
struct ReportRow
{
    std::int64_t Job = 0;
    std::string ImageUrl;
    std::string PageUrl;
    // ImageFateName, or "not downloaded" for an image whose fate was never recorded.
    std::string Outcome;
    // The file's name in the folder, for saved and already known images.
    std::string File;
    std::optional<std::int64_t> Bytes;
    std::optional<std::int64_t> Width;
    std::optional<std::int64_t> Height;
    // Lower-case hex.
    std::string Sha256;
    // Why it failed or was not downloaded.
    std::string Reason;
    // When its fate was recorded (when it was listed, if never), "2026-12-18T08:01:04Z".
    std::string Time;
};

class FolderJournal
{
public:
    // Opens the journal of folder, making it when there is none and create holds, and keeps it
    // for this process until destroyed: another job, in this process or another, is refused
    // meanwhile. Throws JournalError when there is none (and create does not hold), when it is
    // damaged, of a newer layout than this program's, in use by another job, or cannot be made.
    // A journal that cannot be used is never changed. An older layout is brought forward.
    FolderJournal(const std::string& folder, bool create);
    // Writes everything told and closes the file.
    ~FolderJournal();
    FolderJournal(const FolderJournal&) = delete;
    FolderJournal& operator=(const FolderJournal&) = delete;

    static bool ExistsIn(const std::string& folder);

    const std::string& Folder() const noexcept;

    // The folder's latest job, if it has any.
    std::optional<JournaledJob> LastJob() const;

    // Brings the record of job up to what its save markers tell. For a job that can resume, the
    // images whose files took their names without their fate being written are settled, and the
    // markers of any other job are removed; the files of images listed after the record ended
    // are given by their ordinals, their markers kept. For a job that cannot resume, every
    // marker but those of a job being recorded is removed.
    std::unordered_map<std::int64_t, std::string> SettleMarkers(const JournaledJob& job);
    // The lists of a job as far as its record reached, settled first, with the files
    // SettleMarkers gives.
    ResumePoint PointOf(const JournaledJob& job);

    // The images the folder's earlier jobs saved, or found too small by the size rule: the latest
    // of each URL (with no file for one too small).
    KnownImages EarlierImages() const;

    // Starts recording a new job, or goes on recording one that can resume; gives what its worker
    // tells. One job at a time, until End.
    JobRecord& Begin(const CrawlJob& job, bool onlyNewImages);
    JobRecord& Continue(const JournaledJob& job);
    // The job Begin or Continue records; 0 when none is recorded.
    std::int64_t RecordingJob() const noexcept;
    // Records the end of the job begun or continued, once everything told before is written.
    // Throws JournalError when the journal could not be written.
    void End(JobEnd end, std::string_view error = {});

    // One row per image, in the order they were listed: of one job, or of every job when none is
    // given, oldest first.
    std::vector<ReportRow> Report(std::optional<std::int64_t> job) const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zelmora
