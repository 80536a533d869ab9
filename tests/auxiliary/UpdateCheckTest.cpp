/*
 * Checks the daily look for a newer program version: the request, the reading of the reply, the
 * counters kept in update.ini and the decision to notify. The fixture gives each test its own
 * store folder and local server, and fixes date, system description and locale through functions
 * in the settings, so the results of a check do not depend on the machine. CheckNow does one whole
 * check and returns its results, while UpdateCheckRun is started and then polled by calls of Tick.
 * The server's handler and the test share the reply and the recorded bodies under a mutex. The
 * last tests call the parser, the version rule and the system texts directly.
 */
#include "UpdateCheck.h"

#include "LocalHttpServer.h"
#include "SettingsStore.h"
#include "TemporaryFolder.h"

#include <QAction>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

using namespace std::chrono_literals;

// The check compares the date only as text with the stored one, so any other string counts as
// another day; some tests simply pass "day 1", "day 2" and so on.
const std::string Today = "5/1/24";

// Builds the four lines the parser goes by: version, URL, a line whose content does not matter,
// and the result. The results "1" and "0" make a usable reply, while "2" or an empty one does not.
std::string Reply(std::string_view version, std::string_view url = "https://example.test/get",
                  std::string_view status = "1")
{
    return "<version>" + std::string(version) + "</version>\r\n<url>" + std::string(url) +
           "</url>\r\n<notes>ignored</notes>\r\n<result>" + std::string(status) + "</result>\r\n";
}

// The check endpoint on a plain local server: the secure attempt fails there and the plain one
// is answered.
class CheckServer
{
public:
    CheckServer()
    {
        // The handler keeps a pointer to this object, so a CheckServer has to stay where it was
        // built.
        m_server.Routes().Post(std::string(UpdateCheckPath), [this](const httplib::Request& request,
                                                                    httplib::Response& response) {
            // Requests are answered on a thread of the server, while the test may be setting the
            // reply or reading the bodies.
            const std::lock_guard lock(m_mutex);
            m_bodies.push_back(request.body);
            response.set_content(m_reply, "text/plain");
        });
        m_server.Start();
    }

    void SetReply(std::string reply)
    {
        const std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }

    // Gives a copy made under the lock, so the test can look through it while the server goes on
    // recording.
    std::vector<std::string> Bodies() const
    {
        const std::lock_guard lock(m_mutex);
        return m_bodies;
    }

    std::string Host() const { return m_server.Address() + ":" + std::to_string(m_server.Port()); }

private:
    testing::LocalHttpServer m_server;
    mutable std::mutex m_mutex;
    // Newer than the 3.4 that Settings() reports, so a test that sets no reply gets a
    // notification.
    std::string m_reply = Reply("3.5");
    std::vector<std::string> m_bodies;
};

class CheckNowTest : public ::testing::Test
{
protected:
    // Each call builds new settings over the same folder and server. Several checks in one test
    // therefore share the stored counters, as successive starts of the program would.
    UpdateCheckSettings Settings(std::string today = Today) const
    {
        UpdateCheckSettings settings;
        // Nobody has created these nested folders yet, so a first check without Seed also shows
        // that storing creates them.
        settings.StoreFolder = (folder.Path() / "Kestrum" / "Zelmora").string();
        settings.AppTitle = "Kestrum - Zelmora";
        settings.AppVersion = "3.4";
        settings.MakerHost = server.Host();
        settings.TimeoutMs = 5000;
        // Captured by value, as the function is called after the parameter is gone.
        settings.Today = [today] { return today; };
        settings.OsDescription = [] {
            return std::string("Linux Mint 21 (Version 21, Build 6.1, "
                               "64-bit Edition)");
        };
        settings.LocaleTag = [] { return std::string("de-DE"); };
        return settings;
    }

    // Opened anew on each call, so a test sees what has reached the folder and not what an earlier
    // object may still hold.
    UpdateStore Store() const { return UpdateStore(Settings().StoreFolder); }

