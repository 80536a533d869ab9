// The connection options as settings.ini and the secret store keep them, without a window: how a
// stored text reads, which keys a change writes, and where the proxy password goes.
#include "ConnectionSettings.h"

#include "SettingsWriter.h"
#include "TemporaryFolder.h"
#include "WindowTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::MemoryPasswordStore;
using testing::TemporaryFolder;

class ConnectionSettingsTest : public ::testing::Test
{
protected:
    std::string SettingsFile() const { return (folder.Path() / "settings.ini").string(); }

    // A session of the program: a writer of the file and the shared secret store.
    std::unique_ptr<SettingsWriter> OpenFile() const
    {
        return std::make_unique<SettingsWriter>(SettingsFile(), [](const SettingsWriteFailure&) {
            ADD_FAILURE() << "a settings write failed";
        });
    }

    // Answers each question with the next answer, none once they are used up.
    ConnectionSettings::PasswordQuestion Answering(std::vector<std::optional<std::string>> answers)
    {
        return [this, answers](const std::string& url) -> std::optional<std::string> {
            askedFor.push_back(url);
            const std::size_t index = askedFor.size() - 1;
            return index < answers.size() ? answers[index] : std::nullopt;
        };
    }

    TemporaryFolder folder;
    std::vector<std::string> askedFor;
};

