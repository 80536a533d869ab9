// The harvest of rendered pages over a renderer that gives a page the test chose; the "http"
// sources are served on 127.0.0.1.
#include "RenderedHarvest.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "CurlTestEnvironment.h"
#include "LocalHttpServer.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;

// Gives the page it was given, and keeps what it was asked.
class FakeRenderer : public PageRenderer
{
public:
    std::optional<RenderedPage> Page;
    // Runs inside Render, as the time a real render takes.
    std::function<void()> WhileRendering;
    std::vector<std::pair<std::string, RenderMode>> Asked;
    std::vector<std::string> Referers;
    bool StopWasAsked = false;
    std::vector<BrowserConnection> Connections;
    // Why Connect refuses a connection; "" to take it.
    std::string Refusal;

    std::optional<RenderedPage> Render(const std::string& url, RenderMode mode,
                                       const std::string& referer,
                                       const std::function<bool()>& stopAsked) override
    {
        Asked.emplace_back(url, mode);
        Referers.push_back(referer);
        if (WhileRendering)
            WhileRendering();
        StopWasAsked = stopAsked();
        return Page;
    }
    std::string Connect(const BrowserConnection& connection) override
    {
        Connections.push_back(connection);
        return Refusal;
    }
    void SetTiming(const RenderTiming&) override {}
};

class RecordingEvents : public CrawlEvents
{
public:
    std::vector<std::pair<std::string, std::int64_t>> Added;
    std::vector<std::string> SavedFiles;
    std::function<void()> OnImageAdded;

    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        Added.emplace_back(url, count);
        if (OnImageAdded)
            OnImageAdded();
    }
    void ImageSaved(const std::string&, const std::string& file) override
    {
        SavedFiles.push_back(std::filesystem::path(file).filename().string());
    }
    void JobFinished() override {}
    void PlayDefaultAlert() override {}
};

std::string ImageBytes(char fill)
{
    return "\x89PNG\r\n\x1a\n" + std::string(2000, fill);
}

