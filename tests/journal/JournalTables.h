// A closed journal read straight from its tables, for what the journal's own reading smooths
// over (gaps in a list, rows of unknown ordinals).
#pragma once

#include "FolderJournal.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelmora::testing {

inline std::string JournalPathIn(const std::filesystem::path& folder)
{
    return (folder / JournalFileName).string();
}

struct TableRow
{
    std::int64_t Ordinal = 0;
    std::string Text;
    // URLs: whether the page was dealt with; images: whether a fate is recorded.
    bool Finished = false;
    // The page's failure or the image's fate.
    std::string Outcome;
};

inline std::vector<TableRow> RowsOf(const std::filesystem::path& folder, const char* sql,
                                    std::int64_t job)
{
    SqliteDatabase database(JournalPathIn(folder), false);
    // As the journal reads itself: no shared-memory file, which a full disk may not have room for.
    database.Execute("PRAGMA locking_mode = EXCLUSIVE");
    SqliteStatement rows(database, sql);
    rows.Start().BindInteger(1, job);
    std::vector<TableRow> found;
    while (rows.Step())
        found.push_back({rows.Integer(0), rows.Text(1), rows.Integer(2) != 0, rows.Text(3)});
    return found;
}

// The URL rows of a job, in ordinal order. The journal must not be open.
inline std::vector<TableRow> UrlRows(const std::filesystem::path& folder, std::int64_t job)
{
    return RowsOf(folder,
                  "SELECT ordinal, url, done IS NOT NULL, coalesce(failure, '') FROM urls "
                  "WHERE job = ?1 ORDER BY ordinal",
                  job);
}

// The image rows of a job, in ordinal order. The journal must not be open.
inline std::vector<TableRow> ImageRows(const std::filesystem::path& folder, std::int64_t job)
{
    return RowsOf(folder,
                  "SELECT ordinal, url, fate IS NOT NULL, coalesce(fate, '') FROM images "
                  "WHERE job = ?1 ORDER BY ordinal",
                  job);
}

} // namespace zelmora::testing
