// The browser path against pages served on 127.0.0.1, rendered by the real embedded browser
// offscreen; the worker's side runs on a thread of its own, as in a job.
#include "EdgeHarvest.h"

#include "BrowserModule.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "RenderedSite.h"
#include "TAppForm.h"
#include "TCollector.h"
#include "TemporaryFolder.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;
using testing::WaitFor;

// A GIF of a few dozen bytes.
constexpr char SmallGif[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// The bytes of a page's inline picture, told apart by the page's name.
std::string InlineBytes(const std::string& page)
{
    std::string bytes = "GIF89a";
    while (bytes.size() < 1500)
        bytes += "inline-" + page + ";";
    return bytes;
}

std::string InlineSource(const std::string& page)
{
    return "data:image/gif;base64," +
           QByteArray::fromStdString(InlineBytes(page)).toBase64().toStdString();
}

// A page whose pictures all come by script: the site's logo, one picture and an inline one on
// load, and one more when its end scrolls into view. Its text names no picture file.
std::string ScriptedPage(const std::string& name, const std::string& body)
{
    return body +
           "<div style='height:3000px'></div><div id='end'>end</div><script>"
           "const ext = ['p', 'n', 'g'].join('');"
           "function add(src) { const img = document.createElement('img'); img.src = src;"
           " document.body.appendChild(img); }"
           "window.addEventListener('load', () => { add('/pic/logo.' + ext);"
           " add('/pic/loaded-" +
           name + ".' + ext); add('" + InlineSource(name) +
           "'); });"
           "new IntersectionObserver((entries, observer) => {"
           " if (entries.some(entry => entry.isIntersecting)) {"
           " add('/pic/scrolled-" +
           name +
           ".' + ext); observer.disconnect(); } }).observe(document.getElementById('end'));"
           "</script>";
}

// Bytes of a served picture, told apart by its name.
std::string PictureBytes(const std::string& name)
{
    std::string bytes;
    while (bytes.size() < 2048)
        bytes += name + ";";
    return bytes;
}

// A URL job's events, kept for the test; sent from the worker's thread.
class JobEvents : public CrawlEvents
{
public:
    void PageStarted(const std::string& url, std::int64_t) override
    {
        const std::lock_guard lock(m_mutex);
        m_pages.push_back(url);
    }
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        const std::lock_guard lock(m_mutex);
        m_failures.emplace(url, reason);
    }
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    std::vector<std::string> Pages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pages;
    }
    std::map<std::string, std::string> Failures() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_pages;
    std::map<std::string, std::string> m_failures;
};

class EdgeHarvestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.Routes().Get(R"(/img/(.*))",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(std::string(2048, 'x'), "image/png");
                            });
        server.Routes().Get(
            R"(/pic/(.*))", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content(PictureBytes(request.matches[1].str()), "image/png");
            });
        server.Routes().Get("/never", [this](const httplib::Request&, httplib::Response&) {
            server.HoldUntilReleased(std::chrono::minutes(5));
        });
        // A slow server: the page comes well after the lazy-load delay of the tests.
        server.Routes().Get(
            R"(/slow/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
                server.Pause(std::chrono::milliseconds(1500));
                response.set_content(pages.at(request.matches[1].str()), "text/html");
            });
        server.Routes().Get(
            R"(/page/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
                response.set_content(pages.at(request.matches[1].str()), "text/html");
            });
        server.Start();
    }

    std::unique_ptr<EdgeHarvest> MakeHarvest(EdgeHarvest::Timing timing, CrawlJob job = {})
    {
        job.DownloadFolder = (folder.Path() / "images").string();
        job.MinimumFileSize = 1024;
        auto harvest = std::make_unique<EdgeHarvest>(
            module, QString::fromStdString((folder.Path() / "profile").string()), state,
            EdgeHarvest::WindowHooks{[this](const QString& entry) { listed.push_back(entry); },
                                     [this](const QString& message) { errors.push_back(message); },
                                     [this](const std::string&, const std::string& file) {
                                         told.insert(
                                             std::filesystem::path(file).filename().string());
                                     }},
            &parent, timing);
        harvest->SetJob(job);
        return harvest;
    }

    // Runs the worker's side for a page and serves the window until it returns.
    void Harvest(EdgeHarvest& harvest, const std::string& page,
                 const std::function<void()>& whileWaiting = {})
    {
        RunServingWindow([&] { harvest.DownloadImagesWithEdge(server.Url("/page/" + page)); },
                         whileWaiting);
    }

    // Runs work on a worker thread and serves the window until it has returned.
    static void RunServingWindow(const std::function<void()>& work,
                                 const std::function<void()>& whileWaiting)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = WaitFor(
            [&] {
                if (whileWaiting)
                    whileWaiting();
                return done.load();
            },
            std::chrono::seconds(90));
        worker.join();
        // What the worker handed to the window just before it returned is shown too.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(finished);
    }

    // Runs a whole URL job on a worker thread, as the window does, and serves the window until
    // it ends; gives the pages it started.
    std::vector<std::string> RunUrlJob(EdgeHarvest& harvest, const CrawlJob& job,
                                       const std::function<void()>& whileWaiting = {})
    {
        JobEvents events;
        RunUrlJob(harvest, job, events, whileWaiting);
        return events.Pages();
    }

    void RunUrlJob(EdgeHarvest& harvest, const CrawlJob& job, JobEvents& events,
                   const std::function<void()>& whileWaiting = {})
    {
        RunServingWindow([&] { TCollector(job, state, events, &harvest).CollectNow(); },
                         whileWaiting);
    }

    // A URL job over pages of the server, in the browser and recursive unless told otherwise.
    CrawlJob UrlJob(const std::vector<std::string>& paths) const
    {
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        job.StartUrls.clear();
        for (const std::string& path : paths)
            job.StartUrls.push_back(server.Url(path));
        job.UseBrowser = true;
        job.Recursive = true;
        job.IgnoreURLS = {};
        job.DownloadFolder = (folder.Path() / "images").string();
        job.MinimumFileSize = 1024;
        return job;
    }

    // Short enough for tests, long enough for a busy machine to render a small page.
    static RenderTiming QuickPages(std::chrono::milliseconds waitLimit = std::chrono::seconds(20),
                                   int scrollSteps = 20)
    {
        RenderTiming pages;
        pages.WaitLimit = waitLimit;
        pages.Quiet = std::chrono::milliseconds(200);
        pages.QuietCap = std::chrono::seconds(3);
        pages.ScrollQuiet = std::chrono::milliseconds(100);
        pages.ScrollStepCap = std::chrono::milliseconds(500);
        pages.MaxScrollSteps = scrollSteps;
        return pages;
    }

    static EdgeHarvest::Timing Rendering() { return {50, 400, 200, QuickPages()}; }

    std::string Saved(const std::string& name) const
    {
        return testing::ReadFileBytes(folder.Path() / "images" / name);
    }

    std::map<std::string, std::string> SavedFilesWithBytes() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& name : SavedFiles())
            files.emplace(name, Saved(name));
        return files;
    }

    std::set<std::string> SavedFiles() const
    {
        std::set<std::string> names;
        const auto images = folder.Path() / "images";
        if (std::filesystem::exists(images)) {
            for (const auto& entry : std::filesystem::directory_iterator(images))
                names.insert(entry.path().filename().string());
        }
        return names;
    }

    static EdgeHarvest::Timing Quick() { return {50, 400, 200, {}}; }

    // The images the harvest downloaded; the browser fetches them too while it renders, but
    // under its own agent.
    std::vector<std::string> ImageRequests() const
    {
        const CrawlJob job;
        std::vector<std::string> images;
        for (const testing::SeenRequest& request : server.Requests()) {
            const auto agent = request.Headers.find("User-Agent");
            const bool picture =
                request.Target.starts_with("/img/") || request.Target.starts_with("/pic/");
            if (picture && agent != request.Headers.end() && agent->second == job.UserAgent)
                images.push_back(request.Target);
        }
        return images;
    }

    LocalHttpServer server;
    std::map<std::string, std::string> pages;
    TemporaryFolder folder;
    BrowserModule module{QStringLiteral(ZELMORA_BROWSER_MODULE)};
    CrawlState state;
    QWidget parent;
    std::vector<QString> listed;
    std::vector<QString> errors;
    // Names of the files the harvest told of as saved.
    std::set<std::string> told;
};

