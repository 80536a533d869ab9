// Several transfers at once: connections kept and bounded, names given in the order images were
// accepted, and a stop that leaves nothing behind.
#include "ParallelTransfers.h"

#include "CurlTestEnvironment.h"
#include "LocalHttpServer.h"
#include "TemporaryFolder.h"
#include "UnnamedFiles.h"
#include "WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::TemporaryFolder;

constexpr std::chrono::seconds Patience{30};

std::set<std::string> FileNames(const TemporaryFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

ImageDownloadSettings SettingsFor(const TemporaryFolder& folder)
{
    ImageDownloadSettings settings;
    settings.DownloadFolder = folder.Path().string();
    settings.ImageExtensions = "png";
    settings.UserAgent = "agent";
    settings.MinimumFileSize = 8;
    return settings;
}

std::string ImageBytes(int number)
{
    return "image " + std::to_string(number) + std::string(100, 'x');
}

TEST(ParallelTransfersTest, KeepsItsConnectionsAndRunsNoMoreThanTheirNumberAtOnce)
{
    constexpr int Connections = 4;
    constexpr int Images = 40;
    LocalHttpServer server;
    std::mutex mutex;
    std::set<int> clientPorts;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    server.Routes().Get(
        R"(/img/(\d+)\.png)", [&](const httplib::Request& request, httplib::Response& response) {
            const int now = ++inFlight;
            int most = mostInFlight.load();
            while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
            }
            {
                const std::lock_guard lock(mutex);
                clientPorts.insert(request.remote_port);
            }
            const int number = std::stoi(request.matches[1]);
            // The first answer waits for a second request in flight, which only
            // a parallel client sends.
            if (number == 0)
                testing::WaitUntil([&] { return mostInFlight.load() >= 2; }, Patience);
            response.set_content(ImageBytes(number), "image/png");
            --inFlight;
        });
    server.Routes().set_keep_alive_max_count(Images);
    server.Start();

    TemporaryFolder folder;
    {
        ParallelTransfers transfers(Connections, SettingsFor(folder), nullptr);
        for (int number = 0; number < Images; ++number)
            transfers.DownloadImage(server.Url("/img/" + std::to_string(number) + ".png"));
        transfers.FinishImages();
    }

    EXPECT_GE(mostInFlight.load(), 2);
    EXPECT_LE(mostInFlight.load(), Connections);
    {
        const std::lock_guard lock(mutex);
        EXPECT_LE(clientPorts.size(), static_cast<std::size_t>(Connections));
    }
    EXPECT_EQ(FileNames(folder).size(), static_cast<std::size_t>(Images));
    for (int number = 0; number < Images; ++number) {
        const auto name = std::to_string(number) + ".png";
        EXPECT_EQ(ReadFileBytes(folder.Path() / name), ImageBytes(number)) << name;
    }
}

// Pages fetched ahead share a byte budget in memory; one that would overrun it goes on arriving
// into a temporary file, and every page still arrives whole, fetched once.
TEST(ParallelTransfersTest, PagesFetchedAheadStayWithinTheirBudget)
{
    constexpr int Pages = 8;
    constexpr std::size_t PageSize = 300 * 1024;
    constexpr std::size_t Budget = 700 * 1024;
    const auto text = [](int number) {
        return "<html>" + std::string(PageSize, static_cast<char>('a' + number)) + "</html>";
    };
    LocalHttpServer server;
    server.Routes().Get(R"(/page/(\d+)\.html)",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            response.set_content(text(std::stoi(request.matches[1])), "text/html");
                        });
    server.Start();

    const auto url = [&](int number) {
        return server.Url("/page/" + std::to_string(number) + ".html");
    };
    // Each page as one transfer at a time reads it.
    std::vector<std::string> expected;
    for (int number = 0; number < Pages; ++number)
        expected.push_back(FetchPageReporting(url(number)).Text);
    const std::size_t requestsBefore = server.Requests().size();

    TemporaryFolder folder;
    ParallelTransfers transfers(Pages, SettingsFor(folder), nullptr, nullptr, Budget);
    for (int number = 1; number < Pages; ++number)
        transfers.FetchAhead(url(number));
    for (int number = 1; number < Pages; ++number)
        ASSERT_TRUE(server.WaitForRequest("/page/" + std::to_string(number) + ".html", Patience));
    for (int number = 0; number < Pages; ++number) {
        const auto page = transfers.TakePage(url(number));
        ASSERT_TRUE(page.has_value());
        EXPECT_TRUE(page->Text == expected[static_cast<std::size_t>(number)]) << "page " << number;
        EXPECT_TRUE(page->Failure.empty()) << page->Failure;
    }
    EXPECT_GT(transfers.PeakAheadBytes(), 0u);
    EXPECT_LE(transfers.PeakAheadBytes(), Budget);
    EXPECT_EQ(server.Requests().size() - requestsBefore, static_cast<std::size_t>(Pages))
        << "a page was fetched twice";
}