    // Writes the file past the store, which allows content such as a count of "many". Any earlier
    // content is replaced, and the temporary stream is closed at the end of its statement, so the
    // text is in the file when Seed returns.
    void Seed(const std::string& content) const
    {
        std::filesystem::create_directories(Settings().StoreFolder);
        std::ofstream(Settings().StoreFolder + "/update.ini", std::ios::binary) << content;
    }

    std::string StoredText() const
    {
        std::ifstream file(Settings().StoreFolder + "/update.ini", std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    testing::TemporaryFolder folder;
    CheckServer server;
};

TEST_F(CheckNowTest, FirstRunAsksOnceCountsAndNamesTheUpdate)
{
    const UpdateCheckResults results = CheckNow(Settings());

    // A check tries a secure connection first, which fails on this plain server; only the second
    // attempt reaches the route and is recorded.
    ASSERT_EQ(server.Bodies().size(), 1u);
    // The fields are form encoded: a space becomes +, brackets and commas become %28, %29 and %2C,
    // while dots and hyphens stay as they are.
    EXPECT_EQ(server.Bodies()[0],
              "cmd=check&appname=Kestrum+-+Zelmora&version=3.4"
              "&os=Linux+Mint+21+%28Version+21%2C+Build+6.1%2C+64-bit+Edition%29"
              "&local=de-DE");
    EXPECT_TRUE(results.RequestSent);
    EXPECT_TRUE(results.UpdateAvailable);
    EXPECT_EQ(results.LatestVersion, "3.5");
    EXPECT_EQ(results.DownloadUrl, "https://example.test/get");
    EXPECT_EQ(results.ShowUpdate, 1);
    EXPECT_EQ(Store().LastUpdateCheck(), Today);
    EXPECT_EQ(Store().LastUpdateCheckCount(), 1);
}

TEST_F(CheckNowTest, OnlyTheFirstThreeStartsOfADayNotifyAndOnlyFiveAsk)
{
    struct Start
    {
        bool Asks;
        bool Notifies;
        int StoredCount;
    };
    // Starts 1 to 3 ask and notify, 4 and 5 still ask but stay silent, and from the sixth on
    // nothing is sent and the count stays at 5.
    const Start starts[] = {{true, true, 1},  {true, true, 2},   {true, true, 3},  {true, false, 4},
                            {true, false, 5}, {false, false, 5}, {false, false, 5}};
    std::size_t asked = 0;
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        const UpdateCheckResults results = CheckNow(Settings());
        // The server's list grows over the whole loop, so it is compared with a running total: 1
        // to 5 for the first five starts, then 5 again.
        asked += starts[i].Asks ? 1 : 0;
        EXPECT_EQ(server.Bodies().size(), asked);
        EXPECT_EQ(results.RequestSent, starts[i].Asks);
        EXPECT_EQ(results.UpdateAvailable, starts[i].Notifies);
        EXPECT_EQ(Store().LastUpdateCheckCount(), starts[i].StoredCount);
    }

    // The next day starts again at 1.
    EXPECT_TRUE(CheckNow(Settings("5/2/24")).UpdateAvailable);
    EXPECT_EQ(Store().LastUpdateCheck(), "5/2/24");
    EXPECT_EQ(Store().LastUpdateCheckCount(), 1);
}

TEST_F(CheckNowTest, AChangedDateFormatCountsAsANewDay)
{
    // A count of 5 would block any further request on the same day. Both texts mean the first of
    // May, but they differ as strings, so the check goes out and the count begins again at 1.
    Seed("[Settings]\r\nLastUpdateCheck=2024-05-01\r\nLastUpdateCheckCount=5\r\n");

    const UpdateCheckResults results = CheckNow(Settings("01.05.24"));

    EXPECT_EQ(server.Bodies().size(), 1u);
    EXPECT_TRUE(results.UpdateAvailable);
    EXPECT_EQ(Store().LastUpdateCheck(), "01.05.24");
    EXPECT_EQ(Store().LastUpdateCheckCount(), 1);

    // The formats really differ between locales, which is what makes a change count.
    const QDate date(2024, 5, 1);
    EXPECT_NE(ShortDateText(QLocale(QLocale::English, QLocale::UnitedStates), date),
              ShortDateText(QLocale(QLocale::German, QLocale::Germany), date));
}

TEST_F(CheckNowTest, ShowUpdateDecidesWhetherToAskAndToNotify)
{
    struct Case
    {
        std::string Stored;
        int Read;
        bool Asks;
        bool Notifies;
        bool MenuChecked;
    };
    // 0 turns the check off, 1 asks and notifies, 2 asks without notifying, and a value that is no
    // number is read as 1.
    const Case cases[] = {
        {"0", 0, false, false, false},
        {"1", 1, true, true, true},
        {"2", 2, true, false, true},
        {"abc", 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ShowUpdate=" + c.Stored);
        const std::string content = "[Settings]\r\nShowUpdate=" + c.Stored + "\r\n";
        // Seeding drops the counters the previous row left behind, so each row is the first start
        // of its day and the daily limits play no part.
        Seed(content);
        // The recorded requests add up over the rows, so only the difference is compared.
        const std::size_t before = server.Bodies().size();

        const UpdateCheckResults results = CheckNow(Settings());

        EXPECT_EQ(results.ShowUpdate, c.Read);
        EXPECT_EQ(server.Bodies().size() - before, c.Asks ? 1u : 0u);
        EXPECT_EQ(results.UpdateAvailable, c.Notifies);
        if (!c.Asks) {
            const std::string stored = StoredText();
            EXPECT_EQ(stored, content) << "nothing is written";
        }

        QAction item;
        // The item starts checked and disabled, the opposite of what has to come out: it must be
        // enabled in all four rows, and unchecked when ShowUpdate is 0.
        item.setCheckable(true);
        item.setChecked(true);
        item.setEnabled(false);
        EXPECT_EQ(ApplyUpdateCheckResults(results, item), c.Notifies);
        EXPECT_TRUE(item.isEnabled());
        EXPECT_EQ(item.isChecked(), c.MenuChecked);
    }
}

TEST_F(CheckNowTest, OnlyADifferentNumericVersionNotifies)
{
    struct Case
    {
        std::string Reply;
        bool Notifies;
        std::string LatestVersion;
    };
    // A version notifies when it is numeric and its text differs from 3.4, so the older 3.3 and
    // the equal-valued 3.4.0 do so too. A space before the tag or a tag in capitals leaves the
    // version empty, and the last row shows that neither an empty URL nor the result 0 prevents a
    // notification.
    const Case cases[] = {
        {Reply("3.5"), true, "3.5"},
        {Reply("3.10"), true, "3.10"},
        {Reply("3.3"), true, "3.3"},
        {Reply("3.4"), false, "3.4"},
        {Reply("3.4.0"), true, "3.4.0"},
        {Reply("beta"), false, "beta"},
        {Reply("3.5b"), false, "3.5b"},
        {Reply(""), false, ""},
        {" " + Reply("3.5"), false, ""},
        {"<VERSION>3.5</VERSION>\n<url>u</url>\n\n<result>0</result>", false, ""},
        {Reply("3.5", "", "0"), true, "3.5"},
    };
    int day = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        server.SetReply(c.Reply);
        // A new day each time, so the daily limit stays out of the way.
        const UpdateCheckResults results = CheckNow(Settings("day " + std::to_string(++day)));
        EXPECT_EQ(results.UpdateAvailable, c.Notifies);
        EXPECT_EQ(results.LatestVersion, c.LatestVersion);
    }
}

TEST_F(CheckNowTest, UnusableRepliesEndTheCheckQuietly)
{
    // A first line ERROR spoils even a complete reply after it. The others have only three lines,
    // a result other than 0 or 1, or a space after the closing result tag, which is enough to make
    // the reply unusable.
    const std::string replies[] = {
        "ERROR",
        "ERROR\r\n" + Reply("3.5"),
        "<version>3.5</version>\r\n<url>u</url>\r\n<notes/>",
        Reply("3.5", "u", "2"),
        Reply("3.5", "u", ""),
        "<version>3.5</version>\n<url>u</url>\n\n<result>1</result> ",
        "",
    };
    int day = 0;
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        server.SetReply(reply);
        const UpdateCheckResults results = CheckNow(Settings("day " + std::to_string(++day)));
        EXPECT_TRUE(results.RequestSent);
        EXPECT_FALSE(results.UpdateAvailable);
        // Each pass is a new day, so a count of 1 shows that the unusable reply was counted as a
        // check.
        EXPECT_EQ(Store().LastUpdateCheckCount(), 1);
    }
}

