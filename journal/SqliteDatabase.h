// One connection to an SQLite file, closed with the object. SQL given to it is the program's own
// text; values from outside go through SqliteStatement's bound parameters.
#pragma once

#include "SqliteError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zelmora {

class SqliteDatabase
{
public:
    // Opens the file, making it when create holds and there is none. Never waits for a lock that
    // another connection holds: SQLITE_BUSY comes back at once instead.
    SqliteDatabase(const std::string& path, bool create);
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* Handle() const noexcept { return m_handle; }

    // Runs statements that take no parameters.
    void Execute(const char* sql);
    // The first column of every row the statement gives, as text.
    std::vector<std::string> TextColumn(std::string_view sql);
    // The first column of the first row, as an integer; 0 when there is no row.
    std::int64_t Integer(std::string_view sql);

    bool InTransaction() const noexcept;
    // SQLite opens a file it may not write read-only, without saying so.
    bool ReadOnly() const noexcept;
    // Whether closing copies the write-ahead log into the file and removes the log.
    void CheckpointOnClose(bool checkpoint);

    // The error SQLite reports for code, with its message and the errno behind it.
    SqliteError ErrorOf(int code) const;

private:
    sqlite3* m_handle = nullptr;
};

} // namespace zelmora
