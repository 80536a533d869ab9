// The module's renderer against pages served on 127.0.0.1, reached the way the command line
// reaches it: the module's host runs this program's tests on its worker thread.
#include "BrowserEngine.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "LocalHttpServer.h"
#include "RenderedHarvest.h"
#include "RenderedSite.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <atomic>
#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::LocalHttpServer;

// Set by main for the tests, which run while the host serves the browser.
PageRenderer* TheRenderer = nullptr;

// An inline picture has no address to complete, so the renderer must hand it back unchanged,
// whereas /img/first.png comes back as a full URL.
constexpr char SmallGif[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// Short enough for tests, long enough for a busy machine to render a small page.
RenderTiming QuickTiming()
{
    // The gallery adds a picture 50 ms after its load, so the waits set here all stay above that;
    // shorter ones could end before the picture is there.
    RenderTiming timing;
    timing.WaitLimit = std::chrono::seconds(30);
    timing.LazyLoad = std::chrono::milliseconds(800);
    timing.Quiet = std::chrono::milliseconds(200);
    timing.QuietCap = std::chrono::seconds(3);
    timing.ScrollQuiet = std::chrono::milliseconds(100);
    timing.ScrollStepCap = std::chrono::milliseconds(500);
    timing.MaxScrollSteps = 40;
    return timing;
}

// Pictures a script adds after the load, one more on the first scroll, and one at the page's
// end, where the page then grows; an inline picture and links. Each added picture has a place of
// its own, so the document's order does not hang on the page's timers.
const std::string Gallery = R"(<!DOCTYPE html><html><body style="margin:0">
<img src="/img/first.png"><img src=")" +
                            std::string(SmallGif) +
                            R"(">
<a href="sub/next.html">next</a><a>no target</a><a href="#top">top</a>
<span id="late"></span><span id="scrolled"></span>
<div id="tall" style="height:3000px"></div><span id="end"></span>
<script>
function add(place, src) { const img = document.createElement("img"); img.src = src; document.getElementById(place).appendChild(img); }
window.addEventListener("load", () => setTimeout(() => add("late", "/img/late.png"), 50));
let scrolled = false, grown = false;
window.addEventListener("scroll", () => {
  if (!scrolled) { scrolled = true; add("scrolled", "/img/scrolled.png"); }
  if (!grown && window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 5) {
    grown = true; document.getElementById("tall").style.height = "6000px"; add("end", "/img/bottom.png");
  }
});
</script></body></html>)";

// The tests share one renderer that outlives the fixture, while the server and its routes are new
// for each test. SetUp therefore sets the timing again, since a test may have changed it.
class PageRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null renderer.
        ASSERT_NE(TheRenderer, nullptr);
        TheRenderer->SetTiming(QuickTiming());
        // The 64 bytes form no picture. That does not matter, as the tests using these addresses
        // look at the sources of the img elements and not at what they load.
        server.Routes().Get(R"(/img/(.*))",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(std::string(64, 'x'), "image/png");
                            });
        server.Routes().Get("/page/gallery",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(Gallery, "text/html");
                            });
        server.Routes().Get(
            "/page/width", [](const httplib::Request&, httplib::Response& response) {
                // The script writes the window's width into the picture's name, which lets a test
                // read the width off ImageSources.
                response.set_content("<script>document.write('<img src=\"/img/width-' + "
                                     "window.innerWidth + '.png\">');</script>",
                                     "text/html");
            });
        // The page's load never ends while its picture hangs.
        server.Routes().Get("/page/endless",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content("<img src=\"/stalled.png\">", "text/html");
                            });
        server.Routes().Get("/stalled.png",
                            [this](const httplib::Request&, httplib::Response& response) {
                                // The hold of 60 s is longer than the 30 s a render may take, so
                                // the renderer's own limit or a stop comes first. Tests that load
                                // the page call Release afterwards to let this handler go.
                                server.HoldUntilReleased(std::chrono::seconds(60));
                                response.set_content("", "image/png");
                            });
        server.Start();
    }

    // An empty result means that a stop ended the render; a page that failed comes back with its
    // reason in Failure. Without a stopAsked argument an empty function is passed on.
    std::optional<RenderedPage> Render(const std::string& path, RenderMode mode,
                                       const std::function<bool()>& stopAsked = {})
    {
        return TheRenderer->Render(server.Url(path), mode, {}, stopAsked);
    }

    LocalHttpServer server;
};

