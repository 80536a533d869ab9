// The module's renderer against pages served on 127.0.0.1, reached the way the command line
// reaches it: the module's host runs this program's tests on its worker thread.
#include "BrowserEngine.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "LocalHttpServer.h"
#include "RenderedHarvest.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <atomic>
#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::LocalHttpServer;

// Set by main for the tests, which run while the host serves the browser.
PageRenderer* TheRenderer = nullptr;

constexpr char SmallGif[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// Short enough for tests, long enough for a busy machine to render a small page.
RenderTiming QuickTiming()
{
    RenderTiming timing;
    timing.WaitLimit = std::chrono::seconds(30);
    timing.LazyLoad = std::chrono::milliseconds(800);
    timing.ScrollStep = std::chrono::milliseconds(100);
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

class PageRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(TheRenderer, nullptr);
        TheRenderer->SetTiming(QuickTiming());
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
                                server.HoldUntilReleased(std::chrono::seconds(60));
                                response.set_content("", "image/png");
                            });
        server.Start();
    }

    std::optional<RenderedPage> Render(const std::string& path, bool scroll,
                                       const std::function<bool()>& stopAsked = {})
    {
        return TheRenderer->Render(server.Url(path), scroll, stopAsked);
    }

    LocalHttpServer server;
};

TEST_F(PageRendererTest, GivesTheSourcesAndLinksTheRenderedPageShows)
{
    struct Case
    {
        bool Scroll;
        std::vector<std::string> Images;
    };
    const std::vector<Case> cases = {
        {false, {"/img/first.png", SmallGif, "/img/late.png"}},
        {true,
         {"/img/first.png", SmallGif, "/img/late.png", "/img/scrolled.png", "/img/bottom.png"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Scroll ? "scrolled" : "not scrolled");
        const std::optional<RenderedPage> page = Render("/page/gallery", test.Scroll);
        ASSERT_TRUE(page.has_value());
        std::vector<std::string> expected;
        for (const std::string& image : test.Images)
            expected.push_back(image.starts_with("/") ? server.Url(image) : image);
        EXPECT_EQ(page->ImageSources, expected);
        EXPECT_EQ(page->Links, (std::vector<std::string>{server.Url("/page/sub/next.html"),
                                                         server.Url("/page/gallery#top")}));
    }
}

TEST_F(PageRendererTest, RendersAtADesktopWidth)
{
    const std::optional<RenderedPage> page = Render("/page/width", false);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->ImageSources, std::vector<std::string>{server.Url("/img/width-1366.png")});
}

TEST_F(PageRendererTest, APageThatNeverFinishesGivesNothingAfterTheWait)
{
    RenderTiming timing = QuickTiming();
    timing.WaitLimit = std::chrono::milliseconds(1500);
    TheRenderer->SetTiming(timing);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Render("/page/endless", false).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, timing.WaitLimit);

    // The stopped load leaves the renderer ready for the next page.
    TheRenderer->SetTiming(QuickTiming());
    server.Release();
    const std::optional<RenderedPage> next = Render("/page/width", false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->ImageSources.size(), 1u);
}

TEST_F(PageRendererTest, AStopAskedForEndsTheRender)
{
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> asked{0};
    const std::optional<RenderedPage> page = Render("/page/endless", false, [&] {
        ++asked;
        return server.WaitForRequest("/stalled.png", std::chrono::milliseconds(0));
    });
    EXPECT_FALSE(page.has_value());
    EXPECT_GT(asked.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, QuickTiming().WaitLimit);
    server.Release();
}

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

std::string Picture(char fill)
{
    return "GIF89a" + std::string(1500, fill);
}

// A query job whose search page, served here, makes its pictures by script once loaded.
TEST_F(PageRendererTest, AQueryJobSavesThePicturesTheSearchPageMakes)
{
    LocalHttpServer search;
    search.Routes().Get("/aol/images", [](const httplib::Request&, httplib::Response& response) {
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
    RenderedHarvest harvest(job, state, events, *TheRenderer, QuickTiming().WaitLimit);
    TCollector collector(job, state, events, &harvest);
    collector.SetSearchOriginForTests(search.Url(""));
    collector.CollectNow();

    EXPECT_EQ(state.Urls(), std::vector<std::string>{search.Url("/aol/images?p=red+kite")});
    ASSERT_EQ(state.Images().size(), 3u);
    EXPECT_EQ(state.Images()[0], search.Url("/pics/one.gif"));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"one.gif", "two.gif", "img_2.gif"}));
    EXPECT_EQ(folder.Read("one.gif"), Picture('o'));
    EXPECT_EQ(folder.Read("two.gif"), Picture('t'));
    EXPECT_EQ(folder.Read("img_2.gif"), "GIF89a" + std::string(1500, '\0'));
    EXPECT_EQ(events.Saved, (std::vector<std::string>{"one.gif", "two.gif", "img_2.gif"}));
}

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
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const zelmora::CurlGlobal curl;
    const zelmora::testing::TemporaryFolder profile;
    zelmora::RendererHostRequest request;
    request.DataFolder = (profile.Path() / "profile").string();
    request.Offscreen = true;
    request.Timing = zelmora::QuickTiming();
    request.Work = &zelmora::RunTests;
    try {
        return zelmora::BrowserEngine(ZELMORA_BROWSER_MODULE).Run(request);
    } catch (const zelmora::BrowserEngineError& error) {
        std::fprintf(stderr, "the browser module cannot run: %s\n", error.what());
        return 1;
    }
}
