// What the fetcher tells about a page that could not be fetched, and where an image goes when
// another writer takes its chosen name first.
#include "CurlRequest.h"
#include "CurlTestEnvironment.h"
#include "HttpFetcher.h"
#include "ImageFiles.h"
#include "JobConnection.h"
#include "LocalHttpServer.h"
#include "PageBody.h"
#include "TemporaryFolder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using testing::LocalHttpServer;
using testing::TemporaryFolder;

constexpr std::string_view ImageExtensions = "ico jpg jpeg png gif bmp svg tif tiff webp";

// The handler copies status and body, because it runs long after this function has returned.
void Serve(LocalHttpServer& server, const std::string& path, int status, const std::string& body)
{
    server.Routes().Get(path, [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "text/html");
    });
}

// A URL whose port was free a moment ago: the connection is refused.
std::string RefusedUrl()
{
    // The URL is built while the server still runs, as its port is part of it; the server itself
    // goes when the function returns.
    LocalHttpServer gone;
    gone.Start();
    return gone.Url("/page.html");
}

// Text and failure are independent: an error page keeps its body and gets a reason, and a transfer
// cut short keeps what arrived. The reason is empty only where the page came with status 200,
// directly or after a redirect.
TEST(FetchPageReportingTest, TellsWhyAPageWasNotFetchedAndKeepsItsText)
{
    LocalHttpServer server;
    Serve(server, "/ok", 200, "fine");
    Serve(server, "/missing", 404, "not here");
    Serve(server, "/broken", 500, "oops");
    Serve(server, "/teapot", 418, "");
    server.Routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/ok");
    });
    server.Routes().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        // The answer announces 10000 bytes, sends 5 and then ends, so the client knows that the
        // body is incomplete.
        response.set_content_provider(10000, "text/html",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false; // hang up half-way
                                          return sink.write("half\n", 5);
                                      });
    });
    server.Start();

    struct Case
    {
        std::string url;
        std::string text;
        std::string failure;
    };
    // A last line without a line end gets one, so "fine" becomes "fine\r\n"; "half\n" has its own
    // and gets no second. An empty body stays empty, as for 418.
    const Case cases[] = {
        {server.Url("/ok"), "fine\r\n", ""},
        {server.Url("/moved"), "fine\r\n", ""},
        {server.Url("/missing"), "not here\r\n", "HTTP 404"},
        {server.Url("/broken"), "oops\r\n", "HTTP 500"},
        {server.Url("/teapot"), "", "HTTP 418"},
        {server.Url("/cut"), "half\r\n", "Transferred a partial file"},
        {RefusedUrl(), "", "Couldn't connect to server"},
    };
    for (const Case& c : cases) {
        const FetchedPage page = FetchPageReporting(c.url);
        EXPECT_EQ(page.Text, c.text) << c.url;
        EXPECT_EQ(page.Failure, c.failure) << c.url;
        // The plain call gives the same text and drops the reason, also for a refused connection.
        EXPECT_EQ(FetchPage(c.url), c.text) << c.url;
    }
}

