// A journal records what jobs tell it and gives it back after reopening: settings, lists, fates,
// the report, the images saved, and a job that goes on.
#include "FolderJournal.h"

#include "JournalTables.h"
#include "ProxyAddress.h"
#include "SampleImages.h"
#include "Sha256Hex.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::TemporaryFolder;

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A time recorded between the two given, in the journal's form.
void ExpectTimeBetween(const std::string& time, const std::string& earliest,
                       const std::string& latest)
{
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << time;
    EXPECT_LE(earliest, time);
    EXPECT_LE(time, latest);
}

// Every setting away from its default, texts and lists holding separators, quotes, line breaks
// and non-ASCII.
CrawlJob EverySettingChanged()
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = {"http://a.test/one,two", "http://b.test/\"q\"\nnext line\r\n",
                     "http://caf\xC3\xA9.test/\xE6\x97\xA5", "", "\t"};
    job.Query = "cats, \"dogs\"\nand \\ more";
    job.Engine = SearchEngine::Yandex;
    job.CreativeCommons = true;
    job.UseBrowser = true;
    job.Recursive = false;
    job.Scope = LinkScope::SubdomainNameOnly;
    job.IgnoreUrlExtensions = "exe zip";
    job.ImageExtensions = "png\ngif";
    job.IgnoreURLS = {"*ads*", "a,b", "line\nbreak", "caf\xC3\xA9", "nul \0 inside"s};
    job.ConnectionTimeoutMs = 1234;
    job.ResponseTimeoutMs = 4321;
    job.UserAgent = "Agent/1.0 \"x\", y";
    job.MinimumFileSize = 0;
    job.ImageLimit = 7;
    job.DownloadToFolder = false;
    job.Connections = MaxConnections;
    job.OnlyRealImages = true;
    job.MinimumWidth = 640;
    job.MinimumHeight = MaxImageDimension;
    job.SkipDuplicates = true;
    job.DownloadFolder = "/somewhere/else";
    job.Connection.SendReferer = true;
    job.Connection.CookiesFile = "/home/u/cookies \"file\".txt";
    job.Connection.Proxy = ProxyChoice::Url;
    job.Connection.ProxyUrl = "socks5h://user:pa%3As-secret@proxy.test:1080";
    job.Connection.WaitSeconds = 0.1;
    job.Connection.RandomWait = true;
    job.Connection.ObeyRobots = true;
    job.Connection.Retries = MaxRetries;
    return job;
}

CrawlJob EmptyLists()
{
    CrawlJob job;
    job.StartUrls.clear();
    job.IgnoreURLS.clear();
    job.Query.clear();
    // A number the window may hand over that names no engine.
    job.Engine = static_cast<SearchEngine>(42);
    job.Connection.WaitSeconds = 1e-300;
    return job;
}

void ExpectSameSettings(const CrawlJob& read, const CrawlJob& told, const std::string& folder)
{
    EXPECT_EQ(read.Mode, told.Mode);
    EXPECT_EQ(read.StartUrls, told.StartUrls);
    EXPECT_EQ(read.Query, told.Query);
    EXPECT_EQ(read.Engine, told.Engine);
    EXPECT_EQ(read.CreativeCommons, told.CreativeCommons);
    EXPECT_EQ(read.UseBrowser, told.UseBrowser);
    EXPECT_EQ(read.Recursive, told.Recursive);
    EXPECT_EQ(read.Scope, told.Scope);
    EXPECT_EQ(read.IgnoreUrlExtensions, told.IgnoreUrlExtensions);
    EXPECT_EQ(read.ImageExtensions, told.ImageExtensions);
    EXPECT_EQ(read.IgnoreURLS, told.IgnoreURLS);
    EXPECT_EQ(read.ConnectionTimeoutMs, told.ConnectionTimeoutMs);
    EXPECT_EQ(read.ResponseTimeoutMs, told.ResponseTimeoutMs);
    EXPECT_EQ(read.UserAgent, told.UserAgent);
    EXPECT_EQ(read.MinimumFileSize, told.MinimumFileSize);
    EXPECT_EQ(read.ImageLimit, told.ImageLimit);
    EXPECT_EQ(read.DownloadToFolder, told.DownloadToFolder);
    EXPECT_EQ(read.Connections, told.Connections);
    EXPECT_EQ(read.OnlyRealImages, told.OnlyRealImages);
    EXPECT_EQ(read.MinimumWidth, told.MinimumWidth);
    EXPECT_EQ(read.MinimumHeight, told.MinimumHeight);
    EXPECT_EQ(read.SkipDuplicates, told.SkipDuplicates);
    EXPECT_EQ(read.DownloadFolder, folder);
    ConnectionOptions withoutPassword = told.Connection;
    withoutPassword.ProxyUrl = SeparateProxyPassword(told.Connection.ProxyUrl).Url;
    EXPECT_EQ(read.Connection, withoutPassword);
}