TEST_F(CheckNowTest, AFailedRequestStillCounts)
{
    std::string closedHost;
    {
        // Started and ended at once, to obtain an address where nobody listens any more.
        testing::LocalHttpServer gone;
        gone.Start();
        closedHost = gone.Address() + ":" + std::to_string(gone.Port());
    }
    UpdateCheckSettings settings = Settings();
    settings.MakerHost = closedHost;

    const UpdateCheckResults results = CheckNow(settings);

    EXPECT_FALSE(results.UpdateAvailable);
    // The failure is recorded like an answered check, so an unreachable host uses up the day's
    // attempts as well.
    EXPECT_EQ(Store().LastUpdateCheck(), Today);
    EXPECT_EQ(Store().LastUpdateCheckCount(), 1);
}

TEST_F(CheckNowTest, UnreadableCountersReadAsDefaults)
{
    // The date matches today, so only the count is unreadable. It is taken as 0, and this start
    // makes it 1, which still notifies.
    Seed("[Settings]\r\nLastUpdateCheck=" + Today + "\r\nLastUpdateCheckCount=many\r\n");
    EXPECT_TRUE(CheckNow(Settings()).UpdateAvailable);
    EXPECT_EQ(Store().LastUpdateCheckCount(), 1);
}

TEST_F(CheckNowTest, TheRunStartsOnTheFirstTickAndAnswersOnce)
{
    UpdateCheckRun run(Settings());
    EXPECT_FALSE(run.Started());
    // The first tick only sets the check going; its results come from a later one.
    EXPECT_EQ(run.Tick(), std::nullopt);
    EXPECT_TRUE(run.Started());

    std::optional<UpdateCheckResults> results;
    // The limit lies well above the 5000 ms the request may take, so a run that never answers ends
    // in the failed assertion below and not in an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!results && std::chrono::steady_clock::now() < deadline) {
        results = run.Tick();
        if (!results)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(run.Finished());
    EXPECT_TRUE(results->UpdateAvailable);
    EXPECT_EQ(results->LatestVersion, "3.5");
    // The results are handed out once. Further ticks give nothing and do not send a second
    // request.
    EXPECT_EQ(run.Tick(), std::nullopt);
    EXPECT_EQ(server.Bodies().size(), 1u);
}

