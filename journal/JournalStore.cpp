/*
 * Keeps jobs, their settings, the URLs and images they list and what became of these in SQLite
 * tables, and reads them back for resuming, for recognising earlier images and for reports. AddJob
 * makes the job's row and gives its id, under which events then arrive in batches through Write: a
 * listing inserts a row, and later events update it by job and ordinal. One mutex guards the
 * connection and the prepared statements that the methods share. WriteOne, WriteListing and
 * SettingsOf do not take it themselves and must be called with it held.
 */
#include "JournalStore.h"

#include "JobSettingRows.h"
#include "SqliteTransaction.h"
#include "UtcTime.h"

#include <array>
#include <filesystem>
#include <utility>

namespace zelmora {
namespace {

// Used for writing and for reading: a text changed here no longer matches the end_kind of jobs
// already stored.
constexpr std::array<std::pair<JobEnd, std::string_view>, 3> EndNames = {{
    {JobEnd::Finished, "finished"},
    {JobEnd::Stopped, "stopped"},
    {JobEnd::Failed, "failed"},
}};

std::string_view NameOf(JobEnd end)
{
    for (const auto& [each, name] : EndNames) {
        if (each == end)
            return name;
    }
    return {};
}

// A text that is not in the table gives no end rather than an error.
std::optional<JobEnd> EndNamed(std::string_view name)
{
    for (const auto& [end, each] : EndNames) {
        if (each == name)
            return end;
    }
    return std::nullopt;
}

// Saved and already known images name their file in the folder; the others none.
std::string FileNameOf(const ImageSettlement& settlement)
{
    if (settlement.Fate != ImageFate::Saved && settlement.Fate != ImageFate::Known)
        return {};
    // Only the bare name is stored, "x.jpg" for "/pics/x.jpg"; PointOf and EarlierImages put
    // m_folder in front again, so the names still hold after the folder is moved.
    return std::filesystem::path(settlement.File).filename().string();
}

// The type SQLite stored decides the alternative, the reverse of AddSetting.
JobSettingRow SettingOfRow(const SqliteStatement& row)
{
    JobSettingRow setting{row.Text(0), row.Integer(1), std::int64_t{0}};
    if (row.IsText(2))
        setting.Value = row.Text(2);
    else if (row.IsReal(2))
        setting.Value = row.Real(2);
    else
        setting.Value = row.Integer(2);
    return setting;
}

// The value column has no declared type, so SQLite keeps the type bound here: 2.0 comes back as a
// real, which RowReader insists on for a double.
void AddSetting(SqliteStatement& insert, std::int64_t job, const JobSettingRow& setting)
{
    insert.Start().BindInteger(1, job).BindText(2, setting.Name).BindInteger(3, setting.Position);
    if (const auto* text = std::get_if<std::string>(&setting.Value))
        insert.BindText(4, *text);
    else if (const auto* real = std::get_if<double>(&setting.Value))
        insert.BindReal(4, *real);
    else
        insert.BindInteger(4, std::get<std::int64_t>(setting.Value));
    insert.Run();
}

} // namespace

// The statements are prepared on m_database, so it must be declared before them, and the tables
// must already be there, as after OpenJournal. OR IGNORE keeps the first row when an ordinal is
// listed twice, so a repeated listing does not wipe a fate. In m_copyKnownFacts the newest
// matching saved row wins; without one, EXISTS leaves the image alone, where the empty subquery
// would set sha256 to NULL, which the column forbids.
JournalStore::JournalStore(SqliteDatabase database, std::string folder)
    : m_database(std::move(database)), m_folder(std::move(folder)),
      m_listUrl(m_database, "INSERT OR IGNORE INTO urls (job, ordinal, url, found_on, listed) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)"),
      m_finishPage(m_database,
                   "UPDATE urls SET done = ?3, failure = ?4 WHERE job = ?1 AND ordinal = ?2"),
      m_listImage(m_database, "INSERT OR IGNORE INTO images (job, ordinal, url, page, listed) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)"),
      m_settleImage(m_database,
                    "UPDATE images SET fate = ?3, reason = ?4, file = ?5, bytes = ?6, width = ?7, "
                    "height = ?8, sha256 = ?9, settled = ?10 WHERE job = ?1 AND ordinal = ?2"),
      // An image known from an earlier job shows what its file was found to be then.
      m_copyKnownFacts(m_database,
                       "UPDATE images SET (bytes, width, height, sha256) = (SELECT saved.bytes, "
                       "saved.width, saved.height, saved.sha256 FROM images AS saved WHERE "
                       "saved.url = images.url AND saved.fate = 'saved' AND saved.file = "
                       "images.file ORDER BY saved.job DESC, saved.ordinal DESC LIMIT 1) "
                       "WHERE job = ?1 AND ordinal = ?2 AND EXISTS (SELECT 1 FROM images AS saved "
                       "WHERE saved.url = images.url AND saved.fate = 'saved' AND saved.file = "
                       "images.file)"),
      m_endJob(m_database, "UPDATE jobs SET end_kind = ?2, ended = ?3, error = ?4 WHERE id = ?1")
{}

// The job and its settings share one transaction, so no job is stored with only some of its
// settings.
std::int64_t JournalStore::AddJob(const CrawlJob& job, bool onlyNewImages, std::time_t started)
{
    const std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(m_database);
    SqliteStatement addJob(m_database,
                           "INSERT INTO jobs (started, only_new_images) VALUES (?1, ?2)");
    addJob.Start().BindText(1, UtcTimeText(started)).BindInteger(2, onlyNewImages ? 1 : 0).Run();
    // This is a value of the connection, which another insert could change; the mutex keeps other
    // callers of the store from coming in between.
    const std::int64_t id = m_database.Integer("SELECT last_insert_rowid()");
    SqliteStatement addSetting(
        m_database,
        "INSERT INTO job_settings (job, name, position, value) VALUES (?1, ?2, ?3, ?4)");
    for (const JobSettingRow& setting : SettingRowsOf(job))
        AddSetting(addSetting, id, setting);
    transaction.Commit();
    return id;
}

bool JournalStore::ReopenJob(std::int64_t job)
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement reopen(
        m_database, "UPDATE jobs SET end_kind = NULL, ended = NULL, error = '' WHERE id = ?1");
    reopen.Start().BindInteger(1, job).Run();
    // An UPDATE counts the rows it matched, even if their values were the same already: 1 for a
    // known job, 0 for an unknown id.
    return m_database.Integer("SELECT changes()") == 1;
}

