// A disk that refuses the journal's writes (full, or past a file size the kernel allows) ends the
// job with the journal's file and the reason; the journal stays whole, holds a beginning of what
// was told, and nothing told after the failure is written, even when room comes back.
#include "FileSizeLimit.h"
#include "FolderJournal.h"
#include "HttpFetcher.h"
#include "JournalTables.h"
#include "SmallDisk.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::JournalPathIn;
using testing::TemporaryFolder;

std::string UrlOf(std::int64_t ordinal)
{
    return "http://a.test/" + std::to_string(ordinal) + "/" + std::string(300, 'x');
}

struct FillOutcome
{
    // How many URLs were told before the failure showed.
    std::int64_t Told = 0;
    std::string Error;
    std::string EndError;
};

// Lists URLs until the journal cannot write them; then, after makeRoom, lists more and ends the
// job.
FillOutcome FillJournal(const fs::path& folder, const std::function<void()>& makeRoom)
{
    FillOutcome outcome;
    FolderJournal journal(folder.string(), true);
    JobRecord& record = journal.Begin(CrawlJob{}, false);
    for (std::int64_t ordinal = 1; ordinal <= 1'000'000 && outcome.Error.empty(); ++ordinal) {
        record.UrlListed(ordinal, UrlOf(ordinal), "");
        outcome.Told = ordinal;
        if (ordinal % 200 == 0) {
            // Batches of a size that fits before the disk fills.
            const JournaledJob job = journal.LastJob().value();
            EXPECT_TRUE(testing::WaitUntil([&] {
                try {
                    record.ThrowIfFailed();
                    return static_cast<std::int64_t>(journal.PointOf(job).Urls.size()) == ordinal;
                } catch (const TransferError& error) {
                    outcome.Error = error.what();
                    return true;
                }
            }));
        }
    }
    makeRoom();
    for (std::int64_t more = 1; more <= 300; ++more)
        record.UrlListed(outcome.Told + more, UrlOf(outcome.Told + more), "");
    try {
        journal.End(JobEnd::Failed, outcome.Error);
    } catch (const JournalError& error) {
        outcome.EndError = error.what();
    }
    return outcome;
}

// The journal opens, passing its checks, and holds URLs 1 to n as told, n short of what was told.
void ExpectWholeBeginning(const fs::path& folder, std::int64_t told)
{
    {
        const FolderJournal journal(folder.string(), false);
        ASSERT_TRUE(journal.LastJob().has_value());
        EXPECT_EQ(journal.LastJob()->End, std::nullopt) << "the end could not be written";
    }
    const std::vector<testing::TableRow> urls = testing::UrlRows(folder, 1);
    EXPECT_GT(urls.size(), 0u);
    EXPECT_LT(static_cast<std::int64_t>(urls.size()), told);
    for (std::size_t index = 0; index < urls.size(); ++index) {
        ASSERT_EQ(urls[index].Ordinal, static_cast<std::int64_t>(index) + 1);
        ASSERT_EQ(urls[index].Text, UrlOf(urls[index].Ordinal));
    }
}

void ExpectRefusalOf(const FillOutcome& outcome, const fs::path& folder, int reason)
{
    const std::string path = JournalPathIn(folder);
    EXPECT_EQ(outcome.Error, "Cannot write file \"" + path + "\". " + std::strerror(reason));
    EXPECT_NE(outcome.EndError.find("\"" + path + "\""), std::string::npos) << outcome.EndError;
    EXPECT_NE(outcome.EndError.find(std::strerror(reason)), std::string::npos) << outcome.EndError;
}

TEST(JournalFullDiskTest, AFileSizeLimitStopsTheWriterAndTheJournalStaysWhole)
{
    const TemporaryFolder folder;
    FillOutcome outcome;
    {
        const testing::FileSizeLimit limit(256 * 1024);
        // The journal is closed under the limit too.
        outcome = FillJournal(folder.Path(), [] {});
    }
    ExpectRefusalOf(outcome, folder.Path(), EFBIG);
    ExpectWholeBeginning(folder.Path(), outcome.Told);
}

TEST(JournalFullDiskTest, ANewJournalThatCannotBeWrittenLeavesNothing)
{
    const TemporaryFolder folder;
    const testing::FileSizeLimit limit(0);
    try {
        FolderJournal journal(folder.String(), true);
        ADD_FAILURE() << "made a journal that cannot be written";
    } catch (const JournalError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(EFBIG)), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST(JournalFullDiskTest, AFullDiskStopsTheWriterForGoodAndTheJournalStaysWhole)
{
    const TemporaryFolder root;
    const fs::path disk = root.Path() / "disk";
    const testing::SmallDisk small(disk, "512k");
    if (!small.Mounted())
        GTEST_SKIP() << "no file system can be mounted here (" << std::strerror(errno)
                     << "); the file size limit shows the same";
    testing::WriteFileBytes(disk / "room.bin", std::string(128 * 1024, 'r'));
    const FillOutcome outcome = FillJournal(disk, [&] { fs::remove(disk / "room.bin"); });
    ExpectRefusalOf(outcome, disk, ENOSPC);
    ExpectWholeBeginning(disk, outcome.Told);
}

} // namespace
} // namespace zelmora