TEST_F(PageRendererTest, GivesTheSourcesAndLinksTheRenderedPageShows)
{
    struct Case
    {
        RenderMode Mode;
        std::vector<std::string> Images;
    };
    // The search page is not scrolled, so the two pictures that the scroll handler adds are
    // missing there. The crawled page is scrolled to its end and has all five, in the order of
    // their places in the document and not of their arrival.
    const std::vector<Case> cases = {
        {RenderMode::SearchPage, {"/img/first.png", SmallGif, "/img/late.png"}},
        {RenderMode::CrawledPage,
         {"/img/first.png", SmallGif, "/img/late.png", "/img/scrolled.png", "/img/bottom.png"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Mode == RenderMode::CrawledPage ? "crawled" : "search page");
        const std::optional<RenderedPage> page = Render("/page/gallery", test.Mode);
        ASSERT_TRUE(page.has_value());
        std::vector<std::string> expected;
        // Paths on the server are expected as full URLs, the inline picture as it stands.
        for (const std::string& image : test.Images)
            expected.push_back(image.starts_with("/") ? server.Url(image) : image);
        EXPECT_EQ(page->ImageSources, expected);
        // sub/next.html is resolved against /page/gallery, whose last part is dropped, giving
        // /page/sub/next.html. The link to #top is kept with its fragment, and the anchor without
        // a target gives nothing.
        EXPECT_EQ(page->Links, (std::vector<std::string>{server.Url("/page/sub/next.html"),
                                                         server.Url("/page/gallery#top")}));
    }
}

TEST_F(PageRendererTest, RendersAtADesktopWidth)
{
    const std::optional<RenderedPage> page = Render("/page/width", RenderMode::CrawledPage);
    ASSERT_TRUE(page.has_value());
    // The name carries the width of 1366 pixels that the page saw, so a change of the renderer's
    // window size shows up here.
    EXPECT_EQ(page->ImageSources, std::vector<std::string>{server.Url("/img/width-1366.png")});
}

TEST_F(PageRendererTest, APageThatNeverFinishesFailsAfterTheWait)
{
    RenderTiming timing = QuickTiming();
    // Far below the 60 s for which the picture hangs, so it is this limit that ends the render.
    timing.WaitLimit = std::chrono::milliseconds(1500);
    TheRenderer->SetTiming(timing);
    const auto started = std::chrono::steady_clock::now();
    const std::optional<RenderedPage> stalled = Render("/page/endless", RenderMode::CrawledPage);
    // The renderer must use up the whole limit and not give the page up early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, timing.WaitLimit);
    // Running out of time counts as a failed page, so there is a result with a reason; the empty
    // optional is kept for a stop.
    ASSERT_TRUE(stalled.has_value());
    EXPECT_EQ(stalled->Failure, "not rendered within 1500 ms");
    EXPECT_TRUE(stalled->ImageSources.empty());

    // The stopped load leaves the renderer ready for the next page.
    TheRenderer->SetTiming(QuickTiming());
    // Lets the held request finish before the next page is asked for from the same server.
    server.Release();
    const std::optional<RenderedPage> next = Render("/page/width", RenderMode::CrawledPage);
    ASSERT_TRUE(next.has_value());
    // A single picture shows that the page was really rendered; if not, the renderer's reason is
    // printed with the failure.
    EXPECT_EQ(next->ImageSources.size(), 1u) << next->Failure;
}

// A page whose document could not be had fails with the reason, and gives nothing else.
TEST_F(PageRendererTest, APageThatCannotBeHadFailsWithItsReason)
{
    // The error page has a picture and a link of its own, so the empty lists below show that its
    // content is left out and not that there was none.
    server.Routes().Get("/page/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<img src=\"/img/error.png\"><a href=\"/x\">x</a>", "text/html");
    });
    // A port nobody listens on any more.
    auto closed = std::make_unique<LocalHttpServer>();
    closed->Start();
    const std::string refused = closed->Url("/page");
    // Destroying the server closes its port, while the address taken from it before stays in use
    // for the test.
    closed.reset();
    struct Case
    {
        std::string Url;
        std::string Failure;
    };
    for (const Case& test : {Case{server.Url("/page/missing"), "HTTP 404"},
                             Case{refused, "net::ERR_CONNECTION_REFUSED"}}) {
        SCOPED_TRACE(test.Url);
        // Calls the renderer directly, since the helper would put this server's address in front
        // and one of the two cases lies elsewhere.
        const std::optional<RenderedPage> page =
            TheRenderer->Render(test.Url, RenderMode::CrawledPage, {}, {});
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->Failure, test.Failure);
        EXPECT_TRUE(page->ImageSources.empty());
        EXPECT_TRUE(page->Links.empty());
    }
}

