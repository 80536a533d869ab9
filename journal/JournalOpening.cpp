#include "JournalOpening.h"

#include "FolderJournal.h"
#include "JournalLayout.h"

#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Messages of SQLite and of its checks may run over several lines; the user gets one.
std::string OneLine(const std::string& text)
{
    constexpr std::size_t Longest = 200;
    std::string line;
    for (const char c : text) {
        if (line.size() >= Longest) {
            line += "...";
            break;
        }
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line += "; ";
        } else {
            line += c;
        }
    }
    return line;
}

[[noreturn]] void ThrowMissing(const std::string& path)
{
    throw JournalError("There is no journal " + Quoted(path) +
                       ": start a job that keeps a journal to make one.");
}

[[noreturn]] void ThrowDamaged(const std::string& path, const std::string& what)
{
    throw JournalError("The journal " + Quoted(path) + " is damaged (" + OneLine(what) +
                       "): move it out of the folder to start a new one.");
}

[[noreturn]] void ThrowNewer(const std::string& path, std::int64_t version)
{
    throw JournalError("The journal " + Quoted(path) + " has layout " + std::to_string(version) +
                       ", newer than this version of Zelmora knows (" +
                       std::to_string(JournalLayout::Current()) +
                       "): use a newer version, or move it out of the folder.");
}

[[noreturn]] void ThrowInUse(const std::string& path)
{
    throw JournalError("The journal " + Quoted(path) +
                       " is in use by another job: wait until that job ends, or stop it.");
}

[[noreturn]] void ThrowReadOnly(const std::string& path)
{
    throw JournalError("The journal " + Quoted(path) +
                       " cannot be written: allow writing to it and to its folder.");
}

[[noreturn]] void ThrowUnusable(const std::string& path, const SqliteError& error)
{
    if (error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED)
        ThrowInUse(path);
    if (error.PrimaryCode() == SQLITE_NOTADB || error.PrimaryCode() == SQLITE_CORRUPT)
        ThrowDamaged(path, error.what());
    if (error.PrimaryCode() == SQLITE_READONLY)
        ThrowReadOnly(path);
    if (error.PrimaryCode() == SQLITE_FULL)
        throw JournalError(JournalWriteProblem(path, error.WriteErrno()));
    std::string why = OneLine(error.what());
    if (error.SystemError() != 0)
        why += std::string(": ") + std::strerror(error.SystemError());
    throw JournalError("The journal " + Quoted(path) + " cannot be opened (" + why +
                       "): check that the folder is there and can be written.");
}

struct FileState
{
    bool Exists = false;
    off_t Size = 0;
};

// Told by stat, never by opening the file: closing any descriptor of it would drop the locks
// this process holds on it through another connection.
FileState StateOf(const std::string& path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {true, status.st_size};
}

// Checks that change nothing; each throws what makes the journal unusable.
void CheckUsable(SqliteDatabase& database, const std::string& path)
{
    // The first read takes the lock, or finds it taken.
    const std::int64_t version = JournalLayout::VersionOf(database);
    if (version > JournalLayout::Current())
        ThrowNewer(path, version);
    if (version < 0)
        ThrowDamaged(path, "layout " + std::to_string(version));
    if (version == 0 && database.Integer("SELECT count(*) FROM sqlite_schema") != 0)
        ThrowDamaged(path, "tables of another program");
    // SQLite reads a file cut short as if the rest were zeros, and one shorter than a page as
    // empty.
    const std::int64_t pageSize = database.Integer("PRAGMA page_size");
    const FileState file = StateOf(path);
    if (pageSize <= 0 || file.Size % pageSize != 0)
        ThrowDamaged(path, "cut short at " + std::to_string(file.Size) + " bytes");
    const std::vector<std::string> problems = database.TextColumn("PRAGMA quick_check");
    if (problems.size() != 1 || problems.front() != "ok") {
        std::string what;
        for (const std::string& problem : problems)
            what += (what.empty() ? "" : "; ") + problem;
        ThrowDamaged(path, what);
    }
    if (database.ReadOnly())
        ThrowReadOnly(path);
}

void PrepareForWriting(SqliteDatabase& database)
{
    const std::vector<std::string> mode = database.TextColumn("PRAGMA journal_mode = WAL");
    if (mode.size() != 1 || mode.front() != "wal")
        throw SqliteError(SQLITE_CANTOPEN, 0, "no write-ahead log");
    database.Execute("PRAGMA synchronous = NORMAL");
    JournalLayout::BringForward(database);
    // The write lock, held from now on until the connection closes.
    database.Execute("BEGIN IMMEDIATE; COMMIT");
}

// Removes the file, unless it holds something, while the lock on the journal is still ours.
void RemoveIfEmpty(const std::string& path)
{
    const FileState state = StateOf(path);
    if (state.Exists && state.Size == 0)
        ::unlink(path.c_str());
}

} // namespace

SqliteDatabase OpenJournal(const std::string& path, bool create)
{
    const FileState before = StateOf(path);
    if (!before.Exists && !create)
        ThrowMissing(path);
    const std::string log = path + "-wal";
    const bool logExisted = StateOf(log).Exists;
    std::optional<SqliteDatabase> database;
    try {
        database.emplace(path, create);
        // Until the journal is known to be usable, closing must not write to it.
        database->CheckpointOnClose(false);
        // One holder at a time, and the log's index in memory rather than in a shared file.
        database->Execute("PRAGMA locking_mode = EXCLUSIVE");
        CheckUsable(*database, path);
    } catch (const SqliteError& error) {
        if (error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED)
            ThrowInUse(path);
        // Reading a journal in WAL mode makes its log when there is none.
        if (!logExisted)
            RemoveIfEmpty(log);
        ThrowUnusable(path, error);
    } catch (const JournalError&) {
        if (!logExisted)
            RemoveIfEmpty(log);
        throw;
    }
    try {
        PrepareForWriting(*database);
    } catch (const SqliteError& error) {
        if (!before.Exists) {
            // Nothing of a journal that could not be made stays behind.
            ::unlink(log.c_str());
            ::unlink(path.c_str());
        }
        ThrowUnusable(path, error);
    }
    database->CheckpointOnClose(true);
    return std::move(*database);
}

std::string JournalWriteProblem(const std::string& path, int systemError)
{
    return "The journal " + Quoted(path) + " could not be written (" + std::strerror(systemError) +
           "): make room on the disk, or check it.";
}

} // namespace zelmora