// If one event throws, Commit is not reached for the batch. Order matters: an update that comes
// before its listing matches no row and is lost without an error.
void JournalStore::Write(const std::vector<JournalEvent>& events)
{
    const std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(m_database);
    for (const JournalEvent& event : events)
        WriteOne(event);
    transaction.Commit();
}

// Serves both tables because their INSERTs take the same five parameters in the same order; the
// fourth is found_on for a URL and page for an image.
void JournalStore::WriteListing(SqliteStatement& insert, const JournalEvent& event,
                                const std::string& time)
{
    insert.Start()
        .BindInteger(1, event.Job)
        .BindInteger(2, event.Ordinal)
        .BindText(3, event.Url)
        .BindText(4, event.Page)
        .BindText(5, time)
        .Run();
}

void JournalStore::WriteOne(const JournalEvent& event)
{
    const std::string time = UtcTimeText(event.Time);
    switch (event.What) {
    case JournalEvent::Kind::UrlListed:
        WriteListing(m_listUrl, event, time);
        break;
    case JournalEvent::Kind::PageDone:
        // A page that failed gets its done time too; only the failure text sets it apart from one
        // that was fetched.
        m_finishPage.Start()
            .BindInteger(1, event.Job)
            .BindInteger(2, event.Ordinal)
            .BindText(3, time)
            .BindText(4, event.Problem)
            .Run();
        break;
    case JournalEvent::Kind::ImageListed:
        WriteListing(m_listImage, event, time);
        break;
    case JournalEvent::Kind::ImageSettled:
        m_settleImage.Start()
            .BindInteger(1, event.Job)
            .BindInteger(2, event.Ordinal)
            .BindText(3, ImageFateName(event.Settlement.Fate))
            .BindText(4, event.Settlement.Reason)
            .BindText(5, FileNameOf(event.Settlement))
            .BindOptional(6, event.Facts.Bytes)
            .BindOptional(7, event.Facts.Width)
            .BindOptional(8, event.Facts.Height)
            .BindText(9, event.Facts.Sha256)
            .BindText(10, time)
            .Run();
        // Has to follow the update above, which puts the file name into the row: the copy finds
        // the earlier saving by that name and the URL.
        if (event.Settlement.Fate == ImageFate::Known)
            m_copyKnownFacts.Start().BindInteger(1, event.Job).BindInteger(2, event.Ordinal).Run();
        break;
    case JournalEvent::Kind::JobEnded:
        m_endJob.Start()
            .BindInteger(1, event.Job)
            .BindText(2, NameOf(event.End))
            .BindText(3, time)
            .BindText(4, event.Problem)
            .Run();
        break;
    }
}