// A page under another #fragment needs no fetch of its own, whether its twin is still on its way
// or taken already; a fragment with a "/" makes another page.
TEST(ParallelTransfersTest, APageUnderAnotherFragmentNeedsNoFetchOfItsOwn)
{
    LocalHttpServer server;
    server.Routes().Get(R"(/.*\.html)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>page</p>", "text/html");
    });
    server.Start();
    TemporaryFolder folder;
    ParallelTransfers transfers(4, SettingsFor(folder), nullptr);
    using Ahead = ParallelTransfers::Ahead;
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html#one")), Ahead::Fetching);
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html#one")), Ahead::Fetching)
        << "the same entry asked again";
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html")), Ahead::NotNeeded);
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html#two")), Ahead::NotNeeded);
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html#x/y")), Ahead::Fetching);
    ASSERT_TRUE(transfers.TakePage(server.Url("/a.html#one")).has_value());
    EXPECT_EQ(transfers.FetchAhead(server.Url("/a.html#three")), Ahead::NotNeeded);
    EXPECT_EQ(transfers.FetchAhead(server.Url("/b.html")), Ahead::Fetching);
}

// Pages take at most half the connections while images wait, but the page the crawl waits for
// takes the next free connection even then.
TEST(ParallelTransfersTest, ThePageAskedForGoesBeforeTheImagesWaiting)
{
    // Declared before the server, whose handlers read them until it has stopped.
    std::mutex mutex;
    std::set<std::string> released;
    LocalHttpServer server;
    const auto release = [&](const std::string& path) {
        const std::lock_guard lock(mutex);
        released.insert(path);
    };
    // Each answer waits until the test releases its path, or the server stops holding.
    const auto heldUntilReleased = [&](const std::string& path, const std::string& body,
                                       const std::string& type) {
        server.Routes().Get(path, [&, path, body, type](const httplib::Request&,
                                                        httplib::Response& response) {
            testing::WaitUntil(
                [&] {
                    const std::lock_guard lock(mutex);
                    return released.contains(path) || !server.Pause(std::chrono::milliseconds(1));
                },
                std::chrono::minutes(2));
            response.set_content(body, type);
        });
    };
    for (const char* path : {"/img/1.png", "/img/2.png", "/img/3.png", "/img/4.png"})
        heldUntilReleased(path, ImageBytes(path[5] - '0'), "image/png");
    // A page goes idle sooner than an image: this one trickles until released.
    server.Routes().Get("/a.html", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/html", [&](std::size_t, httplib::DataSink& sink) {
                const bool go = [&] {
                    const std::lock_guard lock(mutex);
                    return released.contains("/a.html");
                }();
                if (go || !server.Pause(std::chrono::milliseconds(100))) {
                    sink.done();
                    return true;
                }
                return sink.write(" ", 1);
            });
    });
    server.Routes().Get("/b.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>b</p>", "text/html");
    });
    server.Start();

    TemporaryFolder folder;
    ImageDownloadSettings settings = SettingsFor(folder);
    // No held image may give up its connection while the test looks.
    settings.ConnectionTimeoutMs = 120000;
    // Asked only while the caller waits: then the page it waits for has been hurried.
    std::atomic<bool> waiting = false;
    ParallelTransfers transfers(3, settings, [&waiting] {
        waiting = true;
        return false;
    });
    for (const char* path : {"/img/1.png", "/img/2.png", "/img/3.png", "/img/4.png"})
        transfers.DownloadImage(server.Url(path));
    ASSERT_TRUE(server.WaitForRequest("/img/3.png", Patience));
    transfers.FetchAhead(server.Url("/a.html"));
    transfers.FetchAhead(server.Url("/b.html"));
    release("/img/1.png");
    // The freed connection goes to the first page; the pages have their share then.
    ASSERT_TRUE(server.WaitForRequest("/a.html", Patience));

    waiting = false;
    auto taken =
        std::async(std::launch::async, [&] { return transfers.TakePage(server.Url("/b.html")); });
    ASSERT_TRUE(testing::WaitUntil([&] { return waiting.load(); }, Patience));
    release("/img/2.png");
    const bool arrived = taken.wait_for(Patience) == std::future_status::ready;
    EXPECT_TRUE(arrived) << "the page waited behind the images";
    release("/img/3.png");
    release("/img/4.png");
    release("/a.html");
    const auto page = taken.get();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Failure, "");
    transfers.FinishImages();
}