TEST_F(EdgeHarvestTest, ListsDownloadsAndDecodesWhatTheRenderedPageShows)
{
    pages["gallery"] = "<img src='/img/a.png'><img src='" + std::string(SmallGif) +
                       "'><script>window.addEventListener('load', () => setTimeout(() => {"
                       " const late = document.createElement('img'); late.src = '/img/late.png';"
                       " document.body.appendChild(late); }, 100));</script>";
    // The lazy-load delay leaves the page's own scripts time to add their images.
    const auto harvest = MakeHarvest({50, 400, 1000, {}});
    Harvest(*harvest, "gallery");

    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].toStdString(), server.Url("/img/a.png"));
    EXPECT_EQ(listed[1].toStdString(), SmallGif);
    EXPECT_EQ(listed[2].toStdString(), server.Url("/img/late.png"));
    EXPECT_EQ(state.ImageCount(), 3u);
    // The GIF was written as img_1.gif and deleted again as too small.
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"a.png", "late.png"}));
    EXPECT_EQ(told, SavedFiles()) << "the deleted GIF is not told of";
    EXPECT_TRUE(errors.empty());
}

// The window's search page takes the job's connection too: a results page shown to a visitor
// with the cookie of the cookies file only, whose picture its host gives with the page as
// referrer only.
TEST_F(EdgeHarvestTest, TheSearchPageTakesTheJobsCookiesAndItsPicturesTheReferrer)
{
    server.Routes().Get(
        "/members/search", [](const httplib::Request& request, httplib::Response& response) {
            const bool member =
                request.get_header_value("Cookie").find("visitor=v1s1t") != std::string::npos;
            response.set_content(member ? "<img src='/members/found.png'>" : "Please log in.",
                                 "text/html");
        });
    const std::string search = server.Url("/members/search");
    server.Routes().Get("/members/found.png",
                        [search](const httplib::Request& request, httplib::Response& response) {
                            const bool fromPage = request.get_header_value("Referer") == search;
                            response.status = fromPage ? 200 : 403;
                            response.set_content(std::string(2048, 'f'), "image/png");
                        });
    folder.Write("cookies.txt", server.Address() + "\tFALSE\t/\tFALSE\t0\tvisitor\tv1s1t\n");
    struct Case
    {
        const char* Name;
        ConnectionOptions Options;
        std::size_t Listed;
        std::set<std::string> Files;
    };
    ConnectionOptions member;
    member.CookiesFile = (folder.Path() / "cookies.txt").string();
    ConnectionOptions referring = member;
    referring.SendReferer = true;
    for (const auto& [name, options, count, files] :
         {Case{"defaults", {}, 0, {}}, Case{"cookies file", member, 1, {}},
          Case{"cookies file and referrer", referring, 1, {"found.png"}}}) {
        SCOPED_TRACE(name);
        listed.clear();
        state.Reset();
        std::filesystem::remove_all(folder.Path() / "images");
        CrawlJob job;
        job.Connection = options;
        const auto harvest = MakeHarvest(Quick(), job);
        RunServingWindow([&] { harvest->DownloadImagesWithEdge(search); }, {});
        EXPECT_EQ(listed.size(), count);
        EXPECT_EQ(SavedFiles(), files);
        EXPECT_TRUE(errors.empty());
    }
}

// The job's checks apply to downloaded and inline pictures alike: the served bytes and one of the
// inline pictures are no image at all.
TEST_F(EdgeHarvestTest, TheChecksDeleteWhatIsNoImage)
{
    const QByteArray gif =
        QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13) + QByteArray(1100, '\0');
    const std::string realGif = "data:image/gif;base64," + gif.toBase64().toStdString();
    const std::string fakeGif = "data:image/gif;base64," + std::string(2000, 'A');
    pages["checked"] =
        "<img src='/img/a.png'><img src='" + realGif + "'><img src='" + fakeGif + "'>";
    CrawlJob job;
    job.OnlyRealImages = true;
    const auto harvest = MakeHarvest(Quick(), job);
    Harvest(*harvest, "checked");

    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"img_1.gif"}));
    EXPECT_EQ(told, SavedFiles());
    EXPECT_TRUE(errors.empty());
}

TEST_F(EdgeHarvestTest, InlinePicturesNeverOverwriteEachOther)
{
    const std::string bigGif = "data:image/gif;base64," + std::string(2000, 'A');
    pages["inline"] = "<img src='" + bigGif + "'>";
    const auto harvest = MakeHarvest(Quick());
    Harvest(*harvest, "inline");
    Harvest(*harvest, "inline");
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"img_0.gif", "img_0 (2).gif"}));
    EXPECT_EQ(told, SavedFiles());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].size(), 200) << "a long source is listed cut";
}

