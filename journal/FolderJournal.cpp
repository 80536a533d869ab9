#include "FolderJournal.h"

#include "JobRecorder.h"
#include "JournalOpening.h"
#include "JournalStore.h"
#include "JournalWriter.h"
#include "SaveMarkers.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace zelmora {
namespace {

// Absolute and without a trailing separator, so that every path made from it names the same
// file whatever the current folder becomes.
std::string NormalFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        path = folder;
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    return path.string();
}

std::string JournalPathIn(const std::string& folder)
{
    return (std::filesystem::path(folder) / JournalFileName).string();
}

} // namespace

class FolderJournal::Impl
{
public:
    Impl(std::string folder, std::string path, SqliteDatabase database)
        : Folder(std::move(folder)), Path(std::move(path)), Store(std::move(database), Folder),
          Writer(Store, Folder, Path), Recorder(Writer, Folder)
    {}

    // Reads fail only with the disk under the journal.
    template <typename Read> auto Reading(Read&& read) -> decltype(read())
    {
        try {
            return read();
        } catch (const SqliteError& error) {
            throw JournalError("The journal \"" + Path + "\" cannot be read (" + error.what() +
                               "): check the disk.");
        }
    }

    template <typename Write> auto Writing(Write&& write) -> decltype(write())
    {
        try {
            return write();
        } catch (const SqliteError& error) {
            throw JournalError(JournalWriteProblem(Path, error.WriteErrno()));
        }
    }

    void StartRecording(std::int64_t job)
    {
        Writer.ClearFailure();
        Recorder.RecordFor(job);
        Recording.store(job);
    }

    // Removes the markers of every job but the one being recorded: none of them can go on.
    void RemoveStaleMarkers();
    // Records the images whose files took their names without their fate being written; gives
    // the files of those listed after the record ended.
    std::unordered_map<std::int64_t, std::string> SettleMarkedImages(std::int64_t job);
    // Writes that the image of job at ordinal was saved as file.
    void RecordSaved(std::int64_t job, std::int64_t ordinal, const std::string& file);

    const std::string Folder;
    const std::string Path;
    JournalStore Store;
    // Destroyed before the store, which it writes to until everything queued is written.
    JournalWriter Writer;
    JobRecorder Recorder;
    // The job between Begin or Continue and End; 0 for none.
    std::atomic<std::int64_t> Recording{0};
};

void FolderJournal::Impl::RemoveStaleMarkers()
{
    const SaveMarkers markers(Folder);
    for (const SaveMarkers::Marker& marker : markers.Found()) {
        if (marker.Job != Recording.load())
            markers.Remove(marker);
    }
}

std::unordered_map<std::int64_t, std::string>
FolderJournal::Impl::SettleMarkedImages(std::int64_t job)
{
    std::unordered_map<std::int64_t, std::string> beyondRecord;
    const SaveMarkers markers(Folder);
    for (const SaveMarkers::Marker& marker : markers.Found()) {
        // The markers of the job being recorded are still to come true.
        if (marker.Job == Recording.load())
            continue;
        // Another job's marker tells nothing more: that job cannot go on.
        const std::optional<bool> settled =
            marker.Job == job ? Reading([&] { return Store.IsSettled(job, marker.Ordinal); })
                              : std::optional<bool>(true);
        if (settled != true) {
            const std::string file = markers.FileLinkedBy(marker);
            // An image listed after the record ended: its marker stays until the resumed job
            // has listed it again and written its fate.
            if (!file.empty() && !settled) {
                beyondRecord.emplace(marker.Ordinal, Folder + "/" + file);
                continue;
            }
            if (!file.empty())
                RecordSaved(job, marker.Ordinal, Folder + "/" + file);
        }
        markers.Remove(marker);
    }
    return beyondRecord;
}

void FolderJournal::Impl::RecordSaved(std::int64_t job, std::int64_t ordinal,
                                      const std::string& file)
{
    JournalEvent saved;
    saved.What = JournalEvent::Kind::ImageSettled;
    saved.Job = job;
    saved.Ordinal = ordinal;
    saved.Settlement = {ImageFate::Saved, file, {}};
    saved.Facts = SavedFileFacts::Of(file);
    saved.Time = std::time(nullptr);
    Writing([&] { Store.Write({saved}); });
}