// A body moved to a temporary file while it arrives makes the same page as one kept in memory,
// also one cut at the size cap.
TEST(PageBodyTest, ASpilledBodyMakesTheSamePage)
{
    // The text has 100019 bytes and is cut into pieces of 7, 50000 and 50012 bytes. The two bytes
    // of the accented letter are at offsets 9 and 10, both in the second piece.
    const std::string text = "<html>caf\xC3\xA9 " + std::string(100000, 'x') + "</html>";
    const std::vector<std::string> pieces = {text.substr(0, 7), text.substr(7, 50000),
                                             text.substr(50007)};
    // An outcome filled in by hand stands for a finished transfer with status 200, so the body can
    // be tested without a server.
    TransferOutcome outcome;
    outcome.Completed = true;
    outcome.Status = 200;
    PageBody inMemory;
    for (const std::string& piece : pieces)
        ASSERT_TRUE(inMemory.Take(piece));
    const FetchedPage expected = inMemory.ToPage(outcome);
    // Values 0 to 3 cover every moment: 0 spills before anything has arrived, 1 and 2 with a part
    // already in memory, and 3 after the last piece. The loop below has no index 3, hence the
    // extra check behind it.
    for (std::size_t spillAt = 0; spillAt <= pieces.size(); ++spillAt) {
        PageBody body;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i == spillAt) {
                ASSERT_TRUE(body.SpillToFile());
            }
            ASSERT_TRUE(body.Take(pieces[i]));
        }
        if (spillAt == pieces.size()) {
            ASSERT_TRUE(body.SpillToFile());
        }
        EXPECT_TRUE(body.Spilled());
        const FetchedPage page = body.ToPage(outcome);
        // Compared inside EXPECT_TRUE so that a failure doesn't print two texts of 100 kB; the
        // message tells which round it was.
        EXPECT_TRUE(page.Text == expected.Text) << "spilled before piece " << spillAt;
        EXPECT_EQ(page.Failure, expected.Failure);
    }

    std::string cappedText[2];
    for (const bool spilled : {false, true}) {
        PageBody capped;
        if (spilled) {
            ASSERT_TRUE(capped.SpillToFile());
        }
        // One byte less than 1 MiB, so the cap falls inside a chunk. With a cap of 64 MiB, 64
        // chunks end 64 bytes short of it and the 65th crosses it.
        const std::string chunk(1024 * 1024 - 1, 'y');
        bool taken = true;
        // Ends at the first refused chunk. The bound on the offered bytes ends it as well if Take
        // accepts everything, and the check below then fails instead of the loop running on.
        for (std::size_t offered = 0; taken && offered <= MaxPageBytes; offered += chunk.size())
            taken = capped.Take(chunk);
        EXPECT_FALSE(taken) << "the size cap holds; spilled: " << spilled;
        cappedText[spilled ? 1 : 0] = capped.ToPage(outcome).Text;
    }
    // Not an exact size, because the line end is added after the cut. That both ways give the same
    // text is checked next.
    EXPECT_GE(cappedText[0].size(), MaxPageBytes);
    EXPECT_TRUE(cappedText[0] == cappedText[1]);
}

TEST(FetchPageReportingTest, RefusedUrlsAreErrorsThatSayWhy)
{
    // A URL the client refuses to try throws, unlike a refused connection, which comes back as a
    // page with its Failure set.
    try {
        FetchPageReporting("ftp://127.0.0.1/file.html");
        ADD_FAILURE() << "no error";
    } catch (const TransferError& error) {
        EXPECT_STREQ(error.what(), "Unsupported protocol");
    }
}

// The idle limit gives up on a server that went silent; that is a time-out, whatever way the
// client stops the transfer.
TEST(CurlRequestTest, IdleLimitIsReportedAsATimeOut)
{
    LocalHttpServer server;
    server.Routes().Get("/silent", [&server](const httplib::Request&, httplib::Response& response) {
        // Ten bytes are announced but none is sent, so the client has an open connection on which
        // nothing arrives. The hold of 30 seconds is far longer than the client's limit of one.
        response.set_content_provider(10, "text/html",
                                      [&server](std::size_t, std::size_t, httplib::DataSink&) {
                                          server.HoldUntilReleased(std::chrono::seconds(30));
                                          return false;
                                      });
    });
    server.Start();

    CurlRequest request("agent", std::chrono::seconds(1));
    const auto outcome = request.Get(server.Url("/silent"), [](std::string_view) { return true; });
    // Lets the waiting handler go, so that the server isn't held up for the rest of its 30
    // seconds. It comes before the checks, so a failing one can't skip it.
    server.Release();
    EXPECT_FALSE(outcome.Completed);
    EXPECT_EQ(outcome.Failure, "Timeout was reached");
}