TEST_F(EdgeHarvestTest, TheSameAddressTwiceIsListedAndSavedTwice)
{
    const std::string longName = "/img/" + std::string(250, 'n') + ".png";
    pages["twice"] = "<img src='/img/x.png'><img src='/img/x.png'><img src='" + longName + "'>";
    const auto harvest = MakeHarvest(Quick());
    Harvest(*harvest, "twice");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], listed[1]);
    EXPECT_EQ(listed[2].toStdString(), server.Url(longName).substr(0, 200));
    EXPECT_EQ(SavedFiles().count("x.png"), 1u);
    EXPECT_EQ(SavedFiles().count("x (2).png"), 1u);
    const std::vector<std::string> requests = ImageRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), longName), 1)
        << "the full address is downloaded";
}

TEST_F(EdgeHarvestTest, TheImageLimitEndsTheHarvest)
{
    std::string page;
    for (int i = 0; i < 10; ++i)
        page += "<img src='/img/" + std::to_string(i) + ".png'>";
    pages["ten"] = page;
    CrawlJob job;
    job.ImageLimit = 3;
    const auto harvest = MakeHarvest(Quick(), job);
    Harvest(*harvest, "ten");
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(state.StopRequested);
    EXPECT_EQ(ImageRequests().size(), 3u);
}

TEST_F(EdgeHarvestTest, StopDuringTheLazyLoadDelayHarvestsNothing)
{
    pages["one"] = "<img src='/img/a.png'>";
    const auto harvest = MakeHarvest({50, 400, 1500, {}});
    const auto* lazyLoad = harvest->findChild<QTimer*>(QStringLiteral("TimerLazyLoad"));
    ASSERT_NE(lazyLoad, nullptr);
    Harvest(*harvest, "one", [&] {
        if (lazyLoad->isActive())
            state.StopRequested = true;
    });
    EXPECT_TRUE(state.StopRequested);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(ImageRequests().empty());
}

TEST_F(EdgeHarvestTest, AResultThatIsNoArrayLeavesTheWorkerWaitingToItsLimit)
{
    // The page breaks the script, whose result is then empty.
    pages["broken"] = "<img src='/img/a.png'><script>Array.from = null;</script>";
    const auto harvest = MakeHarvest({50, 40, 100, {}});
    const auto started = std::chrono::steady_clock::now();
    Harvest(*harvest, "broken");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40 * 50));
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(ImageRequests().empty());
}

// A page lays out and runs as for a person: shown to the engine (a hidden page has its timers
// throttled and runs no animation frames), at a desktop size.
TEST_F(EdgeHarvestTest, TheBrowserRendersItsPageAsShownAtADesktopSize)
{
    pages["plain"] = "<p>text</p>";
    std::unique_ptr<EmbeddedBrowser> browser =
        module.CreateBrowser(&parent, QString::fromStdString((folder.Path() / "profile").string()));
    ASSERT_NE(browser, nullptr);
    bool loaded = false;
    browser->SetNavigationCompleted([&] { loaded = true; });
    browser->Navigate(QString::fromStdString(server.Url("/page/plain")));
    ASSERT_TRUE(WaitFor([&] { return loaded; }));
    QString seen;
    browser->ExecuteScript(
        QStringLiteral("[document.visibilityState, window.innerWidth, window.innerHeight]"),
        [&](const QString& json) { seen = json; });
    ASSERT_TRUE(WaitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.toStdString(), R"(["visible",1366,768])");

    // A hidden page runs a chain of zero-delay timers about once a second and draws no frame.
    const auto run = [&](const QString& script) {
        QString result;
        browser->ExecuteScript(script, [&](const QString& json) { result = json; });
        EXPECT_TRUE(WaitFor([&] { return !result.isEmpty(); }));
        return result;
    };
    run(QStringLiteral(
        "window.ticks = 0; window.frames = 0; window.counted = false;"
        " const start = performance.now();"
        " const tick = () => { ++ticks; if (performance.now() - start < 500)"
        " setTimeout(tick, 0); else counted = true; };"
        " const frame = () => { ++frames; if (!counted) requestAnimationFrame(frame); };"
        " tick(); requestAnimationFrame(frame); true"));
    ASSERT_TRUE(WaitFor([&] { return run(QStringLiteral("counted")) == QStringLiteral("true"); }));
    EXPECT_GT(run(QStringLiteral("ticks")).toInt(), 20);
    EXPECT_GT(run(QStringLiteral("frames")).toInt(), 3);
}

// Pictures a page adds on its first animation frame, or on a short timer right after load, are
// there when the lazy-load delay ends.
TEST_F(EdgeHarvestTest, PicturesAddedOnTheFirstFramesAreHarvested)
{
    pages["frames"] = "<script>function add(src) { const img = document.createElement('img');"
                      " img.src = src; document.body.appendChild(img); }"
                      " requestAnimationFrame(() => add('/img/frame.png'));"
                      " window.addEventListener('load', () => setTimeout(() =>"
                      " add('/img/timer.png'), 50));</script>";
    const auto harvest = MakeHarvest({50, 400, 400, {}});
    Harvest(*harvest, "frames");
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"frame.png", "timer.png"}));
}