FolderJournal::FolderJournal(const std::string& folder, bool create)
{
    std::string normal = NormalFolder(folder);
    std::string path = JournalPathIn(normal);
    SqliteDatabase database = OpenJournal(path, create);
    m_impl = std::make_unique<Impl>(std::move(normal), std::move(path), std::move(database));
}

FolderJournal::~FolderJournal() = default;

bool FolderJournal::ExistsIn(const std::string& folder)
{
    std::error_code error;
    return std::filesystem::exists(JournalPathIn(NormalFolder(folder)), error);
}

const std::string& FolderJournal::Folder() const noexcept
{
    return m_impl->Folder;
}

std::optional<JournaledJob> FolderJournal::LastJob() const
{
    return m_impl->Reading([this] { return m_impl->Store.LastJob(); });
}

std::unordered_map<std::int64_t, std::string> FolderJournal::SettleMarkers(const JournaledJob& job)
{
    if (job.CanResume())
        return m_impl->SettleMarkedImages(job.Id);
    // A job killed just after its end was written leaves markers its writer had not removed.
    m_impl->RemoveStaleMarkers();
    return {};
}

ResumePoint FolderJournal::PointOf(const JournaledJob& job)
{
    std::unordered_map<std::int64_t, std::string> beyondRecord = SettleMarkers(job);
    ResumePoint point = m_impl->Reading([&] { return m_impl->Store.PointOf(job.Id); });
    point.FilesBeyondRecord = std::move(beyondRecord);
    return point;
}

KnownImages FolderJournal::EarlierImages() const
{
    return m_impl->Reading([this] { return m_impl->Store.EarlierImages(); });
}

JobRecord& FolderJournal::Begin(const CrawlJob& job, bool onlyNewImages)
{
    if (m_impl->Recording.load() != 0)
        throw std::logic_error("The journal records one job at a time; End the one before.");
    // Once a new job begins, no earlier one can go on: their markers tell nothing more.
    m_impl->RemoveStaleMarkers();
    const std::int64_t id = m_impl->Writing(
        [&] { return m_impl->Store.AddJob(job, onlyNewImages, std::time(nullptr)); });
    m_impl->StartRecording(id);
    return m_impl->Recorder;
}

JobRecord& FolderJournal::Continue(const JournaledJob& job)
{
    if (m_impl->Recording.load() != 0)
        throw std::logic_error("The journal records one job at a time; End the one before.");
    if (!job.CanResume())
        throw std::invalid_argument("A finished job cannot go on.");
    if (!m_impl->Writing([&] { return m_impl->Store.ReopenJob(job.Id); }))
        throw std::invalid_argument("The journal has no job " + std::to_string(job.Id) + ".");
    m_impl->StartRecording(job.Id);
    return m_impl->Recorder;
}

std::int64_t FolderJournal::RecordingJob() const noexcept
{
    return m_impl->Recording.load();
}

void FolderJournal::End(JobEnd end, std::string_view error)
{
    const std::int64_t job = m_impl->Recording.load();
    if (job == 0)
        throw std::logic_error("The journal is recording no job.");
    m_impl->Recorder.RecordFor(0);
    JournalEvent ended;
    ended.What = JournalEvent::Kind::JobEnded;
    ended.Job = job;
    ended.Problem = error;
    ended.End = end;
    ended.Time = std::time(nullptr);
    m_impl->Writer.Queue(std::move(ended));
    m_impl->Writer.WaitUntilWritten();
    m_impl->Recording.store(0);
    if (const int failure = m_impl->Writer.FailedWith())
        throw JournalError(JournalWriteProblem(m_impl->Path, failure));
}

std::vector<ReportRow> FolderJournal::Report(std::optional<std::int64_t> job) const
{
    return m_impl->Reading([&] { return m_impl->Store.Report(job); });
}

} // namespace zelmora
