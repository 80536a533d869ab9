// BEGIN IMMEDIATE until Commit; rolled back when left without it, so that a failed write leaves
// the file as the last commit left it.
#pragma once

namespace zelmora {

class SqliteDatabase;

class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void Commit();

private:
    SqliteDatabase& m_database;
    bool m_committed = false;
};

} // namespace zelmora
