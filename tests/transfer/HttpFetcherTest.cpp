/*
 * Runs page and image downloads against local servers and checks what was sent, what text came
 * back and which files stayed in the folder. A test registers its routes, starts the server,
 * downloads, and then looks at the folder and the recorded requests. Transport failures give an
 * empty or partial page and no image file, while a target that can't be written is an exception.
 * The idle limit tests at the end run in real time, one of them for a minute.
 */
#include "HttpFetcher.h"

#include "CurlGlobal.h"
#include "CurlTestEnvironment.h"
#include "FileSizeLimit.h"
#include "ImageFiles.h"
#include "LocalHttpServer.h"
#include "TemporaryFolder.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LocalHttpServer;
using testing::TemporaryFolder;
using Clock = std::chrono::steady_clock;

constexpr std::string_view ImageExtensions = "ico jpg jpeg png gif bmp svg tif tiff webp";
constexpr std::string_view ExpectedAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

// Parentheses matter here: with braces the count would be taken as a character and the string
// would have two characters.
std::string Bytes(std::size_t count, char fill = 'x')
{
    return std::string(count, fill);
}

// Body and type are copied into the handler, so callers may pass temporaries.
void Serve(LocalHttpServer& server, const std::string& path, int status, std::string body,
           const std::string& type = "image/png")
{
    server.Routes().Get(path, [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, type);
    });
}

// /hop/N redirects to /hop/N-1 with the given status; /hop/0 is the image.
void ServeRedirectChain(LocalHttpServer& server, int status)
{
    server.Routes().Get(
        R"(/hop/(\d+))", [status](const httplib::Request& request, httplib::Response& response) {
            // From /hop/3 the Location is "2", which resolves against the folder /hop/ to /hop/2.
            // A chain started at N therefore takes N redirects and N+1 requests.
            const int left = std::stoi(request.matches[1]);
            if (left == 0) {
                response.set_content("final image body", "image/png");
                return;
            }
            // Relative, as many servers send it; the body of a redirect is never kept.
            response.set_header("Location", std::to_string(left - 1));
            response.set_content("redirect body " + std::to_string(left), "text/html");
            response.status = status;
        });
}

TEST(ImageIdleLimitTest, RoundsUpToWholeSecondsWithThirtyForNothing)
{
    // 1001 ms becomes 2 seconds, not 1, so a limit is never shortened. Zero and negative values
    // mean 30 seconds. INT32_MAX is 2147483.647 seconds and gives 2147484; adding 999 in 32 bits
    // before dividing would overflow there.
    const std::pair<std::int32_t, std::int64_t> cases[] = {
        {1500, 2}, {5000, 5},   {1, 1},
        {1000, 1}, {1001, 2},   {0, 30},
        {-1, 30},  {-5000, 30}, {INT32_MAX, 2147484},
    };
    for (const auto& [milliseconds, seconds] : cases)
        EXPECT_EQ(ImageIdleLimit(milliseconds).count(), seconds) << milliseconds;
}

class HttpFetcherTest : public ::testing::Test
{
protected:
    // Defaults suit images of 2000 bytes and more. Tests with small bodies or failing transfers
    // pass 0, so that the minimum size can't be the reason why a file is absent.
    ImageDownloadSettings Settings(std::int32_t minimumSize = 1024,
                                   std::int32_t timeoutMs = 5000) const
    {
        return {m_folder.String(),
                std::string(ImageExtensions),
                "Zelmora test agent/1.0",
                timeoutMs,
                minimumSize,
                {},
                nullptr};
    }

    LocalHttpServer m_server;
    TemporaryFolder m_folder;
};

// The status doesn't matter for a page: the bodies of 404 and 500 come back like that of 200. An
// empty body stays empty and gets no line end.
TEST_F(HttpFetcherTest, PageTextIsReturnedWhateverTheStatus)
{
    Serve(m_server, "/ok", 200, "<html>fine</html>", "text/html");
    Serve(m_server, "/missing", 404, "<html>not here</html>", "text/html");
    Serve(m_server, "/broken", 500, "<html>oops</html>", "text/html");
    Serve(m_server, "/empty", 200, "", "text/html");
    m_server.Start();

    EXPECT_EQ(FetchPage(m_server.Url("/ok")), "<html>fine</html>\r\n");
    EXPECT_EQ(FetchPage(m_server.Url("/missing")), "<html>not here</html>\r\n");
    EXPECT_EQ(FetchPage(m_server.Url("/broken")), "<html>oops</html>\r\n");
    EXPECT_EQ(FetchPage(m_server.Url("/empty")), "");
}

