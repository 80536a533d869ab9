/*
 * Creates a journal's tables and brings older ones up to date by running the SQL steps that its
 * stored version has not had yet. The version is also the index of the next step: at 0, Steps[0]
 * runs and the journal becomes version 1, and at Current() nothing is left to do.
 */
#include "JournalLayout.h"

#include "SqliteDatabase.h"
#include "SqliteTransaction.h"

#include <array>
#include <string>

namespace zelmora {
namespace {

// Step n takes a journal from version n to n + 1. Steps are only ever added, never changed.
constexpr std::array<const char*, 1> Steps = {
    // Texts keep every byte they were given; a row's times are UTC, "2026-12-18T08:01:04Z".
    R"sql(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    only_new_images INTEGER NOT NULL,
    -- 'finished', 'stopped' or 'failed'; NULL while it runs and after it was killed.
    end_kind TEXT,
    ended TEXT,
    error TEXT NOT NULL DEFAULT ''
);
-- One row per setting; a list has its length at position 0 and its entries from 1.
CREATE TABLE job_settings (
    job INTEGER NOT NULL,
    name TEXT NOT NULL,
    position INTEGER NOT NULL,
    value,
    PRIMARY KEY (job, name, position)
) WITHOUT ROWID;
CREATE TABLE urls (
    job INTEGER NOT NULL,
    ordinal INTEGER NOT NULL,
    url TEXT NOT NULL,
    found_on TEXT NOT NULL,
    listed TEXT NOT NULL,
    -- When its page was dealt with; NULL until then.
    done TEXT,
    -- Why its page could not be fetched; '' when it was.
    failure TEXT,
    PRIMARY KEY (job, ordinal)
) WITHOUT ROWID;
CREATE TABLE images (
    job INTEGER NOT NULL,
    ordinal INTEGER NOT NULL,
    url TEXT NOT NULL,
    page TEXT NOT NULL,
    listed TEXT NOT NULL,
    -- ImageFateName; NULL until its fate is known.
    fate TEXT,
    reason TEXT NOT NULL DEFAULT '',
    -- The name in the folder, for saved and already known images.
    file TEXT NOT NULL DEFAULT '',
    bytes INTEGER,
    width INTEGER,
    height INTEGER,
    sha256 TEXT NOT NULL DEFAULT '',
    settled TEXT,
    PRIMARY KEY (job, ordinal)
) WITHOUT ROWID;
-- The latest saving of an image URL, for the images a new job need not ask for again.
CREATE INDEX images_saved ON images (url, job, ordinal) WHERE fate = 'saved';
)sql",
};

// The step and its number are committed together. With the number set separately, a stop in
// between would leave the tables made under the old version, and the next opening would fail on
// creating them again.
void TakeStep(SqliteDatabase& database, std::size_t step)
{
    SqliteTransaction transaction(database);
    database.Execute(Steps[step]);
    // A pragma takes no parameters; the number is the program's own.
    database.Execute(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
    transaction.Commit();
}

} // namespace

std::int64_t JournalLayout::Current() noexcept
{
    return static_cast<std::int64_t>(Steps.size());
}

std::int64_t JournalLayout::VersionOf(SqliteDatabase& database)
{
    // SQLite also gives 0 for a database whose version was never set, so 0 alone does not tell a
    // new journal from another program's tables.
    return database.Integer("PRAGMA user_version");
}

// The version must not be negative, as it becomes an index; OpenJournal refuses such a journal
// first. One above Current() is left as it is.
void JournalLayout::BringForward(SqliteDatabase& database)
{
    for (auto version = VersionOf(database); version < Current(); ++version)
        TakeStep(database, static_cast<std::size_t>(version));
}

} // namespace zelmora