TEST_F(ConnectionSettingsTest, StoredTextsReadLikeTheOtherOptions)
{
    struct Case
    {
        std::string line;
        // What differs from the defaults.
        std::function<void(ConnectionOptions&)> expected;
    };
    using O = ConnectionOptions;
    const std::vector<Case> cases = {
        {"SendReferer=1", [](O& o) { o.SendReferer = true; }},
        {"SendReferer=yes", [](O&) {}},
        {"CookiesFile=/a b/c.txt", [](O& o) { o.CookiesFile = "/a b/c.txt"; }},
        {"Proxy=system", [](O& o) { o.Proxy = ProxyChoice::System; }},
        {"Proxy=url", [](O& o) { o.Proxy = ProxyChoice::Url; }},
        {"Proxy=URL", [](O&) {}},
        {"Proxy=direct", [](O&) {}},
        {"ProxyUrl=http://u:pw@h:1", [](O& o) { o.ProxyUrl = "http://u@h:1"; }},
        {"WaitSeconds=2.5", [](O& o) { o.WaitSeconds = 2.5; }},
        {"WaitSeconds=9999", [](O& o) { o.WaitSeconds = 3600; }},
        {"WaitSeconds=-3", [](O&) {}},
        {"WaitSeconds=nan", [](O&) {}},
        {"WaitSeconds=1,5", [](O&) {}},
        {"WaitSeconds=2s", [](O&) {}},
        {"RandomWait=1", [](O& o) { o.RandomWait = true; }},
        {"ObeyRobots=1", [](O& o) { o.ObeyRobots = true; }},
        {"ObeyRobots=true", [](O&) {}},
        {"Retries=3", [](O& o) { o.Retries = 3; }},
        {"Retries=99", [](O& o) { o.Retries = 20; }},
        {"Retries=-1", [](O& o) { o.Retries = 0; }},
        {"Retries=two", [](O&) {}},
        {"Retries=3.5", [](O&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing::WriteFileBytes(SettingsFile(), "[Settings]\r\n" + c.line + "\r\n");
        const auto file = OpenFile();
        ConnectionOptions expected;
        c.expected(expected);
        EXPECT_EQ(ConnectionSettings(*file, nullptr).Load(), expected);
    }
}

TEST_F(ConnectionSettingsTest, OnlyTheKeysOfChangedOptionsAreWritten)
{
    testing::WriteFileBytes(SettingsFile(), "[Settings]\r\nWaitSeconds=2.50\r\nObeyRobots=1\r\n");
    const auto file = OpenFile();
    ConnectionSettings settings(*file, nullptr);
    ConnectionOptions chosen = settings.Load();
    settings.Save(chosen);
    file->Flush();
    EXPECT_EQ(testing::ReadFileBytes(SettingsFile()),
              "[Settings]\r\nWaitSeconds=2.50\r\nObeyRobots=1\r\n")
        << "the same values in other words are not written again";

    chosen.ObeyRobots = false;
    chosen.ProxyUrl = "http://proxy.test:3128";
    settings.Save(chosen);
    file->Flush();
    EXPECT_EQ(
        testing::ReadFileBytes(SettingsFile()),
        "[Settings]\r\nWaitSeconds=2.50\r\nObeyRobots=0\r\nProxyUrl=http://proxy.test:3128\r\n");
}

// Where there is a secret store, the password outlives the session there; where there is none,
// only the session knows it, and a later session asks once. Never in the file.
TEST_F(ConnectionSettingsTest, TheProxyPasswordLivesOutsideTheFile)
{
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "secret store" : "no secret store");
        std::filesystem::remove(SettingsFile());
        askedFor.clear();
        const auto secrets = std::make_shared<MemoryPasswordStore>(reachable);
        ConnectionOptions chosen;
        chosen.Proxy = ProxyChoice::Url;
        chosen.ProxyUrl = "http://walker:s3cret@proxy.test:3128";
        {
            const auto file = OpenFile();
            ConnectionSettings settings(*file, secrets);
            settings.Save(chosen);
            file->Flush();
            EXPECT_EQ(testing::ReadFileBytes(SettingsFile()),
                      "[Settings]\r\nProxy=url\r\nProxyUrl=http://walker@proxy.test:3128\r\n");
            EXPECT_EQ(secrets->Stored,
                      reachable ? std::optional<std::string>("s3cret") : std::nullopt);
            EXPECT_EQ(settings.Load().ProxyUrl, "http://walker@proxy.test:3128");
            const std::optional<ConnectionOptions> job = settings.ForJob(Answering({}));
            ASSERT_TRUE(job);
            EXPECT_EQ(job->ProxyUrl, "http://walker:s3cret@proxy.test:3128");
            EXPECT_TRUE(askedFor.empty()) << "the session knows it";
        }
        const auto file = OpenFile();
        ConnectionSettings later(*file, secrets);
        const std::optional<ConnectionOptions> unanswered = later.ForJob(Answering({std::nullopt}));
        EXPECT_EQ(unanswered.has_value(), reachable)
            << "without a stored password, a question without answer starts no job";
        askedFor.clear();
        const std::optional<ConnectionOptions> job = later.ForJob(Answering({"typed"}));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->ProxyUrl, reachable ? "http://walker:s3cret@proxy.test:3128"
                                           : "http://walker:typed@proxy.test:3128");
        EXPECT_EQ(askedFor, reachable ? std::vector<std::string>{}
                                      : std::vector<std::string>{"http://walker@proxy.test:3128"});
        askedFor.clear();
        ASSERT_TRUE(later.ForJob(Answering({})));
        EXPECT_TRUE(askedFor.empty()) << "asked once a session";

        // The URL as the dialog shows it back keeps the password; another one forgets it.
        chosen.ProxyUrl = "http://walker@proxy.test:3128";
        later.Save(chosen);
        ASSERT_TRUE(later.ForJob(Answering({})));
        EXPECT_TRUE(askedFor.empty());
        chosen.ProxyUrl = "http://walker@other.test:3128";
        later.Save(chosen);
        EXPECT_EQ(secrets->Stored, std::nullopt);
        EXPECT_FALSE(later.ForJob(Answering({})));
        EXPECT_EQ(askedFor, std::vector<std::string>{"http://walker@other.test:3128"});
        file->Flush();
        EXPECT_EQ(testing::ReadFileBytes(SettingsFile()).find("s3cret"), std::string::npos);
    }
}