TEST_F(HttpFetcherTest, PageBodiesAreDecodedAndLinesEndInCrLf)
{
    struct Case
    {
        std::string path;
        std::string body;
        std::string text;
    };
    // Without a mark, bytes that aren't valid UTF-8 are read as Windows-1252, where \x80 is the
    // euro sign. Marks are removed. The literals are split because "caf" after \xBF would be read
    // as more hex digits, and the UTF-16 body needs its length of 8 because it contains zero
    // bytes.
    const Case cases[] = {
        {"/latin1", "caf\xE9 \x80\nna\xEFve", "caf\xC3\xA9 \xE2\x82\xAC\r\nna\xC3\xAFve\r\n"},
        {"/utf8-mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9\r\n"},
        {"/utf16-mark",
         std::string("\xFF\xFE"
                     "a\0\n\0b\0",
                     8),
         "a\r\nb\r\n"},
        {"/lf-only", "one\ntwo\nthree", "one\r\ntwo\r\nthree\r\n"},
    };
    for (const auto& c : cases)
        Serve(m_server, c.path, 200, c.body, "text/html");
    m_server.Start();

    for (const auto& c : cases)
        EXPECT_EQ(FetchPage(m_server.Url(c.path)), c.text) << c.path;
}

TEST_F(HttpFetcherTest, EveryRequestCarriesTheFixedProfile)
{
    Serve(m_server, "/page", 200, "page", "text/html");
    Serve(m_server, "/image.png", 200, Bytes(2000));
    m_server.Start();

    // A proxy in the environment must not be used: nothing listens on port 1.
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    EXPECT_EQ(FetchPage(m_server.Url("/page")), "page\r\n");
    DownloadImage(m_server.Url("/image.png"), Settings());
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");

    // In the order of the calls: the page first, then the image. Two entries also show that both
    // requests reached the server in spite of the proxy variables.
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // A header that is absent or sent twice gives a text that matches no expected value, so one
    // comparison also checks that it came exactly once.
    const auto header = [](const testing::SeenRequest& request, const char* name) {
        return request.Headers.count(name) == 1 ? request.Headers.find(name)->second
                                                : std::string("<absent or repeated>");
    };
    for (const auto& request : requests) {
        EXPECT_EQ(request.Method, "GET");
        EXPECT_EQ(request.Version, "HTTP/1.1");
        EXPECT_EQ(header(request, "Accept"), ExpectedAccept);
        // Accept-Encoding has to be absent because a body is stored as it arrives; a server that
        // was offered compression could send an image that is unusable on disk.
        for (const char* absent :
             {"Accept-Encoding", "Cookie", "Referer", "Authorization", "Upgrade", "TE"})
            EXPECT_EQ(request.Headers.count(absent), 0u) << absent;
    }
    // Pages go out with a fixed agent, images with the one from the settings.
    EXPECT_EQ(header(requests[0], "User-Agent"), "Mozilla/4.0");
    EXPECT_EQ(header(requests[1], "User-Agent"), "Zelmora test agent/1.0");
    EXPECT_THAT(m_folder.Names(), ElementsAre("image.png"));
}

TEST_F(HttpFetcherTest, UrlsGoOnTheWireAsBrowsersSendThem)
{
    m_server.Routes().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(Bytes(2000), "image/png");
    });
    m_server.Start();

    // Blanks, the two bytes of the letter and the control byte are escaped, the existing %41 is
    // left as it is and the fragment isn't sent. In the file name below, "?" and the control byte
    // become "_".
    const std::string url = m_server.Url("/my pics/\xC3\xBC%41.png?size=a b\x01#part");
    DownloadImage(url, Settings());

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, "/my%20pics/%C3%BC%41.png?size=a%20b%01");
    // The file is named after the URL as it was given, fragment and blank included.
    EXPECT_THAT(m_folder.Names(), ElementsAre("\xC3\xBC%41.png_size=a b_#part.png"));
}