TEST(FolderJournalTest, SettingsComeBackExactlyWithoutTheProxyPassword)
{
    for (const CrawlJob& told : {EverySettingChanged(), EmptyLists(), CrawlJob{}}) {
        const TemporaryFolder folder;
        for (const bool onlyNew : {true, false}) {
            {
                FolderJournal journal(folder.String(), true);
                journal.Begin(told, onlyNew);
                journal.End(JobEnd::Finished);
            }
            const FolderJournal journal(folder.String(), false);
            const auto job = journal.LastJob();
            ASSERT_TRUE(job.has_value());
            ExpectSameSettings(job->Job, told, folder.String());
            EXPECT_EQ(job->OnlyNewImages, onlyNew);
        }
        EXPECT_EQ(folder.Read(std::string(JournalFileName)).find("secret"), std::string::npos)
            << "the proxy password went into the file";
    }
}

TEST(FolderJournalTest, NoProxyPasswordReachesTheFile)
{
    // Each password is told the way a user may type it: plain, percent-encoded, with the
    // characters that end a user or a host.
    const struct
    {
        std::string Url;
        std::string Secret;
    } cases[] = {
        {"http://user:Sesame1@proxy.test:3128", "Sesame1"},
        {"socks5h://user:Open%20Sesame2@proxy.test", "Sesame2"},
        {"http://user:p@ss Sesame3@proxy.test:1", "Sesame3"},
        {"https://us%40er:Ses:ame4@[::1]:8443/", "ame4"},
        {"http://:Sesame5@proxy.test", "Sesame5"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Url);
        const TemporaryFolder folder;
        CrawlJob told;
        told.Connection.Proxy = ProxyChoice::Url;
        told.Connection.ProxyUrl = each.Url;
        {
            FolderJournal journal(folder.String(), true);
            journal.Begin(told, false);
            journal.End(JobEnd::Stopped);
            EXPECT_EQ(journal.LastJob()->Job.Connection.ProxyUrl,
                      SeparateProxyPassword(each.Url).Url);
        }
        EXPECT_EQ(folder.Names(), std::set<std::string>{std::string(JournalFileName)});
        EXPECT_EQ(folder.Read(std::string(JournalFileName)).find(each.Secret), std::string::npos);
    }
}