// A URL job renders each page, scrolls it to its end and saves what the page showed; each
// source once a job (the logo of both pages is saved once). Without the browser the pictures,
// which only scripts add, are not found at all.
TEST_F(EdgeHarvestTest, AUrlJobSavesWhatItsRenderedPagesShowOnLoadAndOnScroll)
{
    pages["first"] = ScriptedPage("first", "<a href='second'>next</a>");
    pages["second"] = ScriptedPage("second", "<a href='first'>back</a>");
    const std::map<std::string, std::string> firstFiles = {
        {"logo.png", PictureBytes("logo.png")},
        {"loaded-first.png", PictureBytes("loaded-first.png")},
        {"img_2.gif", InlineBytes("first")},
        {"scrolled-first.png", PictureBytes("scrolled-first.png")}};
    std::map<std::string, std::string> bothFiles = firstFiles;
    bothFiles.insert({{"loaded-second.png", PictureBytes("loaded-second.png")},
                      {"img_2 (2).gif", InlineBytes("second")},
                      {"scrolled-second.png", PictureBytes("scrolled-second.png")}});
    struct Case
    {
        std::string name;
        bool useBrowser;
        bool recursive;
        std::vector<std::string> masks;
        std::vector<std::string> visited;
        std::map<std::string, std::string> files;
    };
    const std::vector<Case> cases = {
        {"text mode", false, true, {}, {"first", "second"}, {}},
        {"recursive", true, true, {}, {"first", "second"}, bothFiles},
        {"not recursive", true, false, {}, {"first"}, firstFiles},
        {"masked link", true, true, {"*sec*"}, {"first"}, firstFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.Path() / "images");
        state.Reset();
        listed.clear();
        CrawlJob job = UrlJob({"/page/first"});
        job.UseBrowser = c.useBrowser;
        job.Recursive = c.recursive;
        job.IgnoreURLS = c.masks;
        const auto harvest = MakeHarvest(Rendering(), job);
        const std::vector<std::string> visited = RunUrlJob(*harvest, job);

        std::vector<std::string> expectedPages;
        for (const std::string& page : c.visited)
            expectedPages.push_back(server.Url("/page/" + page));
        EXPECT_EQ(visited, expectedPages);
        std::set<std::string> names;
        for (const auto& [name, bytes] : c.files) {
            names.insert(name);
            EXPECT_EQ(Saved(name), bytes) << name;
        }
        EXPECT_EQ(SavedFiles(), names);
        EXPECT_EQ(state.ImageCount(), c.files.size());
        EXPECT_EQ(listed.size(), c.useBrowser ? c.files.size() : 0u);
        EXPECT_EQ(std::count(listed.begin(), listed.end(),
                             QString::fromStdString(server.Url("/pic/logo.png"))),
                  c.useBrowser ? 1 : 0);
        EXPECT_TRUE(errors.empty());
    }
}

