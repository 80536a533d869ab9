// One job and the journal of its folder, as both front ends use them: the journal opened before
// the job starts, what the job takes from it, its end recorded after, and the report.
#pragma once

#include "FolderJournal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

class JobJournal
{
public:
    // A new job into its DownloadFolder, recorded from its start; with onlyNewImages the images
    // the folder's earlier jobs saved are not asked for again. Throws JournalError.
    static std::unique_ptr<JobJournal> ForNewJob(const CrawlJob& job, bool onlyNewImages);
    // The last job of folder, to go on with where it stood or to report. Throws JournalError
    // when the folder has no journal or the journal no job.
    static std::unique_ptr<JobJournal> ForLastJob(const std::string& folder);

    // The report of the folder's last job, as ForLastJob(folder)->Report(false) gives it,
    // without reading its lists. Throws JournalError as ForLastJob does.
    static std::vector<ReportRow> LastJobReport(const std::string& folder);

    // Whether folder holds a journal whose last job can go on; false also for a journal that
    // cannot be used now (damaged, newer, in use). Only reads: nothing of the journal changes.
    static bool LastJobCanResume(const std::string& folder);

    // Whether the folder's last job had ended already: it has nothing left to run, and its lists
    // are what Point holds.
    bool Ended() const noexcept { return m_ended; }

    // The job to run: the one given, or the one recorded with its own settings.
    const CrawlJob& Job() const noexcept { return m_job; }
    bool OnlyNewImages() const noexcept { return m_onlyNew; }
    // The lists of a resumed job as far as they reached.
    const ResumePoint& Point() const noexcept { return m_point; }

    // What the worker takes; the record is made here, so call it once, before the job starts,
    // and only when the job has not Ended.
    JobMemory Memory();

    // Records how the job ended (failed with jobError, stopped by the user, or finished), once
    // everything it told is written. Gives the error to report: the job's own, else the
    // journal's when its end could not be written.
    std::optional<std::string> End(const std::optional<std::string>& jobError, bool stopAsked);

    // One row per image of this job, or of every job of the folder.
    std::vector<ReportRow> Report(bool allJobs) const;

private:
    explicit JobJournal(std::unique_ptr<FolderJournal> journal);

    std::unique_ptr<FolderJournal> m_journal;
    CrawlJob m_job;
    bool m_onlyNew = false;
    std::int64_t m_jobId = 0;
    bool m_ended = false;
    std::optional<JournaledJob> m_recorded;
    ResumePoint m_point;
    KnownImages m_known;
};

} // namespace zelmora