// What the first job of the round trip tells, and what it saved where.
class RoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.Write("saved.png", picture);
        folder.Write("drawing.svg", testing::Svg());
        folder.Write("old.png", "old");
    }

    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }

    // Three URLs, two pages dealt with; an image of every fate, one listed only.
    void TellFirstJob(JobRecord& record)
    {
        record.UrlListed(1, "http://a.test/", "");
        record.UrlListed(2, "http://a.test/b,\"c\"\nd", "http://a.test/");
        record.PageDone(1, "");
        record.UrlListed(3, "http://caf\xC3\xA9.test/", "http://a.test/b,\"c\"\nd");
        record.PageDone(2, "HTTP 503");
        const std::vector<std::pair<std::string, ImageSettlement>> images = {
            {"http://a.test/saved.png", {ImageFate::Saved, Path("saved.png"), ""}},
            {"http://a.test/small.png", {ImageFate::TooSmall, "", ""}},
            {"http://a.test/text.png", {ImageFate::NoPicture, "", ""}},
            {"http://a.test/again.png", {ImageFate::Duplicate, "", ""}},
            {"http://a.test/old.png", {ImageFate::Known, Path("old.png"), ""}},
            {"http://a.test/gone.png", {ImageFate::Failed, "", "HTTP 404"}},
            {"http://a.test/private.png",
             {ImageFate::NotDownloaded, "", "robots.txt disallows it"}},
            {"http://a.test/drawing.svg", {ImageFate::Saved, Path("drawing.svg"), ""}},
            {"http://a.test/lost.png", {ImageFate::Saved, Path("lost.png"), ""}},
        };
        std::int64_t ordinal = 0;
        for (const auto& [url, settlement] : images) {
            record.ImageListed(++ordinal, url, "http://a.test/");
            record.ImageSettled(ordinal, settlement);
        }
        record.ImageListed(++ordinal, "http://a.test/later.png", "http://a.test/b,\"c\"\nd");
    }

    const TemporaryFolder folder;
    const std::string picture = testing::Png(3, 2);
};

TEST_F(RoundTrip, WhatAJobToldComesBackAfterReopening)
{
    const std::string before = UtcNow();
    {
        FolderJournal journal(folder.String(), true);
        TellFirstJob(journal.Begin(EverySettingChanged(), true));
        journal.End(JobEnd::Stopped, "Stopped by the user, \"twice\"\n");
    }
    const std::string after = UtcNow();
    FolderJournal journal(folder.String(), false);

    const auto job = journal.LastJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->Id, 1);
    ExpectTimeBetween(job->Started, before, after);
    EXPECT_EQ(job->End, JobEnd::Stopped);
    EXPECT_EQ(job->Error, "Stopped by the user, \"twice\"\n");
    EXPECT_TRUE(job->CanResume());

    const ResumePoint point = journal.PointOf(*job);
    ASSERT_EQ(point.Urls.size(), 3u);
    EXPECT_EQ(point.Urls[1].Url, "http://a.test/b,\"c\"\nd");
    EXPECT_EQ(point.Urls[0].FoundOn, "");
    EXPECT_EQ(point.Urls[2].FoundOn, "http://a.test/b,\"c\"\nd");
    EXPECT_TRUE(point.Urls[0].Done);
    EXPECT_TRUE(point.Urls[1].Done);
    EXPECT_FALSE(point.Urls[2].Done);
    ASSERT_EQ(point.Images.size(), 10u);
    for (std::size_t index = 0; index < 9; ++index)
        EXPECT_TRUE(point.Images[index].Settled) << index;
    EXPECT_FALSE(point.Images[9].Settled);
    EXPECT_EQ(point.Images[9].Url, "http://a.test/later.png");
    EXPECT_EQ(point.Images[9].Page, "http://a.test/b,\"c\"\nd");

    const std::vector<ReportRow> report = journal.Report(1);
    ASSERT_EQ(report.size(), 10u);
    const struct
    {
        std::string Outcome;
        std::string File;
        std::string Reason;
    } expected[] = {
        {"saved", "saved.png", ""},
        {"too small", "", ""},
        {"no picture", "", ""},
        {"duplicate", "", ""},
        {"already known", "old.png", ""},
        {"failed", "", "HTTP 404"},
        {"not downloaded", "", "robots.txt disallows it"},
        {"saved", "drawing.svg", ""},
        {"saved", "lost.png", ""},
        {"not downloaded", "", ""},
    };
    for (std::size_t index = 0; index < report.size(); ++index) {
        EXPECT_EQ(report[index].Job, 1);
        EXPECT_EQ(report[index].ImageUrl, point.Images[index].Url);
        EXPECT_EQ(report[index].Outcome, expected[index].Outcome) << index;
        EXPECT_EQ(report[index].File, expected[index].File) << index;
        EXPECT_EQ(report[index].Reason, expected[index].Reason) << index;
        ExpectTimeBetween(report[index].Time, before, after);
    }
    // The writer read what the files hold: size, hash and, where the format states them,
    // dimensions. A file gone before that is recorded with nothing known of it.
    EXPECT_EQ(report[0].Bytes, static_cast<std::int64_t>(picture.size()));
    EXPECT_EQ(report[0].Sha256, testing::Sha256Hex(picture));
    EXPECT_EQ(report[0].Width, 3);
    EXPECT_EQ(report[0].Height, 2);
    EXPECT_EQ(report[7].Bytes, static_cast<std::int64_t>(testing::Svg().size()));
    EXPECT_EQ(report[7].Sha256, testing::Sha256Hex(testing::Svg()));
    EXPECT_EQ(report[7].Width, std::nullopt);
    EXPECT_EQ(report[7].Height, std::nullopt);
    EXPECT_EQ(report[8].Bytes, std::nullopt);
    EXPECT_EQ(report[8].Sha256, "");
    for (const std::size_t other : {1, 2, 3, 4, 5, 6, 9}) {
        EXPECT_EQ(report[other].Bytes, std::nullopt) << other;
        EXPECT_EQ(report[other].Width, std::nullopt) << other;
        EXPECT_EQ(report[other].Sha256, "") << other;
    }
}

