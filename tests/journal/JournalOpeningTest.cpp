// A journal that cannot be used is refused with one line naming it and saying what to do, and
// is left exactly as it was: missing, damaged, of a newer layout, or held by another job in this
// process or another. A holder that is killed lets go of it.
#include "ChildProcess.h"
#include "FolderJournal.h"
#include "JournalLayout.h"
#include "JournalTables.h"
#include "SqliteDatabase.h"
#include "TemporaryFolder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::JournalPathIn;
using testing::TemporaryFolder;

const std::string JournalName(JournalFileName);

// A journal of a finished job with enough rows to span many pages.
void MakeJournal(const TemporaryFolder& folder)
{
    FolderJournal journal(folder.String(), true);
    JobRecord& record = journal.Begin(CrawlJob{}, false);
    for (std::int64_t ordinal = 1; ordinal <= 3000; ++ordinal) {
        record.UrlListed(ordinal, "http://a.test/page/" + std::to_string(ordinal), "");
        record.ImageListed(ordinal, "http://a.test/" + std::to_string(ordinal) + ".png",
                           "http://a.test/");
    }
    journal.End(JobEnd::Finished);
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Expects the open to be refused with a one-line message that names the journal's full path and
// holds what; the folder keeps the same files with the same bytes.
void ExpectRefused(const TemporaryFolder& folder, bool create, const std::string& what)
{
    const std::set<std::string> names = folder.Names();
    const std::string bytes = folder.Read(JournalName);
    try {
        FolderJournal journal(folder.String(), create);
        ADD_FAILURE() << "opened; expected " << what;
    } catch (const JournalError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("\"" + JournalPathIn(folder.Path()) + "\""), std::string::npos)
            << message;
        EXPECT_NE(message.find(what), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(folder.Names(), names);
    EXPECT_TRUE(folder.Read(JournalName) == bytes) << "the journal was changed";
}

TEST(JournalOpeningTest, NoJournalIsMadeUnlessAskedFor)
{
    const TemporaryFolder folder;
    EXPECT_FALSE(FolderJournal::ExistsIn(folder.String()));
    ExpectRefused(folder, false, "There is no journal");
    EXPECT_TRUE(folder.Names().empty());
    {
        const FolderJournal journal(folder.String(), true);
        EXPECT_EQ(journal.Folder(), folder.String());
    }
    EXPECT_TRUE(FolderJournal::ExistsIn(folder.String()));
    EXPECT_EQ(folder.Names(), std::set<std::string>{JournalName});
}

TEST(JournalOpeningTest, AnEmptyFileBecomesAJournalOfTheCurrentLayout)
{
    const TemporaryFolder folder;
    folder.Write(JournalName, "");
    {
        const FolderJournal journal(folder.String(), false);
        EXPECT_FALSE(journal.LastJob().has_value());
    }
    SqliteDatabase database(JournalPathIn(folder.Path()), false);
    EXPECT_EQ(JournalLayout::VersionOf(database), JournalLayout::Current());
    EXPECT_EQ(database.TextColumn("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(JournalOpeningTest, ADamagedJournalIsRefusedUnchanged)
{
    const TemporaryFolder source;
    MakeJournal(source);
    const std::string journal = source.Read(JournalName);
    ASSERT_GT(journal.size(), 16u * 4096);
    const struct
    {
        std::string Name;
        std::string Bytes;
    } cases[] = {
        {"random bytes", RandomBytes(8192, 1)},
        {"a few random bytes", RandomBytes(10, 2)},
        {"random bytes after the header", journal.substr(0, 100) + RandomBytes(8092, 3)},
        {"text", "http://a.test/\r\n"},
        {"cut to one byte", journal.substr(0, 1)},
        {"cut inside the header", journal.substr(0, 50)},
        {"cut after the header", journal.substr(0, 100)},
        {"cut to one page", journal.substr(0, 4096)},
        {"cut to half", journal.substr(0, journal.size() / 2)},
        {"cut by a page", journal.substr(0, journal.size() - 4096)},
        {"cut by a byte", journal.substr(0, journal.size() - 1)},
        {"pages overwritten",
         journal.substr(0, 8192) + std::string(8192, '\0') + journal.substr(16384)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Name);
        const TemporaryFolder folder;
        folder.Write(JournalName, each.Bytes);
        ExpectRefused(folder, true, "is damaged");
    }
}

TEST(JournalOpeningTest, TheDatabaseOfAnotherProgramIsRefusedUnchanged)
{
    const TemporaryFolder folder;
    {
        SqliteDatabase other(JournalPathIn(folder.Path()), true);
        other.Execute("CREATE TABLE jobs (name TEXT)");
    }
    ExpectRefused(folder, true, "tables of another program");
}

TEST(JournalOpeningTest, ANewerLayoutIsRefusedUnchanged)
{
    const TemporaryFolder folder;
    MakeJournal(folder);
    {
        SqliteDatabase database(JournalPathIn(folder.Path()), false);
        database.Execute(
            ("PRAGMA user_version = " + std::to_string(JournalLayout::Current() + 1)).c_str());
    }
    ExpectRefused(folder, true,
                  "has layout " + std::to_string(JournalLayout::Current() + 1) + ", newer");
}

TEST(JournalOpeningTest, AFolderInThePlaceOfTheJournalIsRefused)
{
    const TemporaryFolder folder;
    fs::create_directory(folder.Path() / JournalName);
    ExpectRefused(folder, true, "cannot be opened");
}

// Whether SQLite in another program finds the file locked.
bool LockedForOtherProcesses(const std::string& path)
{
    const std::string command =
        std::string(ZELMORA_SYSTEM_PYTHON) +
        " -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1], timeout=0).execute(\"PRAGMA "
        "user_version\")' '" +
        path + "' 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    if (!output)
        return false;
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
        text.append(buffer, read);
    ::pclose(output);
    return text.find("database is locked") != std::string::npos;
}

TEST(JournalOpeningTest, ASecondJobInThisProcessIsRefusedAtOnce)
{
    const TemporaryFolder folder;
    {
        FolderJournal first(folder.String(), true);
        first.Begin(CrawlJob{}, false).UrlListed(1, "http://a.test/", "");
        // Refused, not waited for; whatever the folder is called.
        for (const std::string& name :
             {folder.String(), folder.String() + "/",
              folder.String() + "/../" + folder.Path().filename().string()}) {
            EXPECT_THROW(FolderJournal(name, true), JournalError) << name;
            try {
                FolderJournal second(name, false);
            } catch (const JournalError& error) {
                EXPECT_NE(std::string(error.what()).find("in use by another job"),
                          std::string::npos);
            }
        }
        // Closing the refused openers' descriptors of the file kept the holder's locks, which
        // POSIX drops with any descriptor of the file the process closes.
        EXPECT_TRUE(LockedForOtherProcesses(JournalPathIn(folder.Path())));
        first.End(JobEnd::Finished);
        EXPECT_EQ(first.Report(1).size(), 0u);
    }
    const FolderJournal again(folder.String(), false);
    EXPECT_EQ(again.LastJob()->Id, 1);
}

TEST(JournalOpeningTest, AJobInAnotherProcessHoldsItUntilKilled)
{
    const TemporaryFolder folder;
    MakeJournal(folder);
    {
        testing::ChildProcess holder([&](const std::function<void()>& ready) {
            FolderJournal journal(folder.String(), false);
            journal.Begin(CrawlJob{}, false);
            ready();
            for (;;)
                ::pause();
        });
        ASSERT_TRUE(holder.WaitUntilReady());
        // The refusal writes nothing; what the holder wrote is in its log.
        ExpectRefused(folder, true, "in use by another job");
        ExpectRefused(folder, false, "in use by another job");
        holder.Kill();
    }
    // The kernel let go of the dead holder's locks; its unended job is there.
    const FolderJournal journal(folder.String(), false);
    const auto job = journal.LastJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->Id, 2);
    EXPECT_EQ(job->End, std::nullopt);
}

} // namespace
} // namespace zelmora
