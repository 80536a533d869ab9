#include "SqliteTransaction.h"

#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace zelmora {

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : m_database(database)
{
    m_database.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    // SQLite has rolled back by itself after some errors (a full disk among them).
    if (!m_committed && m_database.InTransaction())
        sqlite3_exec(m_database.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit()
{
    m_database.Execute("COMMIT");
    m_committed = true;
}

} // namespace zelmora