std::optional<JournaledJob> JournalStore::LastJob()
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement last(m_database, "SELECT id, started, only_new_images, end_kind, error "
                                     "FROM jobs ORDER BY id DESC LIMIT 1");
    if (!last.Step())
        return std::nullopt;
    JournaledJob job = JobOfRow(last);
    // Goes back to the start to end the read after its single row, and only once JobOfRow has
    // taken the columns of that row.
    last.Start();
    job.Job = SettingsOf(job.Id);
    // The folder is not among the setting rows, so it comes from the store.
    job.Job.DownloadFolder = m_folder;
    return job;
}

JournaledJob JournalStore::JobOfRow(const SqliteStatement& row)
{
    JournaledJob job;
    job.Id = row.Integer(0);
    job.Started = row.Text(1);
    job.OnlyNewImages = row.Integer(2) != 0;
    if (!row.IsNull(3))
        job.End = EndNamed(row.Text(3));
    job.Error = row.Text(4);
    return job;
}

// The rows need no order, as RowReader finds them by name and position.
CrawlJob JournalStore::SettingsOf(std::int64_t job)
{
    SqliteStatement settings(m_database,
                             "SELECT name, position, value FROM job_settings WHERE job = ?1");
    settings.Start().BindInteger(1, job);
    std::vector<JobSettingRow> rows;
    while (settings.Step())
        rows.push_back(SettingOfRow(settings));
    return JobOfSettingRows(rows);
}

// Nothing when the image was never listed, false when it is listed without a fate, true once it
// has one.
std::optional<bool> JournalStore::IsSettled(std::int64_t job, std::int64_t ordinal)
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement image(m_database,
                          "SELECT fate IS NOT NULL FROM images WHERE job = ?1 AND ordinal = ?2");
    image.Start().BindInteger(1, job).BindInteger(2, ordinal);
    if (!image.Step())
        return std::nullopt;
    const bool settled = image.Integer(0) != 0;
    image.Start();
    return settled;
}