TEST_F(PageRendererTest, AStopAskedForEndsTheRender)
{
    const auto started = std::chrono::steady_clock::now();
    // Atomic because the renderer may ask from another thread than the one that reads the count.
    std::atomic<int> asked{0};
    const std::optional<RenderedPage> page = Render("/page/endless", RenderMode::CrawledPage, [&] {
        ++asked;
        // With a wait of zero this only looks whether the picture has been asked for and does not
        // hold the renderer up. From then on the page is loading but cannot finish, so the stop
        // falls in the middle of a load.
        return server.WaitForRequest("/stalled.png", std::chrono::milliseconds(0));
    });
    EXPECT_FALSE(page.has_value());
    EXPECT_GT(asked.load(), 0);
    // Staying below the limit shows that the stop ended the render and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, QuickTiming().WaitLimit);
    server.Release();
}

// Keeps the names of the saved files and ignores the other events. The folder is cut off because
// each run has a temporary one of its own.
class QuietEvents : public CrawlEvents
{
public:
    std::vector<std::string> Saved;

    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void ImageSaved(const std::string&, const std::string& file) override
    {
        Saved.push_back(std::filesystem::path(file).filename().string());
    }
    void JobFinished() override {}
    void PlayDefaultAlert() override {}
};

// Gives 1506 bytes: the six of the GIF signature, by which the content can be told to be a
// picture, and 1500 of the filler, by which a test tells one picture from another.
std::string Picture(char fill)
{
    return "GIF89a" + std::string(1500, fill);
}

// A query job whose search page, served here, makes its pictures by script once loaded.
TEST_F(PageRendererTest, AQueryJobSavesThePicturesTheSearchPageMakes)
{
    // Takes the place of the search service, on a server apart from the fixture's, so that its
    // pages and pictures come from one origin.
    LocalHttpServer search;
    search.Routes().Get("/aol/images", [](const httplib::Request&, httplib::Response& response) {
        // The pictures are added 50 ms after the load, so the page as delivered holds no img
        // element; they are found only if the page is rendered and given time.
        response.set_content(
            "<body><script>window.addEventListener('load', () => setTimeout(() => {"
            " for (const src of ['/pics/one.gif', '/pics/two.gif', 'data:image/gif;base64," +
                std::string("R0lGODlh") + std::string(2000, 'A') +
                "']) {"
                " const img = document.createElement('img'); img.src = src;"
                " document.body.appendChild(img); } }, 50));</script></body>",
            "text/html");
    });
    search.Routes().Get(R"(/pics/(.)..\.gif)",
                        [](const httplib::Request& request, httplib::Response& response) {
                            // The group catches the first letter of the three-letter name, so
                            // one.gif is filled with o and two.gif with t, and a mix-up of the
                            // files would be noticed.
                            response.set_content(Picture(request.matches[1].str()[0]), "image/gif");
                        });
    search.Start();
    const testing::TemporaryFolder folder;
    CrawlJob job;
    job.Mode = JobMode::ByQuery;
    job.Query = "red kite";
    job.UseBrowser = true;
    job.DownloadFolder = folder.String();
    CrawlState state;
    QuietEvents events;
    // With the browser in use the harvest saves the pictures, and its second callback is told of
    // each file. It is passed on to the events here, which is how Saved gets its names.
    RenderedHarvest harvest(job, state,
                            {[](const std::string&) {},
                             [&events](const std::string& entry, const std::string& file) {
                                 events.ImageSaved(entry, file);
                             }},
                            *TheRenderer, QuickTiming().WaitLimit);
    TCollector collector(job, state, events, &harvest);
    // Has to come before CollectNow, or the job would turn to its usual search address.
    collector.SetSearchOriginForTests(search.Url(""));
    collector.CollectNow();

    // The space of the query is sent as a plus sign, and the search page is the only address the
    // job collects.
    EXPECT_EQ(state.Urls(), std::vector<std::string>{search.Url("/aol/images?p=red+kite")});
    ASSERT_EQ(state.Images().size(), 3u);
    EXPECT_EQ(state.Images()[0], search.Url("/pics/one.gif"));
    // The inline picture has no file name to take over, so it gets a numbered one; the 2 agrees
    // with its index among the three images.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"one.gif", "two.gif", "img_2.gif"}));
    EXPECT_EQ(folder.Read("one.gif"), Picture('o'));
    EXPECT_EQ(folder.Read("two.gif"), Picture('t'));
    // A base64 letter stands for 6 bits and A for zero, so the 2000 letters A make 2000 * 6 / 8 =
    // 1500 zero bytes.
    EXPECT_EQ(folder.Read("img_2.gif"), "GIF89a" + std::string(1500, '\0'));
    EXPECT_EQ(events.Saved, (std::vector<std::string>{"one.gif", "two.gif", "img_2.gif"}));
}