TEST_F(RoundTrip, TheLatestSavingOfAnImageWinsAcrossJobs)
{
    folder.Write("second.png", "second saving");
    {
        FolderJournal journal(folder.String(), true);
        TellFirstJob(journal.Begin(CrawlJob{}, false));
        journal.End(JobEnd::Finished);
        JobRecord& second = journal.Begin(CrawlJob{}, true);
        second.ImageListed(1, "http://a.test/saved.png", "http://b.test/");
        second.ImageSettled(1, {ImageFate::Saved, Path("second.png"), ""});
        // Neither a later known nor a later failure is a saving.
        second.ImageListed(2, "http://a.test/drawing.svg", "http://b.test/");
        second.ImageSettled(2, {ImageFate::Known, Path("drawing.svg"), ""});
        second.ImageListed(3, "http://a.test/lost.png", "http://b.test/");
        second.ImageSettled(3, {ImageFate::Failed, "", "HTTP 500"});
        journal.End(JobEnd::Finished);
    }
    const FolderJournal journal(folder.String(), false);
    const KnownImages saved = journal.EarlierImages();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.at("http://a.test/saved.png").File, Path("second.png"));
    EXPECT_EQ(saved.at("http://a.test/saved.png").Bytes, 13);
    EXPECT_EQ(saved.at("http://a.test/drawing.svg").File, Path("drawing.svg"));
    EXPECT_EQ(saved.at("http://a.test/drawing.svg").Bytes,
              static_cast<std::int64_t>(testing::Svg().size()));
    EXPECT_EQ(saved.at("http://a.test/lost.png").File, Path("lost.png"));

    const auto last = journal.LastJob();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Id, 2);
    EXPECT_FALSE(last->CanResume());
    // Every job, oldest first, each in the order its images were listed.
    const std::vector<ReportRow> all = journal.Report(std::nullopt);
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all[9].Job, 1);
    EXPECT_EQ(all[9].ImageUrl, "http://a.test/later.png");
    EXPECT_EQ(all[10].Job, 2);
    EXPECT_EQ(all[12].Outcome, "failed");
    EXPECT_EQ(journal.Report(2).size(), 3u);
    EXPECT_TRUE(journal.Report(3).empty());
}

