// The journal's connection and what is written and read through it. Every call takes the
// connection for itself alone, so that reads from other threads wait at most for one batch of
// the writer thread.
#pragma once

#include "FolderJournal.h"
#include "JournalEvent.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

class JournalStore
{
public:
    JournalStore(SqliteDatabase database, std::string folder);

    // The new job's id.
    std::int64_t AddJob(const CrawlJob& job, bool onlyNewImages, std::time_t started);
    // The job runs again: its end is forgotten. False when there is no such job.
    bool ReopenJob(std::int64_t job);
    // In one transaction, in order; nothing of them when it fails. Throws SqliteError.
    void Write(const std::vector<JournalEvent>& events);

    std::optional<JournaledJob> LastJob();
    // Whether the image's fate is recorded; nothing when the image is not listed.
    std::optional<bool> IsSettled(std::int64_t job, std::int64_t ordinal);
    ResumePoint PointOf(std::int64_t job);
    KnownImages EarlierImages();
    std::vector<ReportRow> Report(std::optional<std::int64_t> job);

private:
    void WriteOne(const JournalEvent& event);
    // An entry of the URL list or the image list.
    static void WriteListing(SqliteStatement& insert, const JournalEvent& event,
                             const std::string& time);
    JournaledJob JobOfRow(const SqliteStatement& row);
    CrawlJob SettingsOf(std::int64_t job);

    std::mutex m_mutex;
    SqliteDatabase m_database;
    std::string m_folder;
    SqliteStatement m_listUrl;
    SqliteStatement m_finishPage;
    SqliteStatement m_listImage;
    SqliteStatement m_settleImage;
    SqliteStatement m_copyKnownFacts;
    SqliteStatement m_endJob;
};

} // namespace zelmora