// One connection would give a/x.png the name x.png, create x (2).png for b/x.png and delete it
// as too small, then give x (2).png to c/x.png: so here, although a finishes last.
TEST(ParallelTransfersTest, NamesFollowTheOrderImagesWereAcceptedIn)
{
    LocalHttpServer server;
    server.Routes().Get("/a/x.png", [&](const httplib::Request&, httplib::Response& response) {
        server.WaitForRequest("/c/x.png", Patience);
        response.set_content("first picture", "image/png");
    });
    server.Routes().Get("/b/x.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("tiny", "image/png");
    });
    server.Routes().Get("/c/x.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("third picture", "image/png");
    });
    server.Start();

    TemporaryFolder folder;
    ParallelTransfers transfers(3, SettingsFor(folder), nullptr);
    for (const char* path : {"/a/x.png", "/b/x.png", "/c/x.png"})
        transfers.DownloadImage(server.Url(path));
    transfers.FinishImages();

    EXPECT_EQ(FileNames(folder), (std::set<std::string>{"x.png", "x (2).png"}));
    EXPECT_EQ(ReadFileBytes(folder.Path() / "x.png"), "first picture");
    EXPECT_EQ(ReadFileBytes(folder.Path() / "x (2).png"), "third picture");
}

// The held images are cancelled with their partial files. What arrived whole before them is
// kept; what arrived whole behind them goes too, as one transfer at a time would not have had it
// yet, so that a resumed job names it as an uninterrupted one does.
TEST(ParallelTransfersTest, AStopKeepsWhatArrivedWholeBeforeTheFirstTransferCutShort)
{
    LocalHttpServer server;
    server.Routes().Get(
        R"(/held/\d+\.png)", [&](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "image/png", [&](std::size_t offset, httplib::DataSink& sink) {
                    if (offset > 0 && !server.HoldUntilReleased(std::chrono::minutes(2)))
                        return false;
                    sink.write("partial picture data", 20);
                    if (offset > 0)
                        sink.done();
                    return true;
                });
        });
    server.Routes().Get(R"(/x/(\w+)\.png)",
                        [](const httplib::Request& request, httplib::Response& response) {
                            response.set_content(request.matches[1].str() + " picture", "image/png");
                        });
    server.Start();

    TemporaryFolder folder;
    std::atomic<bool> stop{false};
    ParallelTransfers transfers(5, SettingsFor(folder), [&stop] { return stop.load(); });
    transfers.DownloadImage(server.Url("/x/before.png"));
    for (int number = 0; number < 3; ++number)
        transfers.DownloadImage(server.Url("/held/" + std::to_string(number) + ".png"));
    transfers.DownloadImage(server.Url("/x/behind.png"));
    for (int number = 0; number < 3; ++number)
        ASSERT_TRUE(server.WaitForRequest("/held/" + std::to_string(number) + ".png", Patience));
    // Both whole pictures have arrived; the one behind the held ones sits in its temporary file,
    // unsettled.
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            std::vector<std::filesystem::path> files = testing::UnnamedFilesIn(folder.Path());
            for (const std::string& name : FileNames(folder))
                files.push_back(folder.Path() / name);
            std::set<std::string> contents;
            for (const auto& file : files)
                contents.insert(ReadFileBytes(file));
            return contents.contains("before picture") && contents.contains("behind picture");
        },
        Patience));
    stop = true;
    const auto stopped = std::chrono::steady_clock::now();
    transfers.FinishImages();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::minutes(1));
    EXPECT_EQ(FileNames(folder), std::set<std::string>{"before.png"});
    EXPECT_EQ(ReadFileBytes(folder.Path() / "before.png"), "before picture");
    EXPECT_TRUE(testing::UnnamedFilesIn(folder.Path()).empty());
    server.Release();
}

} // namespace
} // namespace zelmora
