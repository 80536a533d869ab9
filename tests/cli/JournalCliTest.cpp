// zelmora-cli with the journal of its image folder: only new images asked for, a resumed job that
// had ended runs nothing, a journal that cannot be used stops the job before its first request,
// and the report of where each picture came from.
#include "CliProcess.h"
#include "LocalHttpServer.h"
#include "SampleImages.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::ReadFileBytes;
using testing::PaddedPng;
using testing::RunCli;

constexpr const char* Journal = ".zelmora-journal.sqlite";

// "/" shows a.png and tiny.png and links to "/two.html", which shows b.png and c.png; "/held.html"
// answers when the gate opens.
class JournalCliTest : public ::testing::Test
{
protected:
    // All routes are in place before the server starts. The held page waits at most 60 seconds, so
    // a test that fails before opening the gate does not hang.
    JournalCliTest()
    {
        Page("/", "<img src=\"/a.png\"><img src=\"/tiny.png\"><a href=\"/two.html\">2</a>");
        Page("/two.html", "<img src=\"/b.png\"><img src=\"/c.png\">");
        m_server.Routes().Get("/held.html",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  m_server.HoldUntilReleased(std::chrono::seconds(60));
                                  response.set_content("<img src=\"/a.png\">", "text/html");
                              });
        for (const auto& [name, bytes] : Pictures())
            m_server.Routes().Get("/" + name,
                                  [bytes](const httplib::Request&, httplib::Response& response) {
                                      response.set_content(bytes, "image/png");
                                  });
        m_server.Start();
    }

    // The sizes matter: with the default minimum the three larger pictures are kept and the 100
    // bytes of tiny.png are not, while a minimum of 50 lets it in. The different fill letters keep
    // the contents distinct, so a comparison tells one picture from another.
    static std::map<std::string, std::string> Pictures()
    {
        return {{"a.png", PaddedPng(3000, 'a')},
                {"b.png", PaddedPng(4000, 'b')},
                {"c.png", PaddedPng(5000, 'c')},
                {"tiny.png", PaddedPng(100, 't')}};
    }

    void Page(const std::string& path, const std::string& body)
    {
        m_server.Routes().Get(path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>" + body + "</body></html>", "text/html");
        });
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }
    fs::path Folder() const { return m_home.Path() / "pictures"; }
    fs::path InHome(const std::string& name) const { return m_home.Path() / name; }

    // The home folder is also the working folder, so relative export names such as again.txt land
    // there and InHome finds them. Progress and its summary are looked for only in runs that ask
    // for a terminal.
    CliProcess::Options Options(bool terminal = false) const
    {
        CliProcess::Options options;
        options.Home = m_home.Path();
        options.WorkingFolder = m_home.Path();
        options.TerminalColumns = 250;
        if (terminal)
            options.Errors = CliProcess::ErrorOutput::Terminal;
        return options;
    }

    std::vector<std::string> Crawl(std::vector<std::string> more) const
    {
        std::vector<std::string> arguments = {"--url", Url("/"), "--folder", Folder().string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // Counts over the whole life of the server, not for one run, so the expected numbers in a test
    // of several runs add up.
    std::size_t ImageRequests() const
    {
        std::size_t count = 0;
        for (const std::string& target : m_server.Targets())
            count += target.ends_with(".png") ? 1 : 0;
        return count;
    }

    // Includes the journal itself, so comparing the whole set also shows that a run leaves no
    // other file behind.
    std::set<std::string> FolderNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // What follows the last erase sequence is the closing summary, since every progress line ends
    // with that sequence and the summary is written after one. The 3 is the length of escape,
    // bracket and K.
    static std::string Summary(const std::string& terminal)
    {
        const std::size_t start = terminal.rfind("\x1B[K");
        return start == std::string::npos ? terminal : terminal.substr(start + 3);
    }

    testing::LocalHttpServer m_server;
    testing::TemporaryFolder m_home;
};

// The second run asks for no picture at all: those saved are known while their files are there,
// and the one too small to keep is too small again for the same minimum.
TEST_F(JournalCliTest, ASecondRunAsksOnlyForTheImagesItDoesNotHaveAndCountsTheOthersKnown)
{
    // All four pictures have to be fetched, as the folder starts without a journal. Three are
    // saved, and tiny.png is fetched only to be found too small.
    const auto first = RunCli(Crawl({"--journal", "--only-new"}), Options(true));
    EXPECT_EQ(first.Status, 0);
    EXPECT_EQ(Summary(first.Stderr),
              "Done. Total URLs: 2   Total Images: 4   Saved: 3   Known: 0\n");
    EXPECT_EQ(ImageRequests(), 4u);
    const std::set<std::string> saved = {Journal, "a.png", "b.png", "c.png"};
    EXPECT_EQ(FolderNames(), saved);

    // Of the four images found, three are known. The fourth, tiny.png, counts as neither saved nor
    // known, so the numbers do not add up to the total.
    const auto again = RunCli(Crawl({"--journal", "--only-new", "--export-images", "again.txt",
                                     "--export-report", "again.csv"}),
                              Options(true));
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(Summary(again.Stderr),
              "Done. Total URLs: 2   Total Images: 4   Saved: 0   Known: 3\n");
    EXPECT_EQ(ImageRequests(), 4u) << "no picture is asked for again";
    // The exported list holds every image found, fetched or not, in the order the pages show them:
    // both of the first page, then both of the second.
    EXPECT_EQ(ReadFileBytes(InHome("again.txt")), Url("/a.png") + "\r\n" + Url("/tiny.png") +
                                                      "\r\n" + Url("/b.png") + "\r\n" +
                                                      Url("/c.png") + "\r\n");
    const std::string report = ReadFileBytes(InHome("again.csv"));
    // The leading 2 is the number of the job. The empty field between outcome and file name is the
    // reason, and the match stops after the byte count because the time at the end of a row
    // differs from run to run.
    EXPECT_NE(report.find("2," + Url("/a.png") + "," + Url("/") + ",already known,,a.png,3000,"),
              std::string::npos)
        << report;
    // The size of 100 bytes comes from the first job, as this one did not fetch the picture. The
    // file field is empty because nothing was kept.
    EXPECT_NE(report.find("2," + Url("/tiny.png") + "," + Url("/") +
                          ",too small,too small in an earlier job,,100,"),
              std::string::npos)
        << report;
    EXPECT_EQ(FolderNames(), saved);

    // A file gone, or changed, is fetched again; so is a picture too small for an earlier
    // minimum that a lower one keeps; without --only-new every one is.
    fs::remove(Folder() / "b.png");
    // Only a.png is still as it was saved, so one is known and two are fetched, which takes the
    // requests from 4 to 6. The changed c.png is not overwritten: the new copy goes beside it as
    // "c (2).png".
    testing::WriteFileBytes(Folder() / "c.png", "changed");
    const auto third = RunCli(Crawl({"--journal", "--only-new"}), Options(true));
    EXPECT_EQ(Summary(third.Stderr),
              "Done. Total URLs: 2   Total Images: 4   Saved: 2   Known: 1\n");
    EXPECT_EQ(ImageRequests(), 6u);
    EXPECT_EQ(ReadFileBytes(Folder() / "b.png"), Pictures()["b.png"]);
    EXPECT_EQ(ReadFileBytes(Folder() / "c (2).png"), Pictures()["c.png"]);
    // With the minimum at 50, the 100 bytes of tiny.png are enough, so it is the one request more,
    // the seventh. The picture c.png is known again through its second copy.
    const auto lower =
        RunCli(Crawl({"--journal", "--only-new", "--min-size", "50"}), Options(true));
    EXPECT_EQ(Summary(lower.Stderr),
              "Done. Total URLs: 2   Total Images: 4   Saved: 1   Known: 3\n");
    EXPECT_EQ(ImageRequests(), 7u);
    EXPECT_EQ(ReadFileBytes(Folder() / "tiny.png"), Pictures()["tiny.png"]);
    // Without --only-new all four are requested again, 7 + 4 = 11, and the summary has no count of
    // known images. The minimum is back at its default, so tiny.png is not among the three saved.
    const auto plain = RunCli(Crawl({"--journal"}), Options(true));
    EXPECT_EQ(Summary(plain.Stderr), "Done. Total URLs: 2   Total Images: 4   Saved: 3\n");
    EXPECT_EQ(ImageRequests(), 11u);
}

TEST_F(JournalCliTest, ResumingAJobThatEndedRunsNothingAndStillWritesItsListsAndReport)
{
    const auto whole =
        RunCli(Crawl({"--journal", "--export-urls", "urls.txt", "--export-images", "images.txt"}),
               Options());
    ASSERT_EQ(whole.Status, 0);
    // The requests of the first run are the baseline: after the resumed run the count must be
    // exactly the same.
    const std::size_t requests = m_server.Targets().size();

    // No --url is given, as the job to resume comes from the journal in the folder. Its lists must
    // equal those the first run wrote.
    const auto resumed =
        RunCli({"--resume", "--folder", Folder().string(), "--export-urls", "urls2.txt",
                "--export-images", "images2.txt", "--export-report", "report.csv"},
               Options());
    EXPECT_EQ(resumed.Status, 0);
    EXPECT_EQ(resumed.Stderr, "");
    EXPECT_EQ(m_server.Targets().size(), requests) << "no request";
    EXPECT_EQ(ReadFileBytes(InHome("urls2.txt")), ReadFileBytes(InHome("urls.txt")));
    EXPECT_EQ(ReadFileBytes(InHome("images2.txt")), ReadFileBytes(InHome("images.txt")));
    const std::string report = ReadFileBytes(InHome("report.csv"));
    EXPECT_TRUE(report.starts_with(
        "job,image_url,page_url,outcome,reason,file,bytes,width,height,sha256,time\r\n"))
        << report;
    EXPECT_NE(report.find("1," + Url("/a.png") + "," + Url("/") + ",saved,,a.png,3000,"),
              std::string::npos)
        << report;
    // The reason is empty here because this job fetched the picture and measured it itself. Only a
    // later job that relies on the journal gives a reason.
    EXPECT_NE(report.find("1," + Url("/tiny.png") + "," + Url("/") + ",too small,,,"),
              std::string::npos)
        << report;
}

TEST_F(JournalCliTest, TheReportOfEveryJobOrOfThisOneAsCsvOrJsonLines)
{
    // Three jobs share one journal: the first finds four images, the second only the two of the
    // start page as it follows no links, and the third finds four but saves none.
    ASSERT_EQ(RunCli(Crawl({"--journal"}), Options()).Status, 0);
    const auto second =
        RunCli(Crawl({"--journal", "--no-recursive", "--export-report", "last.jsonl"}), Options());
    ASSERT_EQ(second.Status, 0);
    const auto all =
        RunCli(Crawl({"--journal", "--no-download", "--export-report", "all.csv", "--report-all"}),
               Options());
    ASSERT_EQ(all.Status, 0);

    const std::string last = ReadFileBytes(InHome("last.jsonl"));
    // Without --report-all only the two images of the second job are listed, one line each and no
    // header line.
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 2) << last;
    EXPECT_NE(last.find("{\"job\":2,\"image_url\":\"" + Url("/a.png") + "\""), std::string::npos)
        << last;
    // The second job runs without --only-new, so it fetches a.png again and has to save it under a
    // free name.
    EXPECT_NE(last.find("\"outcome\":\"saved\",\"reason\":\"\",\"file\":\"a (2).png\""),
              std::string::npos)
        << last;
    const std::string csv = ReadFileBytes(InHome("all.csv"));
    // One header line, then the rows of the three jobs, 11 lines in all.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 4 + 2 + 4) << csv;
    EXPECT_NE(csv.find("3," + Url("/c.png") + "," + Url("/two.html") + ",not downloaded,"),
              std::string::npos)
        << csv;
}

