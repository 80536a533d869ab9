// A prepared statement of one connection, finalized with the object. Every value from outside
// is bound to a parameter, never written into the SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace zelmora {

class SqliteDatabase;

class SqliteStatement
{
public:
    SqliteStatement(const SqliteDatabase& database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Forgets the rows and values of the last run: a statement left mid-way would keep its read
    // open.
    SqliteStatement& Start();

    // Parameters count from 1. Text is copied.
    SqliteStatement& BindInteger(int index, std::int64_t value);
    SqliteStatement& BindReal(int index, double value);
    SqliteStatement& BindText(int index, std::string_view value);
    // Null for nothing.
    SqliteStatement& BindOptional(int index, std::optional<std::int64_t> value);

    // Whether there is a row to read; starts afresh by itself once the rows are through or on an
    // error, which it throws as SqliteError.
    bool Step();
    // Steps through to the end.
    void Run();

    // Columns count from 0.
    bool IsNull(int column) const;
    bool IsReal(int column) const;
    bool IsText(int column) const;
    std::int64_t Integer(int column) const;
    double Real(int column) const;
    // Every byte, a zero byte too.
    std::string Text(int column) const;
    std::optional<std::int64_t> OptionalInteger(int column) const;

private:
    void ThrowIfFailed(int result) const;

    const SqliteDatabase* m_database;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace zelmora