// Another writer takes the chosen name between the choice and the creation of the file: the
// next name is made from the wanted one, not from the taken one.
TEST(DownloadImageToTest, ChoosesAgainFromTheWantedNameWhenTheChosenOneWasTaken)
{
    const std::string image(2000, 'i');
    LocalHttpServer server;
    server.Routes().Get("/pics/cat.png", [&image](const httplib::Request&, httplib::Response& r) {
        r.set_content(image, "image/png");
    });
    server.Start();
    TemporaryFolder folder;
    folder.Write("cat.png", "first");
    // 5000 is the idle limit in milliseconds and 1024 the minimum size; the image of 2000 bytes is
    // large enough to be kept.
    const ImageDownloadSettings settings{
        folder.String(), std::string(ImageExtensions), "agent", 5000, 1024, {}, nullptr};

    const std::string url = server.Url("/pics/cat.png");
    // The choice must be made before "cat (2).png" is written below. Made afterwards it would
    // already step over that name, and the collision under test wouldn't happen.
    const ImageFileChoice choice = ChooseImageFile(url, folder.String(), ImageExtensions);
    EXPECT_EQ(choice.Wanted, (folder.Path() / "cat.png").string());
    ASSERT_EQ(choice.Chosen, (folder.Path() / "cat (2).png").string());
    folder.Write("cat (2).png", "the other writer's");
    DownloadImageTo(url, choice, settings);

    // The names are expected in byte order: the blank in "cat (2).png" comes before the dot in
    // "cat.png".
    EXPECT_THAT(folder.Names(), ElementsAre("cat (2).png", "cat (3).png", "cat.png"));
    EXPECT_EQ(folder.Read("cat (3).png"), image);
    EXPECT_EQ(folder.Read("cat (2).png"), "the other writer's");
    EXPECT_EQ(folder.Read("cat.png"), "first");
}

// An HTTP date, as Retry-After may give one, some seconds from now.
std::string HttpDateIn(std::chrono::seconds from)
{
    // The names are spelled out because an HTTP date is in English whatever the locale. The tables
    // start with Sunday and January, as tm_wday and tm_mon count from 0.
    static constexpr std::array<const char*, 7> Days = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> Months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Whole seconds: at 10.9 a date "in 2 seconds" is 12, which is only 1.1 seconds away.
    const std::time_t when = std::time(nullptr) + from.count();
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    // The date takes 29 characters, as in "Sun, 06 Nov 1994 08:49:37 GMT", so 64 leave ample room
    // for it and the closing zero.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  Days.at(static_cast<std::size_t>(parts.tm_wday)), parts.tm_mday,
                  Months.at(static_cast<std::size_t>(parts.tm_mon)), parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text.data();
}

// The times a path was asked for; its first request is answered 503 with a Retry-After, the
// others with its content.
class BusyOnce
{
public:
    using Clock = std::chrono::steady_clock;

    BusyOnce(LocalHttpServer& server, const std::string& path, const std::string& retryAfter,
             const std::string& content)
    {
        // m_seen has its initializer run before the constructor's body, so the handler can take
        // its own share of the record here. It also copies the two strings, which may be
        // temporaries of the caller.
        server.Routes().Get(path, [seen = m_seen, retryAfter,
                                   content](const httplib::Request&, httplib::Response& response) {
            // Held over both the entry and the check of the count, so that exactly one request
            // sees a size of 1 even if two arrive together.
            const std::lock_guard lock(seen->Mutex);
            seen->Times.push_back(Clock::now());
            if (seen->Times.size() == 1) {
                response.status = 503;
                response.set_header("Retry-After", retryAfter);
                response.set_content("<p>busy, come back later</p>", "text/html");
            } else {
                response.set_content(content, "image/png");
            }
        });
    }