// The click hands the choice over: the file is written, and synced, on another thread than the
// window's.
TEST_F(CheckNowTest, TheMenuItemStoresTheChoiceForTheNextStart)
{
    std::filesystem::create_directories(Settings().StoreFolder);
    std::mutex syncMutex;
    std::vector<std::thread::id> syncThreads;
    UpdateCheckSettings settings = Settings();
    // Takes the place of the sync step: it notes the calling thread, then does a real fsync and
    // returns 0 or the error number. The list is locked because the calls come from the writer's
    // thread.
    settings.Sync = [&](int fd) {
        const std::lock_guard lock(syncMutex);
        syncThreads.push_back(std::this_thread::get_id());
        return ::fsync(fd) == 0 ? 0 : errno;
    };
    UpdateCheckRun run(settings);
    QAction item;
    item.setCheckable(true);
    item.setChecked(true);
    QObject::connect(&item, &QAction::triggered,
                     [&] { UpdateNotificationsTriggered(item, run.ChoiceWriter()); });

    // trigger() flips a checkable action before it emits triggered, so the handler already sees
    // the new state: the checked item becomes unchecked and 0 is stored.
    item.trigger();
    EXPECT_FALSE(item.isChecked());
    // The write happens on another thread, so the file may be read only after Flush; an empty
    // result means that no error was met.
    EXPECT_FALSE(run.ChoiceWriter().Flush().has_value());
    EXPECT_EQ(Store().ShowUpdate(), 0);
    {
        const std::lock_guard lock(syncMutex);
        // With no sync recorded the loop below would pass without having checked anything.
        EXPECT_FALSE(syncThreads.empty());
        for (const std::thread::id thread : syncThreads)
            EXPECT_NE(thread, std::this_thread::get_id()) << "synced on the window's thread";
    }
    // The stored 0 must hold for the next start, which therefore sends nothing; the second click
    // then brings the requests back.
    EXPECT_FALSE(CheckNow(Settings()).RequestSent);

    item.trigger();
    EXPECT_TRUE(item.isChecked());
    EXPECT_FALSE(run.ChoiceWriter().Flush().has_value());
    EXPECT_EQ(Store().ShowUpdate(), 1);
    EXPECT_TRUE(CheckNow(Settings()).RequestSent);
}