TEST_F(HttpFetcherTest, ImageIsKeptOnlyOnStatus200AndMinimumSize)
{
    // The error bodies are larger than the minimum, so only their status can keep them out. 1024
    // bytes are just enough and 1023 are one too few.
    Serve(m_server, "/missing.png", 404, Bytes(5000));
    Serve(m_server, "/error.png", 500, Bytes(5000));
    Serve(m_server, "/big.png", 200, Bytes(5000));
    Serve(m_server, "/just.png", 200, Bytes(1024));
    Serve(m_server, "/short.png", 200, Bytes(1023));
    m_server.Start();

    for (const char* path : {"/missing.png", "/error.png", "/big.png", "/just.png", "/short.png"})
        DownloadImage(m_server.Url(path), Settings(1024));

    EXPECT_THAT(m_folder.Names(), ElementsAre("big.png", "just.png"));
    EXPECT_EQ(m_folder.Read("big.png"), Bytes(5000));
    EXPECT_EQ(FileSizeOf((m_folder.Path() / "just.png").string()), 1024);
}

TEST_F(HttpFetcherTest, MinimumSizeZeroKeepsEvenAnEmptyImage)
{
    Serve(m_server, "/empty.gif", 200, "");
    m_server.Start();

    // Zero bytes aren't fewer than a minimum of zero, so the empty file stays.
    DownloadImage(m_server.Url("/empty.gif"), Settings(0));
    EXPECT_THAT(m_folder.Names(), ElementsAre("empty.gif"));
    EXPECT_EQ(m_folder.Read("empty.gif"), "");
}

TEST_F(HttpFetcherTest, AnExistingFileIsNeverOverwritten)
{
    Serve(m_server, "/cat.png", 200, Bytes(2000, 'n'));
    m_server.Start();
    m_folder.Write("cat.png", "the user's own cat");

    // Two downloads of the same URL: the first gets "cat (2).png", the second "cat (3).png", and
    // the file already there keeps its content.
    DownloadImage(m_server.Url("/cat.png"), Settings());
    DownloadImage(m_server.Url("/cat.png"), Settings());

    EXPECT_THAT(m_folder.Names(), ElementsAre("cat (2).png", "cat (3).png", "cat.png"));
    EXPECT_EQ(m_folder.Read("cat.png"), "the user's own cat");
    EXPECT_EQ(m_folder.Read("cat (3).png"), Bytes(2000, 'n'));
}

// Several downloaders racing for the same name: each must end with a file of its own.
TEST_F(HttpFetcherTest, ConcurrentDownloadsOfOneNameNeverShareAFile)
{
    Serve(m_server, "/cat.png", 200, Bytes(3000, 'c'));
    m_server.Start();

    constexpr int Threads = 6;
    constexpr int DownloadsEach = 15;
    std::vector<std::thread> downloaders;
    for (int t = 0; t < Threads; ++t) {
        // The threads use locals by reference, which is sound because they are joined before the
        // test goes on. Each download chooses its name by itself, so the same name is often chosen
        // twice.
        downloaders.emplace_back([&] {
            for (int i = 0; i < DownloadsEach; ++i)
                DownloadImage(m_server.Url("/cat.png"), Settings());
        });
    }
    for (auto& downloader : downloaders)
        downloader.join();

    const auto names = m_folder.Names();
    // 6 times 15 makes 90 files. A lost or shared name would lower the count, and a file written
    // by two downloads would show in its content.
    EXPECT_EQ(names.size(), std::size_t{Threads * DownloadsEach});
    for (const auto& name : names)
        EXPECT_EQ(m_folder.Read(name), Bytes(3000, 'c')) << name;
}