// Base64 of the bytes, for an inline picture.
std::string Base64(const std::string& bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                       static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        text += rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

class RenderedHarvestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.Routes().Get(
            R"(/img/(.)(.*))", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content(ImageBytes(request.matches[1].str()[0]), "image/png");
            });
        server.Start();
        job.DownloadFolder = (folder.Path() / "images").string();
    }

    RenderedHarvest Harvest(std::chrono::milliseconds waitLimit = std::chrono::seconds(60))
    {
        return RenderedHarvest(job, state,
                               {[this](const std::string& entry) {
                                    events.ImageAdded(
                                        entry, static_cast<std::int64_t>(state.ImageCount()));
                                },
                                [this](const std::string& entry, const std::string& file) {
                                    events.ImageSaved(entry, file);
                                }},
                               renderer, waitLimit);
    }

    std::vector<std::string> Listed() const { return state.Images(); }

    std::vector<std::string> ImageRequests() const
    {
        std::vector<std::string> targets;
        for (const std::string& target : server.Targets()) {
            if (target.starts_with("/img/"))
                targets.push_back(target);
        }
        return targets;
    }

    std::set<std::string> Saved() const
    {
        std::set<std::string> names;
        if (std::filesystem::exists(job.DownloadFolder)) {
            for (const auto& entry : std::filesystem::directory_iterator(job.DownloadFolder))
                names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string SavedBytes(const std::string& name) const
    {
        return testing::ReadFileBytes(std::filesystem::path(job.DownloadFolder) / name);
    }

    LocalHttpServer server;
    TemporaryFolder folder;
    CrawlJob job;
    CrawlState state;
    RecordingEvents events;
    FakeRenderer renderer;
};

TEST_F(RenderedHarvestTest, ListsEverySourceAndSavesItAsTheWindowDoes)
{
    const std::string tinyGif =
        "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
    const std::string bigPng = "data:image/png;base64," + Base64(ImageBytes('p'));
    const std::string longAddress = server.Url("/img/l" + std::string(190, 'n') + ".png");
    renderer.Page = RenderedPage{{server.Url("/img/a.png"), tinyGif, longAddress, bigPng,
                                  server.Url("/img/a.png"), "blob:nothing-to-save"},
                                 {server.Url("/link.html")},
                                 {}};
    // As in the window, the rendered page's pictures are saved without "Download to Folder" too.
    job.DownloadToFolder = false;
    Harvest().DownloadImagesWithEdge(server.Url("/search"));

    EXPECT_EQ(renderer.Asked, (std::vector<std::pair<std::string, RenderMode>>{
                                  {server.Url("/search"), RenderMode::SearchPage}}));
    const std::vector<std::string> listed = {server.Url("/img/a.png"),   tinyGif,
                                             longAddress.substr(0, 200), bigPng.substr(0, 200),
                                             server.Url("/img/a.png"),   "blob:nothing-to-save"};
    EXPECT_EQ(Listed(), listed);
    ASSERT_EQ(events.Added.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(events.Added[i].first, listed[i]);
        EXPECT_EQ(events.Added[i].second, static_cast<std::int64_t>(i + 1));
    }
    // The tiny GIF was written as img_1.gif and deleted as too small; the same address twice is
    // saved twice; the full long address is downloaded.
    const std::string longName = "l" + std::string(190, 'n') + ".png";
    EXPECT_EQ(Saved(), (std::set<std::string>{"a.png", "a (2).png", longName, "img_3.png"}));
    EXPECT_EQ(SavedBytes("img_3.png"), ImageBytes('p'));
    EXPECT_EQ(SavedBytes("a.png"), ImageBytes('a'));
    EXPECT_EQ(events.SavedFiles,
              (std::vector<std::string>{"a.png", longName, "img_3.png", "a (2).png"}));
}

TEST_F(RenderedHarvestTest, InlinePicturesAreNamedByTheirIndexAmongAllSources)
{
    struct Case
    {
        std::string Header;
        std::string Name;
    };
    const std::vector<Case> cases = {
        {"data:image/jpeg;base64,", "img_1.jpg"},
        {"data:image/JPEG;base64,", "img_1.JPEG"},
        {"data:image/svg+xml;base64,", "img_1.svg+xml"},
        {"data:image/x/y;base64,", "img_1.x_y"},
        {"data:image/webp,", "img_1.jpg"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Header);
        std::filesystem::remove_all(job.DownloadFolder);
        state.Reset();
        renderer.Page =
            RenderedPage{{server.Url("/img/b.png"), test.Header + Base64(ImageBytes('i'))}, {}, {}};
        Harvest().DownloadImagesWithEdge(server.Url("/search"));
        EXPECT_EQ(Saved(), (std::set<std::string>{"b.png", test.Name}));
        EXPECT_EQ(SavedBytes(test.Name), ImageBytes('i'));
    }
}

TEST_F(RenderedHarvestTest, TheImageLimitStopsTheJobAfterItsLastImage)
{
    renderer.Page = RenderedPage{};
    for (char c = '0'; c <= '9'; ++c)
        renderer.Page->ImageSources.push_back(server.Url(std::string("/img/") + c + ".png"));
    job.ImageLimit = 3;
    Harvest().DownloadImagesWithEdge(server.Url("/search"));
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_EQ(ImageRequests(),
              (std::vector<std::string>{"/img/0.png", "/img/1.png", "/img/2.png"}));
    EXPECT_TRUE(state.StopRequested);
}

TEST_F(RenderedHarvestTest, AStopEndsTheHarvestBeforeTheNextSource)
{
    renderer.Page = RenderedPage{{server.Url("/img/a.png"), server.Url("/img/b.png")}, {}, {}};
    struct Case
    {
        const char* Name;
        bool StopWhileRendering;
        std::size_t Listed;
    };
    for (const Case test : {Case{"stopped while rendering", true, 0},
                            Case{"stopped at the first source", false, 1}}) {
        SCOPED_TRACE(test.Name);
        state.Reset();
        renderer.WhileRendering = [&] { state.StopRequested = test.StopWhileRendering; };
        events.OnImageAdded = [&] { state.StopRequested = true; };
        Harvest().DownloadImagesWithEdge(server.Url("/search"));
        EXPECT_EQ(renderer.StopWasAsked, test.StopWhileRendering) << "the render sees the stop";
        EXPECT_EQ(Listed().size(), test.Listed);
    }
    EXPECT_EQ(ImageRequests(), std::vector<std::string>{"/img/a.png"});
}

TEST_F(RenderedHarvestTest, NothingIsHarvestedOnceTheWaitHasRunOut)
{
    renderer.Page = RenderedPage{{server.Url("/img/a.png")}, {}, {}};
    Harvest(std::chrono::milliseconds(0)).DownloadImagesWithEdge(server.Url("/search"));
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(ImageRequests().empty());
}

TEST_F(RenderedHarvestTest, AUrlPageSkipsListedSourcesAndGivesItsLinks)
{
    state.AppendImageOnce(server.Url("/img/x.png"), server.Url("/img/x.png"));
    const std::string inlinePng = "data:image/png;base64," + Base64(ImageBytes('q'));
    renderer.Page = RenderedPage{{server.Url("/img/x.png"), server.Url("/img/y.png"),
                                  server.Url("/img/y.png"), inlinePng, inlinePng},
                                 {server.Url("/next.html"), server.Url("/other.html")},
                                 {}};
    const RenderedPageOutcome outcome = Harvest().HarvestRenderedPage(server.Url("/page.html"), "");

    EXPECT_EQ(renderer.Asked, (std::vector<std::pair<std::string, RenderMode>>{
                                  {server.Url("/page.html"), RenderMode::CrawledPage}}));
    EXPECT_TRUE(outcome.Failure.empty());
    EXPECT_EQ(outcome.Links,
              (std::vector<std::string>{server.Url("/next.html"), server.Url("/other.html")}));
    EXPECT_EQ(Listed(),
              (std::vector<std::string>{server.Url("/img/x.png"), server.Url("/img/y.png"),
                                        inlinePng.substr(0, 200)}));
    EXPECT_EQ(ImageRequests(), std::vector<std::string>{"/img/y.png"});
    EXPECT_EQ(Saved(), (std::set<std::string>{"y.png", "img_3.png"}));

    renderer.Page.reset();
    const RenderedPageOutcome stopped = Harvest().HarvestRenderedPage(server.Url("/gone.html"), "");
    EXPECT_TRUE(stopped.Links.empty()) << "a page not rendered has no links";
    EXPECT_TRUE(stopped.Failure.empty()) << "nor did it fail";
}

// A page whose document failed is told as failed; a crawled one gives nothing else, a search
// page still gives what its document shows.
TEST_F(RenderedHarvestTest, AFailedPageIsToldAndACrawledOneGivesNothing)
{
    renderer.Page =
        RenderedPage{{server.Url("/img/e.png")}, {server.Url("/next.html")}, "HTTP 404"};
    const RenderedPageOutcome crawled = Harvest().HarvestRenderedPage(server.Url("/missing"), "");
    EXPECT_EQ(crawled.Failure, "HTTP 404");
    EXPECT_TRUE(crawled.Links.empty());
    EXPECT_TRUE(Listed().empty());

    EXPECT_EQ(Harvest().DownloadImagesWithEdge(server.Url("/search")), "HTTP 404");
    EXPECT_EQ(Listed(), std::vector<std::string>{server.Url("/img/e.png")});
}

// The job's connection reaches the browser once, before its first page, and each page its
// referrer; a connection the browser cannot follow ends the job before any page.
TEST_F(RenderedHarvestTest, TheBrowserTakesTheJobsConnectionBeforeItsFirstPage)
{
    folder.Write("cookies.txt", ".gallery.test\tTRUE\t/\tFALSE\t0\tsession\tabc\n");
    job.Connection.CookiesFile = (folder.Path() / "cookies.txt").string();
    job.Connection.Proxy = ProxyChoice::Url;
    job.Connection.ProxyUrl = "http://walker:s3cret@127.0.0.1:3128";
    renderer.Page = RenderedPage{};
    RenderedHarvest harvest = Harvest();
    harvest.HarvestRenderedPage(server.Url("/first.html"), "");
    harvest.HarvestRenderedPage(server.Url("/second.html"), server.Url("/first.html"));
    harvest.DownloadImagesWithEdge(server.Url("/search"));

    ASSERT_EQ(renderer.Connections.size(), 1u);
    const BrowserConnection& connection = renderer.Connections[0];
    EXPECT_EQ(connection.Cookies, (std::vector<Cookie>{{"session", "abc", ".gallery.test", true,
                                                        "/", false, 0, false}}));
    ASSERT_TRUE(connection.Proxy.has_value());
    EXPECT_EQ(connection.Proxy->Host, "127.0.0.1");
    EXPECT_EQ(connection.Proxy->Port, 3128);
    EXPECT_EQ(connection.Proxy->User, "walker");
    EXPECT_EQ(connection.Proxy->Password, "s3cret");
    EXPECT_EQ(renderer.Referers, (std::vector<std::string>{"", server.Url("/first.html"), ""}));

    struct Case
    {
        const char* Name;
        std::string ProxyUrl;
        std::string Refusal;
        std::string Message;
    };
    for (const auto& [name, proxyUrl, refusal, message] :
         {Case{"refused by the browser", "http://127.0.0.1:3128", "another proxy", "another proxy"},
          Case{"a SOCKS proxy with a login", "socks5h://walker:s3cret@127.0.0.1:1080", "",
               "the browser engine cannot log in to a SOCKS proxy; give one without "
               "user:password@, or an http:// or https:// proxy"}}) {
        SCOPED_TRACE(name);
        renderer.Asked.clear();
        renderer.Refusal = refusal;
        job.Connection.ProxyUrl = proxyUrl;
        try {
            Harvest().HarvestRenderedPage(server.Url("/first.html"), "");
            ADD_FAILURE() << "no error";
        } catch (const BrowserConnectionError& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_TRUE(renderer.Asked.empty());
    }
}

// The pictures of a rendered page that the harvest downloads go with the job's connection: a
// host that wants the page as referrer gives them only when the job sends it.
TEST_F(RenderedHarvestTest, ItsDownloadsSendThePageAsReferrerWhenAsked)
{
    server.Routes().Get("/guarded/h.png", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
        const bool fromPage = request.get_header_value("Referer") == server.Url("/gallery.html");
        response.status = fromPage ? 200 : 403;
        response.set_content(ImageBytes('h'), "image/png");
    });
    renderer.Page = RenderedPage{{server.Url("/guarded/h.png")}, {}, {}};
    for (const bool sendReferer : {false, true}) {
        SCOPED_TRACE(sendReferer ? "with the referrer" : "without");
        std::filesystem::remove_all(job.DownloadFolder);
        state.Reset();
        job.Connection.SendReferer = sendReferer;
        Harvest().HarvestRenderedPage(server.Url("/gallery.html"), "");
        EXPECT_EQ(Listed(), std::vector<std::string>{server.Url("/guarded/h.png")});
        EXPECT_EQ(Saved(), sendReferer ? std::set<std::string>{"h.png"} : std::set<std::string>{});
    }
}

} // namespace
} // namespace zelmora