// The window harvests each page of the rendered site as the command line does: the same cases run
// through the command line's harvest in the browser module's tests.
TEST_F(EdgeHarvestTest, TheWindowHarvestsTheRenderedSite)
{
    const testing::RenderedSite site;
    RenderTiming siteTiming = QuickPages(testing::RenderedSite::WaitLimit);
    siteTiming.QuietCap = testing::RenderedSite::QuietCap;
    for (const testing::RenderedSiteCase& test : site.Cases()) {
        SCOPED_TRACE(test.Name);
        std::filesystem::remove_all(folder.Path() / "images");
        state.Reset();
        CrawlJob job = UrlJob({});
        for (const std::string& start : test.Start)
            job.StartUrls.push_back(site.Url(start));
        const auto harvest = MakeHarvest({50, 400, 200, siteTiming}, job);
        JobEvents events;
        RunUrlJob(*harvest, job, events);
        const testing::RenderedSiteOutcome expected = site.Expected(test);
        const testing::RenderedSiteOutcome outcome =
            site.Comparable(test, {events.Pages(), events.Failures(), SavedFilesWithBytes()});
        EXPECT_EQ(outcome.Visited, expected.Visited);
        EXPECT_EQ(outcome.Failed, expected.Failed);
        EXPECT_EQ(outcome.Files, expected.Files);
        EXPECT_FALSE(site.AWindowWasOpened());
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(EdgeHarvestTest, StopWhileAPageRendersEndsTheUrlJob)
{
    pages["first"] = ScriptedPage("first", "<a href='second'>next</a>");
    pages["second"] = ScriptedPage("second", "");
    const CrawlJob job = UrlJob({"/page/first"});
    const auto harvest = MakeHarvest(Rendering(), job);
    const std::vector<std::string> visited = RunUrlJob(*harvest, job, [&] {
        if (server.WaitForRequest("/page/first", std::chrono::milliseconds(0)))
            state.StopRequested = true;
    });
    EXPECT_TRUE(state.StopRequested);
    EXPECT_EQ(visited, std::vector{server.Url("/page/first")});
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(ImageRequests().empty());
}

// A page that never finishes is stopped after the harvest's wait, and the job goes on; the next,
// slow, page settles from its own load; a page that grows without end is harvested after its
// last scroll step.
TEST_F(EdgeHarvestTest, PagesThatNeverEndDoNotHoldTheUrlJob)
{
    pages["first"] = ScriptedPage("first", "");
    pages["endless"] =
        "<a href='first'>first</a><div id='end'>end</div><script>"
        "const end = document.getElementById('end'); let n = 0;"
        "new IntersectionObserver(() => { const more = document.createElement('div');"
        " more.style.height = '2000px'; more.textContent = 'more ' + n++;"
        " end.before(more); }).observe(end);</script>";
    const CrawlJob job = UrlJob({"/never", "/slow/endless"});
    const auto harvest = MakeHarvest({50, 80, 200, QuickPages(std::chrono::seconds(4), 5)}, job);
    const std::vector<std::string> visited = RunUrlJob(*harvest, job);
    server.Release();
    EXPECT_EQ(visited, (std::vector{server.Url("/never"), server.Url("/slow/endless"),
                                    server.Url("/slow/first")}));
    EXPECT_EQ(Saved("scrolled-first.png"), PictureBytes("scrolled-first.png"));
    EXPECT_EQ(listed.size(), 4u);
}

// Either tab's box stays checked when the module loads, and neither is a setting.
TEST(EdgeBrowserModuleTest, TheWindowKeepsBrowserEngineCheckedWhenTheModuleLoads)
{
    testing::WindowPlaces places;
    testing::FakeDialogs dialogs;
    TAppFormPlaces withModule = places.Places();
    withModule.BrowserModulePath = QStringLiteral(ZELMORA_BROWSER_MODULE);
    TAppForm form(withModule, dialogs);
    ASSERT_TRUE(form.FlushSettings());
    const std::string settings = testing::ReadFileBytes(places.SettingsFile());
    for (QCheckBox* box : {form.Ui().CheckBoxBrowser, form.Ui().UrlBrowserEngineCheckBox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setChecked(true);
        EXPECT_TRUE(box->isChecked());
    }
    EXPECT_TRUE(dialogs.Messages.empty());
    ASSERT_TRUE(form.FlushSettings());
    EXPECT_EQ(testing::ReadFileBytes(places.SettingsFile()), settings);
    EXPECT_FALSE(BrowserModule(QStringLiteral(ZELMORA_BROWSER_MODULE)).Version().isEmpty());
}

// Quitting tears the window down in order; a browser made by a job must not outlive the window's
// controls, which hold it.
TEST_F(EdgeHarvestTest, AWindowThatRenderedAPageIsTornDownInOrder)
{
    pages["one"] = "<img src='/img/a.png'>";
    testing::WindowPlaces places;
    testing::FakeDialogs dialogs;
    TAppFormPlaces withModule = places.Places();
    withModule.BrowserModulePath = QStringLiteral(ZELMORA_BROWSER_MODULE);
    withModule.BrowserDataFolder = QString::fromStdString((folder.Path() / "profile").string());
    withModule.BrowserTiming = Quick();
    auto form = std::make_unique<TAppForm>(withModule, dialogs);
    EdgeHarvest* harvest = nullptr;
    for (QObject* child : form->children()) {
        if (auto* found = dynamic_cast<EdgeHarvest*>(child))
            harvest = found;
    }
    ASSERT_NE(harvest, nullptr);
    CrawlJob job;
    job.DownloadFolder = (folder.Path() / "images").string();
    harvest->SetJob(job);
    Harvest(*harvest, "one");
    EXPECT_EQ(form->Ui().ListBox2->count(), 1);
    form.reset();
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