TEST(CheckReplyTest, ReadsVersionAndUrlByTheirTagsOnTheirLines)
{
    const auto parsed =
        ParseCheckReply("<version>3.5</version>\r<url>https://d/x</url>\n\r\n<result>0</result>");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->LatestVersion, "3.5");
    EXPECT_EQ(parsed->DownloadUrl, "https://d/x");

    // Swapped lines give nothing for either tag.
    const auto swapped =
        ParseCheckReply("<url>u</url>\n<version>3.5</version>\n\n<result>1</result>");
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->LatestVersion, "");
    EXPECT_EQ(swapped->DownloadUrl, "");
}

TEST(CheckReplyTest, NumericVersionsAndTheDecision)
{
    // A sign, a number without a dot and more than two parts are all accepted.
    for (const char* version : {"3.4", "310", "3.10.2", "+3.5", "-1"})
        EXPECT_TRUE(IsNumericVersion(version)) << version;
    // Spaces are not trimmed, and 99999999999 is refused although it has only digits; it does not
    // fit a 32-bit integer.
    for (const char* version : {"", ".", "beta", "3.x", " 3.5", "3.5 ", "99999999999"})
        EXPECT_FALSE(IsNumericVersion(version)) << version;

    // The arguments are the offered version, the own version, the ShowUpdate value and the day's
    // count: the third start still notifies and the fourth does not.
    EXPECT_TRUE(UpdateWanted("3.5", "3.4", 1, 3));
    EXPECT_FALSE(UpdateWanted("3.5", "3.4", 1, 4));
    EXPECT_FALSE(UpdateWanted("3.5", "3.4", 2, 1));
    EXPECT_FALSE(UpdateWanted("3.4", "3.4", 1, 1));
}

TEST(SystemDescriptionTest, OsAndLocaleInTheirForms)
{
    // The machine name decides the last part: x86_64 gives the 64-bit form and arm the 32-bit one.
    EXPECT_EQ(OsDescriptionOf("Debian GNU/Linux 12 (bookworm)", "12", "6.1.0-18-amd64", "x86_64"),
              "Debian GNU/Linux 12 (bookworm) (Version 12, Build 6.1.0-18-amd64, 64-bit Edition)");
    EXPECT_EQ(OsDescriptionOf("Raspbian", "11", "5.15", "arm"),
              "Raspbian (Version 11, Build 5.15, 32-bit Edition)");
    // The text varies with the machine, so only its form is checked: the version part is there and
    // no line break has come in.
    const std::string own = OsDescription();
    EXPECT_NE(own.find(" (Version "), std::string::npos);
    EXPECT_EQ(own.find_first_of("\r\n"), std::string::npos);

    EXPECT_EQ(LocaleTagOf(QLocale(QLocale::English, QLocale::UnitedStates)), "en-US");
    EXPECT_EQ(LocaleTagOf(QLocale(QLocale::German, QLocale::Austria)), "de-AT");
    // The C locale names no real language or country, and xx is what it gives instead.
    EXPECT_EQ(LocaleTagOf(QLocale::c()), "xx");
}

} // namespace
} // namespace zelmora
