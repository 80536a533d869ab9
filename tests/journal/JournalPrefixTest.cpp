// Whenever the process dies, the journal holds a beginning of what its job told: a job in a
// child process is killed at moments spread over its run, and what the file keeps is checked
// against the calls in the order they were made.
#include "ChildProcess.h"
#include "FolderJournal.h"
#include "JournalTables.h"
#include "SampleImages.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::TableRow;
using testing::TemporaryFolder;

enum class CallKind
{
    UrlListed,
    ImageListed,
    PageDone,
    ImageSettled
};

struct Call
{
    CallKind Kind;
    std::int64_t Ordinal;
};

// Step s lists URL s and image s, finishes page s and settles the image of the step before.
std::optional<Call> CallAt(std::int64_t index)
{
    const std::int64_t step = index / 4 + 1;
    switch (index % 4) {
    case 0:
        return Call{CallKind::UrlListed, step};
    case 1:
        return Call{CallKind::ImageListed, step};
    case 2:
        return Call{CallKind::PageDone, step};
    default:
        if (step == 1)
            return std::nullopt;
        return Call{CallKind::ImageSettled, step - 1};
    }
}

std::string UrlOf(std::int64_t ordinal)
{
    return "http://a.test/page/" + std::to_string(ordinal) + ",\"q\"\n";
}

std::string ImageOf(std::int64_t ordinal)
{
    return "http://a.test/" + std::to_string(ordinal) + ".png";
}

std::string FailureOf(std::int64_t ordinal)
{
    return ordinal % 5 == 0 ? "HTTP 503" : "";
}

ImageSettlement SettlementOf(std::int64_t ordinal, const std::string& savedFile)
{
    switch (ordinal % 7) {
    case 0:
        return {ImageFate::Saved, savedFile, ""};
    case 1:
        return {ImageFate::TooSmall, "", ""};
    case 2:
        return {ImageFate::NoPicture, "", ""};
    case 3:
        return {ImageFate::Duplicate, "", ""};
    case 4:
        return {ImageFate::Known, savedFile, ""};
    case 5:
        return {ImageFate::Failed, "", "HTTP 404"};
    default:
        return {ImageFate::NotDownloaded, "", "robots.txt disallows it"};
    }
}

void Tell(JobRecord& record, const Call& call, const std::string& savedFile)
{
    switch (call.Kind) {
    case CallKind::UrlListed:
        record.UrlListed(call.Ordinal, UrlOf(call.Ordinal),
                         call.Ordinal == 1 ? "" : UrlOf(call.Ordinal - 1));
        break;
    case CallKind::ImageListed:
        record.ImageListed(call.Ordinal, ImageOf(call.Ordinal), UrlOf(call.Ordinal));
        break;
    case CallKind::PageDone:
        record.PageDone(call.Ordinal, FailureOf(call.Ordinal));
        break;
    case CallKind::ImageSettled:
        record.ImageSettled(call.Ordinal, SettlementOf(call.Ordinal, savedFile));
        break;
    }
}

// Tells calls until killed, keeping at most two chunks ahead of the writer, as a real job's pace
// does: a writer slowed down (by a sanitizer) must not let the queue grow without end.
[[noreturn]] void RecordUntilKilled(const std::string& folder, const std::function<void()>& ready)
{
    FolderJournal journal(folder, true);
    JobRecord& record = journal.Begin(CrawlJob{}, false);
    const JournaledJob job = journal.LastJob().value();
    ready();
    const std::string savedFile = folder + "/saved.png";
    constexpr std::int64_t Chunk = 2000;
    for (std::int64_t index = 0; index < 40'000'000; ++index) {
        if (const auto call = CallAt(index))
            Tell(record, *call, savedFile);
        if (index % Chunk == Chunk - 1) {
            const auto written = static_cast<std::size_t>((index + 1) / 4 - Chunk / 4);
            testing::WaitUntil([&] { return journal.Report(job.Id).size() >= written; });
        }
    }
    for (;;)
        ::pause();
}

std::uintmax_t LogSize(const fs::path& folder)
{
    std::error_code error;
    const auto size = fs::file_size(folder / (std::string(JournalFileName) + "-wal"), error);
    return error ? 0 : size;
}

