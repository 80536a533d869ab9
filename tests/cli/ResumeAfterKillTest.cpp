// The promise of a journal: a crawl killed at any moment (SIGKILL, as a crash or a power cut
// leaves it) and resumed, as often as it takes, ends with exactly the lists, names and files of
// one uninterrupted run, with one connection or several; no file is left half-written or twice.
#include "CliProcess.h"
#include "GeneratedSite.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using namespace testing::site;
using testing::CliProcess;
using testing::TemporaryFolder;
using testing::WaitUntil;

constexpr std::uint32_t SiteSeed = 20261219;
constexpr const char* JournalName = ".zelmora-journal.sqlite";
// Kill points for each number of connections; each resumed run may be killed again.
constexpr int KillsPerConnections = 12;

struct Outcome
{
    int Status = -1;
    std::string Urls;
    std::string Images;
    // Every file of the folder but the journal's own, with the digest of its bytes.
    std::map<std::string, std::string> Files;
};

class ResumeAfterKillTest : public ::testing::Test
{
protected:
    ResumeAfterKillTest() : m_site(SiteSeed), m_servers(m_site, {"plain", true, false, false}) {}

    std::size_t RequestsSeen() const
    {
        return m_servers.Host(0).RequestCount() + m_servers.Host(1).RequestCount();
    }

    CliProcess::Options Options() const
    {
        CliProcess::Options options;
        options.Home = m_home.Path();
        options.WorkingFolder = m_home.Path();
        return options;
    }

    std::vector<std::string> JobArguments(const fs::path& folder, int connections) const
    {
        return {"--url",
                m_servers.StartUrl(),
                "--folder",
                folder.string(),
                "--journal",
                "--connections",
                std::to_string(connections),
                "--ignore-url",
                "",
                "--connection-timeout",
                "20000"};
    }

    std::vector<std::string> ResumeArguments(const fs::path& folder) const
    {
        return {"--resume", "--folder", folder.string()};
    }

    static std::vector<std::string> WithExports(std::vector<std::string> arguments,
                                                const fs::path& folder)
    {
        const fs::path lists = folder.parent_path() / (folder.filename().string() + "-lists");
        fs::create_directories(lists);
        for (const std::string& part :
             {std::string("--export-urls"), (lists / "urls.txt").string(),
              std::string("--export-images"), (lists / "images.txt").string()})
            arguments.push_back(part);
        return arguments;
    }

    Outcome Result(int status, const fs::path& folder) const
    {
        Outcome outcome;
        outcome.Status = status;
        const fs::path lists = folder.parent_path() / (folder.filename().string() + "-lists");
        outcome.Urls = testing::ReadFileBytes(lists / "urls.txt");
        outcome.Images = testing::ReadFileBytes(lists / "images.txt");
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(JournalName))
                outcome.Files[name] = Sha256(testing::ReadFileBytes(entry.path()));
        }
        return outcome;
    }

    // Runs the program until the servers have seen `requests` more requests, then kills it; gives
    // whether it was killed (false: it ended before).
    bool RunUntilKilled(const std::vector<std::string>& arguments, std::size_t requests)
    {
        const std::size_t before = RequestsSeen();
        CliProcess process(arguments, Options());
        bool ended = false;
        EXPECT_TRUE(WaitUntil(
            [&] {
                ended = process.HasEnded();
                return ended || RequestsSeen() >= before + requests;
            },
            std::chrono::minutes(3)));
        if (ended)
            return false;
        process.Signal(SIGKILL);
        EXPECT_EQ(process.Wait(), 128 + SIGKILL);
        return true;
    }

    int RunToEnd(const std::vector<std::string>& arguments)
    {
        CliProcess process(arguments, Options());
        return process.Wait(std::chrono::minutes(3));
    }

    Outcome Uninterrupted(int connections)
    {
        const fs::path folder = m_home.Path() / ("whole-" + std::to_string(connections));
        const std::size_t before = RequestsSeen();
        const int status = RunToEnd(WithExports(JobArguments(folder, connections), folder));
        m_requestsOfAWholeRun = RequestsSeen() - before;
        return Result(status, folder);
    }

    // Killed at a random moment, then resumed, each run perhaps killed again, until one ends.
    Outcome KilledAndResumed(const fs::path& folder, int connections, std::mt19937& random)
    {
        // Somewhere in the run, not so near its end that it may be over before the kill.
        const auto somewhere = [&] { return 1 + random() % (m_requestsOfAWholeRun * 9 / 10); };
        RunUntilKilled(JobArguments(folder, connections), somewhere());
        for (int attempt = 0; attempt < 3 && random() % 2 == 0; ++attempt)
            RunUntilKilled(ResumeArguments(folder), somewhere());
        const int status = RunToEnd(WithExports(ResumeArguments(folder), folder));
        return Result(status, folder);
    }

    std::size_t m_requestsOfAWholeRun = 0;
    TemporaryFolder m_home;

private:
    const GeneratedSite m_site;
    const SiteServers m_servers;
};

TEST_F(ResumeAfterKillTest, AKilledCrawlResumedUntilItEndsGivesWhatAnUninterruptedOneGives)
{
    std::mt19937 random(SiteSeed);
    for (const int connections : {1, 8}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        const Outcome whole = Uninterrupted(connections);
        ASSERT_EQ(whole.Status, 0);
        ASSERT_GT(whole.Files.size(), 50u);
        for (int kill = 0; kill < KillsPerConnections; ++kill) {
            SCOPED_TRACE("kill point " + std::to_string(kill));
            const fs::path folder = m_home.Path() / ("killed-" + std::to_string(connections) + "-" +
                                                     std::to_string(kill));
            const Outcome resumed = KilledAndResumed(folder, connections, random);
            EXPECT_EQ(resumed.Status, 0);
            EXPECT_EQ(resumed.Urls, whole.Urls);
            EXPECT_EQ(resumed.Images, whole.Images);
            EXPECT_EQ(resumed.Files, whole.Files) << "names and bytes, nothing hidden or cut";
        }
    }
}

} // namespace
} // namespace zelmora