// A URL job's events, kept for the test.
class SiteEvents : public CrawlEvents
{
public:
    std::vector<std::string> Pages;
    std::map<std::string, std::string> Failures;

    void PageStarted(const std::string& url, std::int64_t) override { Pages.push_back(url); }
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        // emplace keeps the first reason if the same URL is reported twice.
        Failures.emplace(url, reason);
    }
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}
};

// The command line's harvest of the rendered site; the same cases run through the window's.
TEST_F(PageRendererTest, TheCommandLineHarvestsTheRenderedSite)
{
    const testing::RenderedSite site;
    RenderTiming timing = QuickTiming();
    // The site brings its own limits, and the same wait limit goes to the renderer here and to the
    // harvest further down.
    timing.WaitLimit = testing::RenderedSite::WaitLimit;
    timing.QuietCap = testing::RenderedSite::QuietCap;
    TheRenderer->SetTiming(timing);
    for (const testing::RenderedSiteCase& test : site.Cases()) {
        SCOPED_TRACE(test.Name);
        // Folder, state and events are new for each case, so neither files nor visited pages carry
        // over into the next one.
        const testing::TemporaryFolder folder;
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        // Leaves only the start pages of the case in the job, whatever a new job holds.
        job.StartUrls.clear();
        for (const std::string& start : test.Start)
            job.StartUrls.push_back(site.Url(start));
        job.UseBrowser = true;
        job.Recursive = true;
        job.IgnoreURLS = {};
        // Pictures below 1024 bytes are to be left out, so the expected files depend on this
        // value.
        job.MinimumFileSize = 1024;
        job.DownloadFolder = folder.String();
        CrawlState state;
        SiteEvents events;
        RenderedHarvest harvest(job, state, {[](const std::string&) {}, {}}, *TheRenderer,
                                timing.WaitLimit);
        TCollector(job, state, events, &harvest).CollectNow();

        // The files are compared by name and content, so a picture saved under the name of another
        // is noticed.
        std::map<std::string, std::string> files;
        for (const std::string& name : folder.Names())
            files.emplace(name, folder.Read(name));
        const testing::RenderedSiteOutcome expected = site.Expected(test);
        // The raw events and files are first brought into the form of the expected outcome by the
        // site itself, and only then compared part by part.
        const testing::RenderedSiteOutcome outcome =
            site.Comparable(test, {events.Pages, events.Failures, files});
        EXPECT_EQ(outcome.Visited, expected.Visited);
        EXPECT_EQ(outcome.Failed, expected.Failed);
        EXPECT_EQ(outcome.Files, expected.Files);
        EXPECT_FALSE(site.AWindowWasOpened());
    }
}

