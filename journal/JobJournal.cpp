/*
 * Ties one FolderJournal to one job, new or resumed. The factories open the journal and load what
 * the job needs; Memory then starts the recording and hands the worker pointers into this object,
 * End closes the recording, and Report reads rows by the job's id. Whether m_recorded is set
 * decides if Memory continues the old job or begins a new one. The static queries open a journal
 * of their own just for the call.
 */
#include "JobJournal.h"

#include <utility>

namespace zelmora {

JobJournal::JobJournal(std::unique_ptr<FolderJournal> journal) : m_journal(std::move(journal)) {}

std::unique_ptr<JobJournal> JobJournal::ForNewJob(const CrawlJob& job, bool onlyNewImages)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<JobJournal> journal(
        new JobJournal(std::make_unique<FolderJournal>(job.DownloadFolder, true)));
    journal->m_job = job;
    journal->m_onlyNew = onlyNewImages;
    if (onlyNewImages)
        journal->m_known = journal->m_journal->EarlierImages();
    return journal;
}

namespace {

std::unique_ptr<FolderJournal> OpenExisting(const std::string& folder)
{
    // Asked first so that a missing journal gets a message about resuming; opening with create
    // false would refuse it as well.
    if (!FolderJournal::ExistsIn(folder))
        throw JournalError("The folder \"" + folder +
                           "\" has no journal, so it holds no job to resume.");
    return std::make_unique<FolderJournal>(folder, false);
}

JournaledJob LastJobOf(const FolderJournal& journal, const std::string& folder)
{
    std::optional<JournaledJob> last = journal.LastJob();
    if (!last)
        throw JournalError("The journal of the folder \"" + folder + "\" holds no job to resume.");
    return std::move(*last);
}

} // namespace

std::unique_ptr<JobJournal> JobJournal::ForLastJob(const std::string& folder)
{
    std::unique_ptr<JobJournal> journal(new JobJournal(OpenExisting(folder)));
    std::optional<JournaledJob> last = LastJobOf(*journal->m_journal, folder);
    journal->m_job = last->Job;
    journal->m_onlyNew = last->OnlyNewImages;
    journal->m_jobId = last->Id;
    journal->m_ended = !last->CanResume();
    // PointOf first settles the save markers, which can write images into the record, so the
    // earlier images are read only after it.
    journal->m_point = journal->m_journal->PointOf(*last);
    if (!journal->m_ended && journal->m_onlyNew)
        journal->m_known = journal->m_journal->EarlierImages();
    // Moves last away, so it has to stay the final use of it.
    journal->m_recorded = std::move(last);
    return journal;
}

std::vector<ReportRow> JobJournal::LastJobReport(const std::string& folder)
{
    const std::unique_ptr<FolderJournal> journal = OpenExisting(folder);
    const JournaledJob last = LastJobOf(*journal, folder);
    // Without this, an image whose file was saved but whose fate was not yet written would be
    // reported as not downloaded.
    journal->SettleMarkers(last);
    return journal->Report(last.Id);
}

bool JobJournal::LastJobCanResume(const std::string& folder)
{
    // A folder without a journal is refused as one that cannot be opened.
    try {
        // Holds the journal only until the function returns, so a job can open it afterwards.
        const FolderJournal journal(folder, false);
        const std::optional<JournaledJob> last = journal.LastJob();
        return last && last->CanResume();
    } catch (const JournalError&) {
        return false;
    }
}

// The result points to members of this object and to the recorder inside m_journal, so this object
// must outlive the worker's use of it.
JobMemory JobJournal::Memory()
{
    JobMemory memory;
    if (m_recorded) {
        memory.Record = &m_journal->Continue(*m_recorded);
        memory.Resume = &m_point;
    } else {
        memory.Record = &m_journal->Begin(m_job, m_onlyNew);
        // A new job gets its id only when Begin adds it; until then m_jobId is 0 and Report(false)
        // has no job to ask for.
        m_jobId = m_journal->RecordingJob();
    }
    if (m_onlyNew)
        memory.Known = &m_known;
    return memory;
}

std::optional<std::string> JobJournal::End(const std::optional<std::string>& jobError,
                                           bool stopAsked)
{
    // The image limit ends a job as its list's end does; only a stop leaves it to resume.
    const JobEnd end = jobError ? JobEnd::Failed : stopAsked ? JobEnd::Stopped : JobEnd::Finished;
    // Only JournalError is turned into a result. Calling this without Memory before it lets the
    // std::logic_error of FolderJournal::End through.
    try {
        // Waits only for what the worker told and the journal's thread has not written yet.
        m_journal->End(end, jobError.value_or(""));
    } catch (const JournalError& failure) {
        // The job's own error says more than the journal's.
        if (!jobError)
            return failure.what();
    }
    return jobError;
}

std::vector<ReportRow> JobJournal::Report(bool allJobs) const
{
    return m_journal->Report(allJobs ? std::nullopt : std::optional<std::int64_t>(m_jobId));
}

} // namespace zelmora