TEST_F(HttpFetcherTest, FollowsFiveRedirectsWithGetAndReturnsTheSixth)
{
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // A server and a folder for each status, so that the request count and the file names
        // start afresh.
        LocalHttpServer server;
        TemporaryFolder folder;
        ServeRedirectChain(server, status);
        server.Start();
        // The image has only 16 bytes, hence the minimum of 0.
        auto settings = Settings(0);
        settings.DownloadFolder = folder.String();

        // Three redirects are within the limit. The file is named after the URL asked for, "3",
        // and not after /hop/0, where the image came from.
        DownloadImage(server.Url("/hop/3"), settings);
        EXPECT_THAT(folder.Names(), ElementsAre("3.jpg"));
        EXPECT_EQ(folder.Read("3.jpg"), "final image body");

        // Five redirects lead from /hop/6 to /hop/1, whose own redirect isn't followed. Its status
        // isn't 200, so no file is added.
        DownloadImage(server.Url("/hop/6"), settings);
        EXPECT_THAT(folder.Names(), ElementsAre("3.jpg"));

        EXPECT_EQ(FetchPage(server.Url("/hop/5")), "final image body\r\n");
        // For a page the unfollowed redirect is the result, so the text is the body of /hop/1.
        EXPECT_EQ(FetchPage(server.Url("/hop/6")), "redirect body 1\r\n");
        for (const auto& request : server.Requests())
            EXPECT_EQ(request.Method, "GET");
        // /hop/3 takes 4 requests. /hop/6 takes 6, as it stops at /hop/1, and /hop/5 also takes 6,
        // as it reaches /hop/0.
        EXPECT_EQ(server.Requests().size(), 4u + 6u + 6u + 6u);
    }
}

TEST_F(HttpFetcherTest, ARedirectWithoutLocationIsTheResult)
{
    Serve(m_server, "/moved.png", 302, Bytes(2000));
    m_server.Start();

    // 2000 bytes are above the minimum; the file is missing only because the status is 302. As a
    // page the same body is returned.
    DownloadImage(m_server.Url("/moved.png"), Settings());
    EXPECT_THAT(m_folder.Names(), IsEmpty());
    EXPECT_EQ(FetchPage(m_server.Url("/moved.png")), Bytes(2000) + "\r\n");
}

TEST_F(HttpFetcherTest, CompressedBodyIsKeptAsItCame)
{
    // Starts like gzip but isn't a valid stream, so any attempt to unpack it would fail or change
    // the bytes.
    const std::string notReallyGzip = "\x1F\x8B not inflated, stored byte for byte";
    m_server.Routes().Get("/packed.svg",
                          [notReallyGzip](const httplib::Request&, httplib::Response& response) {
                              response.set_header("Content-Encoding", "gzip");
                              response.set_content(notReallyGzip, "image/svg+xml");
                          });
    m_server.Start();

    DownloadImage(m_server.Url("/packed.svg"), Settings(0));
    EXPECT_EQ(m_folder.Read("packed.svg"), notReallyGzip);
}

TEST_F(HttpFetcherTest, ConnectionDroppedMidImageLeavesNoFile)
{
    m_server.Routes().Get("/cut.png", [](const httplib::Request&, httplib::Response& response) {
        // 10000 bytes are announced and 5000 sent. Status 200 and a minimum of 0 would both allow
        // the file, so it is the broken transfer that removes it.
        response.set_content_provider(10000, "image/png",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false; // hang up half-way
                                          const std::string half = Bytes(5000);
                                          return sink.write(half.data(), half.size());
                                      });
    });
    m_server.Start();

    DownloadImage(m_server.Url("/cut.png"), Settings(0));
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