// Both lists are read under one lock, so no batch is written between them. The entry at index i
// has ordinal i + 1.
ResumePoint JournalStore::PointOf(std::int64_t job)
{
    const std::lock_guard lock(m_mutex);
    ResumePoint point;
    // A list goes on from its last entry of an unbroken run from 1: what the record reached.
    SqliteStatement urls(m_database, "SELECT ordinal, url, found_on, done IS NOT NULL FROM urls "
                                     "WHERE job = ?1 ORDER BY ordinal");
    urls.Start().BindInteger(1, job);
    while (urls.Step()) {
        // With ordinals 1, 2 and 4 stored, 4 is compared with 2 + 1 = 3, and the list ends after
        // 2.
        if (urls.Integer(0) != static_cast<std::int64_t>(point.Urls.size()) + 1) {
            urls.Start();
            break;
        }
        point.Urls.push_back({urls.Text(1), urls.Text(2), urls.Integer(3) != 0});
    }
    SqliteStatement images(m_database, "SELECT ordinal, url, page, fate, file FROM images "
                                       "WHERE job = ?1 ORDER BY ordinal");
    images.Start().BindInteger(1, job);
    while (images.Step()) {
        if (images.Integer(0) != static_cast<std::int64_t>(point.Images.size()) + 1) {
            images.Start();
            break;
        }
        ResumePoint::ListedImage& listed = point.Images.emplace_back();
        listed.Url = images.Text(1);
        listed.Page = images.Text(2);
        // Without a fate that can be named, Settled and Fate keep their defaults.
        if (const auto fate = ImageFateNamed(images.Text(3))) {
            listed.Settled = true;
            listed.Fate = *fate;
        }
        // An empty name joined to the folder would give the folder's own path, as if that were the
        // image.
        if (const std::string file = images.Text(4); !file.empty())
            listed.File = (std::filesystem::path(m_folder) / file).string();
    }
    return point;
}

KnownImages JournalStore::EarlierImages()
{
    const std::lock_guard lock(m_mutex);
    // The latest judgement of a URL comes last.
    SqliteStatement judged(m_database,
                           "SELECT url, fate, file, bytes FROM images WHERE fate = 'saved' OR "
                           "(fate = 'too small' AND bytes IS NOT NULL) ORDER BY url, job, ordinal");
    KnownImages known;
    while (judged.Step()) {
        // Later rows overwrite earlier ones of the same URL: saved in job 1 and too small in job 3
        // ends as too small.
        KnownImage& image = known[judged.Text(0)];
        // An empty File marks an image judged too small; a saved one has its path.
        image.File = judged.Text(1) == ImageFateName(ImageFate::Saved)
                         ? (std::filesystem::path(m_folder) / judged.Text(2)).string()
                         : std::string();
        image.Bytes = judged.OptionalInteger(3).value_or(0);
    }
    return known;
}

// Gives one job's images in the order of their ordinals or, without a job, those of all jobs by
// job and ordinal.
std::vector<ReportRow> JournalStore::Report(std::optional<std::int64_t> job)
{
    const std::lock_guard lock(m_mutex);
    constexpr std::string_view Columns =
        "SELECT job, url, page, fate, reason, file, bytes, width, height, sha256, "
        "coalesce(settled, listed) FROM images ";
    SqliteStatement rows(m_database, std::string(Columns) + (job ? "WHERE job = ?1 ORDER BY ordinal"
                                                                 : "ORDER BY job, ordinal"));
    rows.Start();
    // Only the query for one job has a parameter to bind.
    if (job)
        rows.BindInteger(1, *job);
    std::vector<ReportRow> report;
    while (rows.Step()) {
        ReportRow row;
        row.Job = rows.Integer(0);
        row.ImageUrl = rows.Text(1);
        row.PageUrl = rows.Text(2);
        // An image whose fate is still open is reported as not downloaded, with the time it was
        // listed, which coalesce falls back to while settled is NULL.
        row.Outcome =
            rows.IsNull(3) ? std::string(ImageFateName(ImageFate::NotDownloaded)) : rows.Text(3);
        row.Reason = rows.Text(4);
        row.File = rows.Text(5);
        row.Bytes = rows.OptionalInteger(6);
        row.Width = rows.OptionalInteger(7);
        row.Height = rows.OptionalInteger(8);
        row.Sha256 = rows.Text(9);
        row.Time = rows.Text(10);
        report.push_back(std::move(row));
    }
    return report;
}

} // namespace zelmora