    // Returns a copy made under the lock, since a handler on a server thread may add an entry
    // while the test looks at the list.
    std::vector<Clock::time_point> Times() const
    {
        const std::lock_guard lock(m_seen->Mutex);
        return m_seen->Times;
    }

private:
    // Shared with the handler, which may outlive this record.
    struct Seen
    {
        std::mutex Mutex;
        std::vector<Clock::time_point> Times;
    };
    std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

ConnectionOptions WithRetries(int retries)
{
    ConnectionOptions options;
    options.Retries = retries;
    return options;
}

TEST(RetryTest, ABusyAnswerIsTriedAgainAfterTheDateItNamesAndLeavesNothingOfItself)
{
    const std::string image(2000, 'i');
    LocalHttpServer server;
    // The date is fixed here, before the server starts, so the time until the first answer is read
    // already counts against the two seconds.
    const BusyOnce page(server, "/page.html", HttpDateIn(std::chrono::seconds{2}), "the page");
    // The other form of Retry-After: a number of seconds instead of a date.
    const BusyOnce picture(server, "/cat.png", "1", image);
    server.Start();
    const JobConnection connection(WithRetries(1));

    const FetchedPage fetched = FetchPageReporting(server.Url("/page.html"), &connection);
    // Only the second answer's text may appear; the "busy" body of the first attempt must have
    // been thrown away.
    EXPECT_EQ(fetched.Text, "the page\r\n");
    EXPECT_EQ(fetched.Failure, "");
    const auto times = page.Times();
    ASSERT_EQ(times.size(), 2u);
    // The date has whole seconds: at least one of the two is left when it is read.
    EXPECT_GE(times[1] - times[0], std::chrono::seconds{1});

    TemporaryFolder folder;
    ImageDownloadSettings settings{
        folder.String(), std::string(ImageExtensions), "agent", 5000, 1024, {}, nullptr};
    // An image gets its connection through the settings, which share its ownership, while the page
    // above was given a plain pointer to a local one.
    settings.Connection = std::make_shared<const JobConnection>(WithRetries(1));
    EXPECT_EQ(DownloadImage(server.Url("/cat.png"), settings), folder.String() + "/cat.png");
    EXPECT_EQ(folder.Read("cat.png"), image);
    // One busy answer and one good one. The file holds exactly the image, so nothing of the first
    // body was left in it.
    EXPECT_EQ(picture.Times().size(), 2u);
}

TEST(RetryTest, AStopEndsTheWaitBeforeAnotherAttemptAndTheLastAnswerStands)
{
    LocalHttpServer server;
    // A wait of 120 seconds, so a stop that went unheard would show as a very long test.
    const BusyOnce page(server, "/page.html", "120", "the page");
    server.Start();
    // The stop is asked for as soon as the first request has been recorded, which happens before
    // its answer goes out. The callback refers to page, which is declared first and therefore
    // outlives the connection.
    const JobConnection connection(WithRetries(3), [&page] { return !page.Times().empty(); });

    const FetchedPage fetched = FetchPageReporting(server.Url("/page.html"), &connection);
    EXPECT_EQ(fetched.Failure, "HTTP 503");
    // Three more attempts were allowed, yet none was made.
    EXPECT_EQ(page.Times().size(), 1u);
}

TEST(RetryTest, WithoutRetriesABusyAnswerIsTheResultAsBefore)
{
    LocalHttpServer server;
    const BusyOnce page(server, "/page.html", "1", "the page");
    server.Start();
    // Default options bring no retry, so the Retry-After header has no effect and the busy answer
    // is returned with its text.
    const JobConnection connection(ConnectionOptions{});

    const FetchedPage fetched = FetchPageReporting(server.Url("/page.html"), &connection);
    EXPECT_EQ(fetched.Failure, "HTTP 503");
    EXPECT_EQ(fetched.Text, "<p>busy, come back later</p>\r\n");
    EXPECT_EQ(page.Times().size(), 1u);
}

} // namespace
} // namespace zelmora