TEST_F(HttpFetcherTest, TransportFailuresAreNoErrors)
{
    // A port that was free a moment ago: the connection is refused.
    std::string refusedUrl;
    {
        // The inner block ends the server before the URL is used; the URL has to be taken while
        // the port is still known.
        LocalHttpServer gone;
        gone.Start();
        refusedUrl = gone.Url("/gone.png");
    }
    EXPECT_EQ(FetchPage(refusedUrl), "");
    EXPECT_NO_THROW(DownloadImage(refusedUrl, Settings(0)));
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

TEST_F(HttpFetcherTest, UnverifiableCertificateFailsTheTransfer)
{
    // The certificate is signed by nobody the client knows, so the handshake fails. No request is
    // sent at all, which the empty list at the end confirms.
    LocalHttpServer tls(LocalHttpServer::Security::SelfSignedTls);
    Serve(tls, "/secret.png", 200, Bytes(2000));
    Serve(tls, "/page", 200, "secret page", "text/html");
    tls.Start();

    DownloadImage(tls.Url("/secret.png"), Settings(0));
    EXPECT_THAT(m_folder.Names(), IsEmpty());
    EXPECT_EQ(FetchPage(tls.Url("/page")), "");
    EXPECT_THAT(tls.Requests(), IsEmpty());
}

TEST_F(HttpFetcherTest, ClientRefusalsAreErrorsOfFetchPageOnly)
{
    // These URLs are refused before any connection is made. FetchPage throws for them, while
    // DownloadImage treats them like a failed transfer and returns.
    EXPECT_THROW(FetchPage("ftp://127.0.0.1/file.html"), TransferError);
    EXPECT_THROW(FetchPage("not a url at all"), TransferError);
    EXPECT_NO_THROW(DownloadImage("ftp://127.0.0.1/file.png", Settings(0)));
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

TEST_F(HttpFetcherTest, UnusableTargetIsAnErrorAndNoRequestIsMade)
{
    Serve(m_server, "/cat.png", 200, Bytes(2000));
    m_server.Start();
    // A folder takes the place of the file. The target is prepared before the connection is
    // opened, so each of the three bad targets throws and the server sees no request.
    std::filesystem::create_directory(m_folder.Path() / "cat.png");

    EXPECT_THROW(DownloadImage(m_server.Url("/cat.png"), Settings()), TransferError);
    auto settings = Settings();
    settings.DownloadFolder += "/no such folder";
    EXPECT_THROW(DownloadImage(m_server.Url("/cat.png"), settings), TransferError);
    // The "|" makes the path itself invalid, which has its own exception type; a missing folder is
    // a TransferError.
    settings.DownloadFolder = m_folder.String() + "/bad|folder";
    EXPECT_THROW(DownloadImage(m_server.Url("/cat.png"), settings), InvalidPathError);

    EXPECT_THAT(m_server.Requests(), IsEmpty());
}

// The disk refuses a write half-way: a file size limit stands in for a full disk. That ends the
// job, naming the file, and leaves nothing of it.
TEST_F(HttpFetcherTest, RefusedWriteLeavesNoFileAndIsAnError)
{
    Serve(m_server, "/huge.png", 200, Bytes(200000));
    m_server.Start();

    std::string error;
    {
        // 50000 is below the 200000 bytes of the image, so the write fails after part of it is on
        // disk. The inner block lifts the limit before the checks run, and the message is kept
        // outside it.
        const testing::FileSizeLimit limit(50000);
        try {
            DownloadImage(m_server.Url("/huge.png"), Settings(0));
        } catch (const TransferError& refused) {
            error = refused.what();
        }
    }
    // The message has the full path and the system's own text for the refused write.
    EXPECT_EQ(error, "Cannot write file \"" + (m_folder.Path() / "huge.png").string() +
                         "\". File too large");
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

TEST_F(HttpFetcherTest, PageIsCutAt64MiB)
{
    m_server.Routes().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/html", [](std::size_t offset, httplib::DataSink& sink) {
                // After the first byte, blocks that end in "\xC3\xA9": the cut falls inside it.
                static const std::string block = Bytes(65534) + "\xC3\xA9";
                // This single byte shifts the blocks of 65536 bytes, so each one ends one byte
                // past a multiple of that size. A cap of 64 MiB then falls between \xC3 and \xA9.
                if (offset == 0)
                    return sink.write("a", 1);
                // Offers four blocks more than the cap and then hangs up, so the test also ends if
                // the client doesn't stop by itself.
                return offset < MaxPageBytes + 4 * block.size() &&
                       sink.write(block.data(), block.size());
            });
    });
    m_server.Start();

    const std::string text = FetchPage(m_server.Url("/endless"));
    // The half character at the cut is dropped, which takes one byte off the cap, and the added
    // line end brings two.
    ASSERT_EQ(text.size(), MaxPageBytes - 1 + 2);
    EXPECT_EQ(text.substr(0, 3), "axx");
    EXPECT_EQ(text.substr(text.size() - 4), "xx\r\n");
}