// Each case ends with status 2 before any request, naming the journal and what to do, and leaves
// it as it was.
TEST_F(JournalCliTest, AJournalThatCannotBeUsedStopsTheJobBeforeItsFirstRequest)
{
    struct Case
    {
        std::string name;
        // The content written as the journal file before the run; when it is empty, no file is
        // made.
        std::string journal;
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string path = (Folder() / Journal).string();
    // The damaged cases differ in how far they look like a database: the first is plain text, the
    // second begins as an SQLite file does and then breaks off. The expected message stops at the
    // bracket, so the detail inside it is left open.
    const std::vector<Case> cases = {
        {"no journal to resume",
         "",
         {"--resume", "--folder", Folder().string()},
         "has no journal, so it holds no job to resume."},
        {"damaged", "not a database at all, just words", Crawl({"--journal"}),
         "The journal \"" + path + "\" is damaged ("},
        {"damaged, resumed",
         "SQLite format 3",
         {"--resume", "--folder", Folder().string()},
         "The journal \"" + path + "\" is damaged ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so no journal of an earlier case is left in it.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        if (!c.journal.empty())
            testing::WriteFileBytes(Folder() / Journal, c.journal);
        const std::size_t requests = m_server.Targets().size();
        const auto result = RunCli(c.arguments, Options());
        EXPECT_EQ(result.Status, 2);
        EXPECT_TRUE(result.Stderr.starts_with("zelmora-cli: ")) << result.Stderr;
        EXPECT_NE(result.Stderr.find(c.says), std::string::npos) << result.Stderr;
        // The whole message is one line, with nothing else on the error output.
        EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
        EXPECT_EQ(m_server.Targets().size(), requests);
        if (!c.journal.empty()) {
            // A damaged journal must be refused, not repaired or replaced, so its bytes are
            // compared with those written.
            EXPECT_EQ(ReadFileBytes(Folder() / Journal), c.journal);
        }
    }
}

// Two jobs into one folder: the second is refused at once, clearly, while the first goes on.
TEST_F(JournalCliTest, ASecondJobIntoAFolderWhoseJournalIsInUseIsRefused)
{
    CliProcess first({"--url", Url("/held.html"), "--folder", Folder().string(), "--journal"},
                     Options());
    // Once the held page has been asked for, the first job is under way and has its journal open.
    // Starting the second job sooner would leave open which of them gets the journal.
    ASSERT_TRUE(testing::WaitUntil([&] { return m_server.Targets().size() == 1; }));
    const auto second = RunCli(Crawl({"--journal"}), Options());
    EXPECT_EQ(second.Status, 2);
    EXPECT_EQ(second.Stderr, "zelmora-cli: The journal \"" + (Folder() / Journal).string() +
                                 "\" is in use by another job: wait until that job ends, or "
                                 "stop it.\n");
    // Still the one request of the first job, so the second was refused before it asked for
    // anything.
    EXPECT_EQ(m_server.Targets().size(), 1u);
    // The gate has to open before the wait, since the first job cannot end while its page is held.
    m_server.Release();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(RunCli(Crawl({"--journal"}), Options()).Status, 0) << "free again";
}

} // namespace
} // namespace zelmora