// Whether the rows show the call, checking that they show it as it was told.
class RecordedCalls
{
public:
    explicit RecordedCalls(const fs::path& folder)
    {
        for (const TableRow& row : testing::UrlRows(folder, 1))
            m_urls[row.Ordinal] = row;
        for (const TableRow& row : testing::ImageRows(folder, 1))
            m_images[row.Ordinal] = row;
    }

    std::int64_t HighestOrdinal() const
    {
        const std::int64_t url = m_urls.empty() ? 0 : m_urls.rbegin()->first;
        const std::int64_t image = m_images.empty() ? 0 : m_images.rbegin()->first;
        return std::max(url, image);
    }

    bool Shows(const Call& call) const
    {
        const auto url = m_urls.find(call.Ordinal);
        const auto image = m_images.find(call.Ordinal);
        switch (call.Kind) {
        case CallKind::UrlListed:
            if (url == m_urls.end())
                return false;
            EXPECT_EQ(url->second.Text, UrlOf(call.Ordinal));
            return true;
        case CallKind::ImageListed:
            if (image == m_images.end())
                return false;
            EXPECT_EQ(image->second.Text, ImageOf(call.Ordinal));
            return true;
        case CallKind::PageDone:
            if (url == m_urls.end() || !url->second.Finished)
                return false;
            EXPECT_EQ(url->second.Outcome, FailureOf(call.Ordinal));
            return true;
        case CallKind::ImageSettled:
            if (image == m_images.end() || !image->second.Finished)
                return false;
            EXPECT_EQ(image->second.Outcome, ImageFateName(SettlementOf(call.Ordinal, "").Fate));
            return true;
        }
        return false;
    }

private:
    std::map<std::int64_t, TableRow> m_urls;
    std::map<std::int64_t, TableRow> m_images;
};

// How many calls from the first the journal shows, failing when it shows any after one missing.
std::int64_t ExpectBeginningOfCalls(const fs::path& folder)
{
    const RecordedCalls recorded(folder);
    const std::int64_t end = 4 * (recorded.HighestOrdinal() + 2);
    std::int64_t shown = 0;
    bool gap = false;
    for (std::int64_t index = 0; index < end; ++index) {
        const auto call = CallAt(index);
        if (!call)
            continue;
        const bool shows = recorded.Shows(*call);
        if (shows && gap) {
            ADD_FAILURE() << "call " << index << " is there after a call missing before it";
            break;
        }
        gap = gap || !shows;
        if (!gap)
            ++shown;
    }
    return shown;
}

TEST(JournalPrefixTest, AKilledJobLeavesABeginningOfWhatItTold)
{
    std::random_device seed;
    const unsigned jitterSeed = seed();
    SCOPED_TRACE("jitter seed " + std::to_string(jitterSeed));
    std::mt19937 jitter(jitterSeed);
    // Sizes of the log to wait for; none kills the child while it may still be opening.
    const std::optional<std::uintmax_t> moments[] = {std::nullopt, 0,       16 << 10,
                                                     200 << 10,    1 << 20, 3 << 20};
    for (const auto& moment : moments) {
        const std::uintmax_t logSize = moment ? *moment + jitter() % (16 << 10) : 0;
        SCOPED_TRACE(moment ? "killed with a log grown by " + std::to_string(logSize) + " bytes"
                            : "killed at once");
        const TemporaryFolder folder;
        folder.Write("saved.png", testing::Png(5, 4));
        {
            testing::ChildProcess job([&](const std::function<void()>& ready) {
                RecordUntilKilled(folder.String(), ready);
            });
            ASSERT_TRUE(job.Started());
            if (moment) {
                ASSERT_TRUE(job.WaitUntilReady());
                // Beyond what making the journal and starting the job wrote.
                const std::uintmax_t target = LogSize(folder.Path()) + logSize;
                ASSERT_TRUE(testing::WaitUntil([&] { return LogSize(folder.Path()) >= target; }));
            }
            job.Kill();
        }
        {
            // Opens after the crash, passing its checks.
            const FolderJournal journal(folder.String(), true);
            const auto last = journal.LastJob();
            if (moment) {
                ASSERT_TRUE(last.has_value());
            }
            if (last) {
                EXPECT_EQ(last->End, std::nullopt);
                EXPECT_TRUE(last->CanResume());
            }
        }
        const std::int64_t shown = ExpectBeginningOfCalls(folder.Path());
        if (moment && *moment > 0) {
            EXPECT_GT(shown, 0);
        }
    }
}

} // namespace
} // namespace zelmora
