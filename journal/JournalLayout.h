// The tables of a journal, by layout version (PRAGMA user_version). Each version is reached from
// the one before by one step in a transaction of its own, so that a journal is always of some
// whole version, whenever the program stops.
#pragma once

#include <cstdint>

namespace zelmora {

class SqliteDatabase;

class JournalLayout
{
public:
    // The layout this program writes; a journal of a higher one is not for it.
    static std::int64_t Current() noexcept;

    static std::int64_t VersionOf(SqliteDatabase& database);

    // Takes the journal from its version to Current(), step by step. A new file is version 0.
    static void BringForward(SqliteDatabase& database);
};

} // namespace zelmora