// The update check and the feedback take the chosen proxy with the password known; they never
// ask for one.
TEST_F(ConnectionSettingsTest, TheProgramsOwnRequestsTakeTheChosenProxy)
{
    struct Case
    {
        std::string Lines;
        std::optional<std::string> StoredPassword;
        ProxyRoute Expected;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, {ProxyChoice::None, ""}},
        {"Proxy=system", std::nullopt, {ProxyChoice::System, ""}},
        {"Proxy=url\r\nProxyUrl=http://proxy.test:3128",
         std::nullopt,
         {ProxyChoice::Url, "http://proxy.test:3128"}},
        {"Proxy=url\r\nProxyUrl=http://walker@proxy.test:3128",
         "s3 cret",
         {ProxyChoice::Url, "http://walker:s3%20cret@proxy.test:3128"}},
        {"Proxy=url\r\nProxyUrl=http://walker@proxy.test:3128",
         std::nullopt,
         {ProxyChoice::Url, "http://walker@proxy.test:3128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines);
        testing::WriteFileBytes(SettingsFile(), "[Settings]\r\n" + c.Lines + "\r\n");
        const auto file = OpenFile();
        const auto secrets = std::make_shared<MemoryPasswordStore>(true);
        secrets->Stored = c.StoredPassword;
        EXPECT_EQ(ConnectionSettings(*file, secrets).ProxyForOwnRequests(), c.Expected);
    }
}

// A resumed job runs with the proxy it recorded, whose password its journal does not keep.
TEST_F(ConnectionSettingsTest, AResumedJobGetsItsProxyPasswordBack)
{
    testing::WriteFileBytes(
        SettingsFile(), "[Settings]\r\nProxy=url\r\nProxyUrl=http://walker@proxy.test:3128\r\n");
    const auto secrets = std::make_shared<MemoryPasswordStore>(true);
    secrets->Stored = "s3cret";
    struct Case
    {
        ProxyChoice proxy;
        std::string recordedUrl;
        std::optional<std::string> answer;
        // None when the job does not start.
        std::optional<std::string> taken;
        std::vector<std::string> asked;
    };
    const std::string other = "http://other@else.test:8080";
    const std::vector<Case> cases = {
        {ProxyChoice::None,
         "http://walker@proxy.test:3128",
         {},
         "http://walker@proxy.test:3128",
         {}},
        {ProxyChoice::Url, "http://proxy.test:3128", {}, "http://proxy.test:3128", {}},
        {ProxyChoice::Url,
         "http://walker@proxy.test:3128",
         {},
         "http://walker:s3cret@proxy.test:3128",
         {}},
        {ProxyChoice::Url, other, "typed", "http://other:typed@else.test:8080", {other}},
        {ProxyChoice::Url, other, std::nullopt, std::nullopt, {other}},
    };
    const auto file = OpenFile();
    ConnectionSettings settings(*file, secrets);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordedUrl + (c.answer ? " answered" : ""));
        askedFor.clear();
        ConnectionOptions recorded;
        recorded.Proxy = c.proxy;
        recorded.ProxyUrl = c.recordedUrl;
        recorded.Retries = 4;
        const std::optional<ConnectionOptions> taken =
            settings.ForResumedJob(recorded, Answering({c.answer}));
        EXPECT_EQ(askedFor, c.asked);
        ASSERT_EQ(taken.has_value(), c.taken.has_value());
        if (!taken)
            continue;
        EXPECT_EQ(taken->ProxyUrl, *c.taken);
        EXPECT_EQ(taken->Proxy, c.proxy);
        EXPECT_EQ(taken->Retries, 4) << "the recorded options, not the chosen ones";
    }
    EXPECT_EQ(secrets->Stored, "s3cret") << "another proxy's password is not kept";
}

TEST_F(ConnectionSettingsTest, AJobIsRefusedWhatItCannotUse)
{
    folder.Write("cookies.txt", "# Netscape HTTP Cookie File\nnot a cookie line\n");
    struct Case
    {
        std::string lines;
        std::string message;
    };
    const std::string missing = (folder.Path() / "missing.txt").string();
    const std::string broken = (folder.Path() / "cookies.txt").string();
    const std::vector<Case> cases = {
        {"CookiesFile=" + missing, "Cannot read the cookies file \"" + missing + "\"."},
        {"CookiesFile=" + broken, "The cookies file \"" + broken + "\", line 2: "},
        {"Proxy=url\r\nProxyUrl=ftp://u:s3cret@proxy.test", "The proxy URL does not start with"},
        {"Proxy=url", "The proxy URL does not start with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        testing::WriteFileBytes(SettingsFile(), "[Settings]\r\n" + c.lines + "\r\n");
        const auto file = OpenFile();
        ConnectionSettings settings(*file, nullptr);
        try {
            settings.ForJob(Answering({"pw"}));
            ADD_FAILURE() << "no error";
        } catch (const ConnectionOptionsError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.substr(0, c.message.size()), c.message);
            EXPECT_EQ(message.find("s3cret"), std::string::npos);
        }
        EXPECT_TRUE(askedFor.empty());
    }
    testing::WriteFileBytes(SettingsFile(), "[Settings]\r\nProxy=system\r\nProxyUrl=ftp://x\r\n");
    const auto file = OpenFile();
    EXPECT_TRUE(ConnectionSettings(*file, nullptr).ForJob(Answering({})))
        << "a URL not chosen is not checked";
}

} // namespace
} // namespace zelmora