// A URL job of rendered pages, as the command line runs it, in a folder of its own.
void RenderUrlJob(CrawlJob job, const testing::TemporaryFolder& folder, SiteEvents& events)
{
    // The job is a copy, so a caller can set its start pages and connection options once and pass
    // the same job again. The state is local as well, so a second run visits the pages anew.
    job.Mode = JobMode::ByUrl;
    job.UseBrowser = true;
    job.Recursive = true;
    job.IgnoreURLS = {};
    job.DownloadFolder = folder.String();
    CrawlState state;
    RenderedHarvest harvest(job, state, {[](const std::string&) {}, {}}, *TheRenderer,
                            QuickTiming().WaitLimit);
    TCollector(job, state, events, &harvest).CollectNow();
}

std::string HeaderOf(const testing::SeenRequest& request, const std::string& name)
{
    const auto found = request.Headers.find(name);
    // The text for a missing header differs from an empty string, so a header sent without a value
    // is not taken for none.
    return found == request.Headers.end() ? "(none)" : found->second;
}

// A gallery that shows its pictures to a logged-in visitor only, and sets a cookie on its first
// page that its next page wants too: the cookies file lets the rendered pages in, and the
// harvest's downloads too, and is never written.
TEST_F(PageRendererTest, ACookiesFileLetsRenderedPagesIn)
{
    const auto hasCookie = [](const httplib::Request& request, const std::string& cookie) {
        // Searches the whole header, because it may carry several cookies and their order does not
        // matter here.
        return request.get_header_value("Cookie").find(cookie) != std::string::npos;
    };
    server.Routes().Get("/members/start.html", [hasCookie](const httplib::Request& request,
                                                           httplib::Response& response) {
        if (!hasCookie(request, "member=m3mb3r")) {
            response.set_content("Please log in.", "text/html");
            return;
        }
        // The path covers the other pages below /members, so the browser has to send this cookie
        // along to more.html.
        response.set_header("Set-Cookie", "seen=yes; Path=/members");
        response.set_content("<img src=\"a.png\"> <a href=\"more.html\">more</a>", "text/html");
    });
    server.Routes().Get("/members/more.html", [hasCookie](const httplib::Request& request,
                                                          httplib::Response& response) {
        // One cookie comes from the file and the other was set by the page before, so b.png is
        // found only if the renderer uses the first and keeps the second.
        const bool both = hasCookie(request, "member=m3mb3r") && hasCookie(request, "seen=yes");
        response.set_content(both ? "<img src=\"b.png\">" : "Please log in.", "text/html");
    });
    server.Routes().Get(R"(/members/(a|b)\.png)",
                        [hasCookie](const httplib::Request& request, httplib::Response& response) {
                            // The pictures are guarded too, so a download made without the file's
                            // cookie gets 403 even though the page was let in.
                            response.status = hasCookie(request, "member=m3mb3r") ? 200 : 403;
                            response.set_content(Picture('m'), "image/gif");
                        });
    const testing::TemporaryFolder files;
    // The fields are separated by tabs: domain, whether subdomains count, path, whether a secure
    // connection is needed, expiry, name and value. The expiry 0 marks a session cookie.
    const std::string cookies = "# Netscape HTTP Cookie File\n" + server.Address() +
                                "\tFALSE\t/members\tFALSE\t0\tmember\tm3mb3r\n";
    files.Write("cookies.txt", cookies);
    CrawlJob job;
    job.StartUrls = {server.Url("/members/start.html")};
    // The run without the file comes first, so its empty result cannot be spoiled by a cookie that
    // the other run left in the renderer.
    for (const bool withCookies : {false, true}) {
        SCOPED_TRACE(withCookies ? "with the cookies file" : "without");
        job.Connection.CookiesFile = withCookies ? (files.Path() / "cookies.txt").string() : "";
        const testing::TemporaryFolder folder;
        SiteEvents events;
        RenderUrlJob(job, folder, events);
        const std::set<std::string> expected =
            withCookies ? std::set<std::string>{"a.png", "b.png"} : std::set<std::string>{};
        EXPECT_EQ(folder.Names(), expected);
    }
    // Compares the whole text, because the cookie set by the page must not be added to the user's
    // file.
    EXPECT_EQ(files.Read("cookies.txt"), cookies);
}