TEST(FolderJournalTest, AJobGoesOnUnderItsOwnIdUntilItFinishes)
{
    const TemporaryFolder folder;
    FolderJournal journal(folder.String(), true);
    EXPECT_FALSE(journal.LastJob().has_value());
    JobRecord& record = journal.Begin(CrawlJob{}, false);
    EXPECT_EQ(record.SaveMarker(5), folder.String() + "/.zelmora-saved-1-5");
    record.UrlListed(1, "http://a.test/", "");
    journal.End(JobEnd::Failed, "Cannot write file \"x\". No space left on device");
    EXPECT_THROW(journal.End(JobEnd::Finished), std::logic_error);

    auto job = journal.LastJob();
    ASSERT_TRUE(job.has_value());
    JobRecord& again = journal.Continue(*job);
    EXPECT_THROW(journal.Begin(CrawlJob{}, false), std::logic_error);
    // While it runs again it has no end.
    EXPECT_EQ(journal.LastJob()->End, std::nullopt);
    EXPECT_EQ(journal.LastJob()->Error, "");
    again.PageDone(1, "");
    again.UrlListed(2, "http://a.test/2", "http://a.test/");
    journal.End(JobEnd::Finished);

    // A worker that goes on telling after the end adds nothing to the job.
    again.UrlListed(3, "http://a.test/3", "");
    EXPECT_EQ(again.SaveMarker(1), "");

    job = journal.LastJob();
    EXPECT_EQ(job->Id, 1);
    EXPECT_EQ(job->End, JobEnd::Finished);
    EXPECT_FALSE(job->CanResume());
    EXPECT_THROW(journal.Continue(*job), std::invalid_argument);
    const ResumePoint point = journal.PointOf(*job);
    ASSERT_EQ(point.Urls.size(), 2u);
    EXPECT_TRUE(point.Urls[0].Done);

    JournaledJob unknown = *job;
    unknown.Id = 9;
    unknown.End.reset();
    EXPECT_THROW(journal.Continue(unknown), std::invalid_argument);
}

TEST(FolderJournalTest, TheDestructorWritesWhatIsQueuedAndLeavesTheJobResumable)
{
    const TemporaryFolder folder;
    constexpr std::int64_t Count = 20000;
    {
        FolderJournal journal(folder.String(), true);
        JobRecord& record = journal.Begin(CrawlJob{}, false);
        for (std::int64_t ordinal = 1; ordinal <= Count; ++ordinal)
            record.UrlListed(ordinal, "http://a.test/" + std::to_string(ordinal), "");
    }
    EXPECT_FALSE(fs::exists(folder.Path() / (std::string(JournalFileName) + "-wal")))
        << "closing copies the log into the journal";
    FolderJournal journal(folder.String(), false);
    const auto job = journal.LastJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->End, std::nullopt);
    EXPECT_TRUE(job->CanResume());
    EXPECT_EQ(journal.PointOf(*job).Urls.size(), static_cast<std::size_t>(Count));
}

// Reads from another thread see a beginning of what was told, growing, while the writer runs.
TEST(FolderJournalTest, ReadsFromAnotherThreadWhileTheWriterRuns)
{
    const TemporaryFolder folder;
    FolderJournal journal(folder.String(), true);
    JobRecord& record = journal.Begin(CrawlJob{}, false);
    const JournaledJob job = journal.LastJob().value();
    constexpr std::int64_t Count = 20000;
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> reads = 0;
    std::thread reader([&] {
        std::size_t seen = 0;
        while (!stop.load()) {
            // Each image is told after its URL, and read before it here.
            const std::size_t rows = journal.Report(job.Id).size();
            const std::size_t urls = journal.PointOf(job).Urls.size();
            EXPECT_GE(urls, seen);
            EXPECT_LE(rows, urls);
            journal.EarlierImages();
            seen = urls;
            ++reads;
        }
    });
    for (std::int64_t ordinal = 1; ordinal <= Count; ++ordinal) {
        record.UrlListed(ordinal, "http://a.test/" + std::to_string(ordinal), "");
        record.ImageListed(ordinal, "http://a.test/" + std::to_string(ordinal) + ".png",
                           "http://a.test/");
        record.ThrowIfFailed();
        // Reads are seen to happen while the job is under way, not only after it.
        if (ordinal == Count / 2) {
            EXPECT_TRUE(testing::WaitUntil([&] { return reads.load() > 2; }));
        }
    }
    journal.End(JobEnd::Finished);
    stop = true;
    reader.join();
    EXPECT_EQ(journal.PointOf(job).Urls.size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(journal.Report(job.Id).size(), static_cast<std::size_t>(Count));
}

} // namespace
} // namespace zelmora