class IdleLimitTest : public HttpFetcherTest
{
protected:
    // Headers, then the body one byte at a time with the given gap, for count bytes.
    void ServeTrickle(const std::string& path, std::chrono::milliseconds gap, std::size_t count)
    {
        m_server.Routes().Get(path, [this, gap, count](const httplib::Request&,
                                                       httplib::Response& response) {
            // The length is announced, so the client knows when the body is complete. A Pause that
            // returns false ends the body early.
            response.set_content_provider(
                count, "image/png", [this, gap](std::size_t, std::size_t, httplib::DataSink& sink) {
                    return m_server.Pause(gap) && sink.write("x", 1);
                });
        });
    }

    // Headers and the first bytes, then nothing until the server stops.
    void ServeStall(const std::string& path)
    {
        m_server.Routes().Get(path, [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                100000, "text/html",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write("<html>partial", 13);
                    // Ten minutes are far beyond each limit tested here, so it has to be the
                    // client that gives up.
                    m_server.Pause(10min);
                    return false;
                });
        });
    }

    // Measures with the steady clock, which a change of the system time doesn't move.
    template <typename Call> static double SecondsOf(Call&& call)
    {
        const auto start = Clock::now();
        call();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

TEST_F(IdleLimitTest, StalledImageIsAbandonedAfterTheRoundedUpLimit)
{
    ServeStall("/stalled.png");
    m_server.Start();

    const double seconds =
        SecondsOf([&] { DownloadImage(m_server.Url("/stalled.png"), Settings(0, 1500)); });
    // 1500 ms is rounded up to 2 seconds; the lower bound would catch a limit cut down to 1. The
    // upper bound is wide so that a busy machine doesn't fail the test.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 15.0);
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

// A server whose accept queue is full: the connection attempt itself hangs.
TEST_F(IdleLimitTest, HangingConnectIsAbandonedToo)
{
    // This socket listens but never accepts, so connections stay in its queue.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is 0, so the system picks a free one; getsockname below reads it
    // back for the URL.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, as a connect to a full queue would otherwise hang the test itself. The
        // descriptors are kept open until the end so that the queue stays full during the
        // download.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/queued.png";

    // The idle limit must also cover the time before a connection exists, when no byte can arrive
    // yet.
    const double seconds = SecondsOf([&] { DownloadImage(url, Settings(0, 1500)); });
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 15.0);
    EXPECT_THAT(m_folder.Names(), IsEmpty());
    for (const int filler : fillers)
        ::close(filler);
    ::close(listener);
}

TEST_F(IdleLimitTest, TricklingImageIsNeverCutOff)
{
    // Every gap is shorter than the 2-second limit; the whole transfer is much longer.
    ServeTrickle("/slow.png", 700ms, 8);
    m_server.Start();

    const double seconds =
        SecondsOf([&] { DownloadImage(m_server.Url("/slow.png"), Settings(0, 1500)); });
    // Eight gaps of 0.7 seconds make about 5.6 seconds, well over the limit of 2. The limit
    // therefore counts the silence since the last byte and not the whole transfer.
    EXPECT_GT(seconds, 4.0);
    EXPECT_EQ(m_folder.Read("slow.png"), Bytes(8));
}

TEST_F(IdleLimitTest, SilentPageServerGivesWhatArrivedAfterAMinute)
{
    ServeStall("/silent");
    m_server.Start();

    std::string text;
    // A page has no limit in its call; silence ends it after 60 seconds. The bytes received until
    // then are still returned, with a line end added.
    const double seconds = SecondsOf([&] { text = FetchPage(m_server.Url("/silent")); });
    EXPECT_EQ(text, "<html>partial\r\n");
    EXPECT_GE(seconds, 59.9);
    EXPECT_LT(seconds, 75.0);
}

} // namespace
} // namespace zelmora
