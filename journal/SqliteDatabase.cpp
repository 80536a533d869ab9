/*
 * Owns one SQLite connection and turns its failures into SqliteError. A moved-from object holds a
 * null handle, which its destructor leaves alone. The query helpers prepare a temporary
 * SqliteStatement for each call. ErrorOf reads the connection's latest message, so it must run
 * before anything else uses the handle.
 */
#include "SqliteDatabase.h"

#include "SqliteStatement.h"

#include <sqlite3.h>
#include <utility>

namespace zelmora {
namespace {

// The errno of a failed write stays with the file SQLite wrote to, and reaches the connection
// only on some paths (not when a commit fails): the write-ahead log's first, where writes go,
// then the database file's.
int LastFileErrno(sqlite3* handle)
{
    sqlite3_file* log = nullptr;
    int error = 0;
    // A journal file that is not open has no methods, and calling through them would crash, hence
    // the checks before its errno is asked for.
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
        log && log->pMethods &&
        log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK &&
        error != 0)
        return error;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK)
        return error;
    return 0;
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, bool create)
{
    // FULLMUTEX lets threads share the handle, and EXRESCODE makes the open itself report extended
    // codes.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE;
    const int result = sqlite3_open_v2(path.c_str(), &m_handle, flags, nullptr);
    if (result != SQLITE_OK) {
        // A handle comes back even from a failed open, to carry the message.
        const SqliteError error =
            m_handle ? ErrorOf(result) : SqliteError(result, 0, sqlite3_errstr(result));
        // The error was built first because its message lives in the handle. The handle is closed
        // here since no destructor runs for an object whose constructor throws.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_handle, 1);
    sqlite3_busy_timeout(m_handle, 0);
}

SqliteDatabase::~SqliteDatabase()
{
    // If statements are still prepared on it, the connection lives on inside SQLite until the last
    // of them is finalized.
    if (m_handle)
        sqlite3_close_v2(m_handle);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            sqlite3_close_v2(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

void SqliteDatabase::Execute(const char* sql)
{
    const int result = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        throw ErrorOf(result);
}

// The last Step, which finds no row, also resets the statement.
std::vector<std::string> SqliteDatabase::TextColumn(std::string_view sql)
{
    SqliteStatement statement(*this, sql);
    std::vector<std::string> values;
    while (statement.Step())
        values.push_back(statement.Text(0));
    return values;
}

std::int64_t SqliteDatabase::Integer(std::string_view sql)
{
    SqliteStatement statement(*this, sql);
    if (!statement.Step())
        return 0;
    // Read before Start, whose reset ends the current row.
    const std::int64_t value = statement.Integer(0);
    statement.Start();
    return value;
}

bool SqliteDatabase::InTransaction() const noexcept
{
    // Autocommit is off from BEGIN until the commit or rollback.
    return sqlite3_get_autocommit(m_handle) == 0;
}

bool SqliteDatabase::ReadOnly() const noexcept
{
    // SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name; only 1
    // counts.
    return sqlite3_db_readonly(m_handle, "main") == 1;
}

void SqliteDatabase::CheckpointOnClose(bool checkpoint)
{
    // SQLite's switch turns the checkpoint off, hence the inverted value. The null pointer, cast
    // because the function is variadic, says that the resulting setting is not wanted back.
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1,
                      static_cast<int*>(nullptr));
}

SqliteError SqliteDatabase::ErrorOf(int code) const
{
    int systemError = sqlite3_system_errno(m_handle);
    // The low byte is the primary code: SQLITE_IOERR_WRITE is 778, or 3 * 256 + 10, and 10 is
    // SQLITE_IOERR. Only such errors are worth asking the files about.
    if (systemError == 0 && (code & 0xFF) == SQLITE_IOERR)
        systemError = LastFileErrno(m_handle);
    return SqliteError(code, systemError, sqlite3_errmsg(m_handle));
}

} // namespace zelmora
