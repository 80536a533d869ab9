/*
 * Wraps a prepared statement for repeated use: Start, then the chained Bind calls, then Run, or
 * Step with the columns read after each row. Parameters count from 1, columns from 0. Step resets
 * the statement when it ends or fails; a caller that stops at an earlier row must call Start, or
 * the statement stays open and can hold its read lock.
 */
#include "SqliteStatement.h"

#include "SqliteDatabase.h"

#include <cstdint>
#include <sqlite3.h>
#include <utility>

namespace zelmora {
namespace {

// SQLITE_TRANSIENT without the C cast of its macro: SQLite copies the value at once.
sqlite3_destructor_type CopiedBySqlite()
{
    return reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));
}

} // namespace

// Keeps the database's address for later errors, so that object must stay in place while the
// statement is used. Only the first statement in sql is compiled. PERSISTENT tells SQLite to
// expect a long life and many runs.
SqliteStatement::SqliteStatement(const SqliteDatabase& database, std::string_view sql)
    : m_database(&database)
{
    const int result =
        sqlite3_prepare_v3(database.Handle(), sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (result != SQLITE_OK)
        throw database.ErrorOf(result);
}

SqliteStatement::~SqliteStatement()
{
    // Finalizing null does nothing, which covers a moved-from statement.
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_database(other.m_database), m_statement(std::exchange(other.m_statement, nullptr))
{}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_database = other.m_database;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

// The reset comes first because SQLite refuses to bind while a statement is running. It keeps old
// bindings, so they are cleared too: a parameter not bound again is NULL rather than the last
// run's value. The reset's result only repeats an error of the last step.
SqliteStatement& SqliteStatement::Start()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return *this;
}

SqliteStatement& SqliteStatement::BindInteger(int index, std::int64_t value)
{
    ThrowIfFailed(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::BindReal(int index, double value)
{
    ThrowIfFailed(sqlite3_bind_double(m_statement, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::BindText(int index, std::string_view value)
{
    // A null pointer would bind NULL rather than the empty text.
    const char* bytes = value.data() ? value.data() : "";
    // The length is passed, so the view needs no terminating zero, and the copy lets it go out of
    // scope before the statement runs.
    ThrowIfFailed(sqlite3_bind_text64(m_statement, index, bytes, value.size(), CopiedBySqlite(),
                                      SQLITE_UTF8));
    return *this;
}

SqliteStatement& SqliteStatement::BindOptional(int index, std::optional<std::int64_t> value)
{
    if (value)
        return BindInteger(index, *value);
    ThrowIfFailed(sqlite3_bind_null(m_statement, index));
    return *this;
}

bool SqliteStatement::Step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE) {
        // Ends the statement's hold on the database at once. The bindings stay until Start.
        sqlite3_reset(m_statement);
        return false;
    }
    // Built before the reset, while the connection still holds the message of the failed step.
    const SqliteError error = m_database->ErrorOf(result);
    sqlite3_reset(m_statement);
    throw error;
}

// Rows the statement gives are passed over; stepping to the end completes it and resets it.
void SqliteStatement::Run()
{
    while (Step()) {
    }
}

bool SqliteStatement::IsNull(int column) const
{
    // The type must be asked before the value is read in another type: after a conversion SQLite
    // no longer defines the answer. This holds for IsReal and IsText too.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool SqliteStatement::IsReal(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_FLOAT;
}

bool SqliteStatement::IsText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}

std::int64_t SqliteStatement::Integer(int column) const
{
    // NULL reads as 0 here; OptionalInteger tells the two apart.
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::Real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string SqliteStatement::Text(int column) const
{
    // The text is fetched before its size, because fetching may convert the value and the size
    // must be that of the converted UTF-8. The pointer lasts only until the next step, reset or
    // conversion, so the bytes are copied out.
    const auto* bytes = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!bytes || size <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::int64_t> SqliteStatement::OptionalInteger(int column) const
{
    if (IsNull(column))
        return std::nullopt;
    return Integer(column);
}

void SqliteStatement::ThrowIfFailed(int result) const
{
    // A parameter index the statement does not have ends up here as well.
    if (result != SQLITE_OK)
        throw m_database->ErrorOf(result);
}

} // namespace zelmora