// A linked page is asked for with the page that linked it as its Referer, a start page with none;
// robots.txt keeps a disallowed page from being rendered at all. Without the options, neither.
TEST_F(PageRendererTest, RenderedPagesFollowTheReferrerAndRobotsOptions)
{
    server.Routes().Get("/robots.txt", [](const httplib::Request&, httplib::Response& response) {
        // A Disallow value matches as a prefix, so /site/private also covers /site/private.html.
        response.set_content("User-agent: *\nDisallow: /site/private", "text/plain");
    });
    // The three pages have the same links, but the start page is read first, which makes it the
    // one that linked next.html.
    server.Routes().Get(R"(/site/(start|next|private)\.html)",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content("<a href=\"next.html\">next</a> "
                                                 "<a href=\"private.html\">private</a>",
                                                 "text/html");
                        });
    struct Case
    {
        const char* Name;
        bool Options;
        std::string NextReferer;
        bool PrivateRendered;
    };
    for (const auto& [name, options, nextReferer, privateRendered] :
         {Case{"defaults", false, "(none)", true},
          Case{"referrer and robots.txt", true, server.Url("/site/start.html"), false}}) {
        SCOPED_TRACE(name);
        // Both cases use one server whose list of requests keeps growing; counting from here
        // leaves out those of the case before.
        const std::size_t before = server.Requests().size();
        CrawlJob job;
        job.StartUrls = {server.Url("/site/start.html")};
        job.Connection.SendReferer = options;
        job.Connection.ObeyRobots = options;
        const testing::TemporaryFolder folder;
        SiteEvents events;
        RenderUrlJob(job, folder, events);

        std::map<std::string, std::string> referers;
        const std::vector<testing::SeenRequest> seen = server.Requests();
        for (std::size_t i = before; i < seen.size(); ++i) {
            // Leaves out requests such as the one for robots.txt. emplace keeps the Referer of the
            // first request for a page.
            if (seen[i].Target.starts_with("/site/"))
                referers.emplace(seen[i].Target, HeaderOf(seen[i], "Referer"));
        }
        // Looking up a page that was never asked for gives an empty string, which equals neither
        // "(none)" nor a URL, so a missing request fails these checks too.
        EXPECT_EQ(referers["/site/start.html"], "(none)");
        EXPECT_EQ(referers["/site/next.html"], nextReferer);
        EXPECT_EQ(referers.contains("/site/private.html"), privateRendered);
        // A page kept out by robots.txt is not dropped silently but reported as failed, with the
        // reason checked below.
        EXPECT_EQ(events.Failures.contains(server.Url("/site/private.html")), !privateRendered);
        if (!privateRendered) {
            EXPECT_EQ(events.Failures[server.Url("/site/private.html")], "robots.txt disallows it");
        }
    }
}

// The host calls this once it has a renderer. The pointer has to be set before the tests run,
// because the fixture's SetUp asserts that it is there, and the returned value is the outcome of
// the test run.
int RunTests(PageRenderer& renderer, void*)
{
    TheRenderer = &renderer;
    return RUN_ALL_TESTS();
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no browser, so it is answered before the module is loaded and works
    // on a machine where the module cannot run.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const zelmora::CurlGlobal curl;
    // A new folder for the browser's data, so nothing kept from an earlier run can affect the
    // tests. It is declared ahead of the run and removed only after the browser has ended.
    const zelmora::testing::TemporaryFolder profile;
    zelmora::RendererHostRequest request;
    request.DataFolder = (profile.Path() / "profile").string();
    request.Offscreen = true;
    request.Timing = zelmora::QuickTiming();
    request.Work = &zelmora::RunTests;
    try {
        // Run returns when the tests are over, and its value becomes the exit code of the program.
        // If the module cannot run, no test has decided anything, so the reason is printed and 1
        // reported.
        return zelmora::BrowserEngine(ZELMORA_BROWSER_MODULE).Run(request);
    } catch (const zelmora::BrowserEngineError& error) {
        std::fprintf(stderr, "the browser module cannot run: %s\n", error.what());
        return 1;
    }
}
