// Hosts that push back: an image host that wants the page as referrer, a gallery behind a login
// cookie. With the options at their defaults the requests stay as they were and these hosts give
// nothing; with them, the job lists and saves what a host that never pushed back would give, with
// one connection or several.
#include "BrowserHarvest.h"
#include "CookiesFile.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "ListedImages.h"
#include "LocalHttpServer.h"
#include "TCollector.h"
#include "TemporaryFolder.h"
#include "TinyProxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::ListedImages;
using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::TemporaryFolder;
using testing::WriteFileBytes;

// Larger than the job's smallest file kept.
const std::string ImageBytes(2048, 'p');

// The browser path as the engine sees it: each rendered page gives the links it was given, and
// what was asked for, with which referrer and when, is kept. One thread at a time.
class RenderingHarvest : public BrowserHarvest
{
public:
    // One call to the browser path. Calls are kept in the order they came, so a test can check the
    // sequence and the time between neighbours.
    struct Render
    {
        std::string Url;
        // Empty when the engine gave no referrer, and also for calls through
        // DownloadImagesWithEdge, which has none to give.
        std::string Referer;
        // Taken on entry, so the gap between two of these runs from start to start.
        std::chrono::steady_clock::time_point At;
    };

    std::string DownloadImagesWithEdge(const std::string& url) override
    {
        Rendered.push_back({url, "", std::chrono::steady_clock::now()});
        return {};
    }
    // A URL missing from LinksOf renders as a page without links, which is how a crawl over this
    // map comes to an end. The second part of the outcome stays empty for every page.
    RenderedPageOutcome HarvestRenderedPage(const std::string& url,
                                            const std::string& referer) override
    {
        Rendered.push_back({url, referer, std::chrono::steady_clock::now()});
        const auto links = LinksOf.find(url);
        return {links == LinksOf.end() ? std::vector<std::string>{} : links->second, {}};
    }

    // Keyed by the full URL exactly as the engine asks for it. Fill it before the job starts, as
    // it is read without a lock.
    std::map<std::string, std::vector<std::string>> LinksOf;
    std::vector<Render> Rendered;
};

// What one job leaves behind, in a form two jobs can be compared by. Files and Contents go
// together index by index, since both follow the sorted order of FilesIn.
struct JobResult
{
    std::vector<std::string> Images;
    std::vector<std::string> Files;
    std::vector<std::string> Contents;
};

// Sorted because a directory iterator gives entries in no specified order; without it, equal
// folders could compare as different.
std::vector<std::string> FilesIn(const TemporaryFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The bytes of each file, in the order of their names.
std::vector<std::string> ContentsOf(const TemporaryFolder& folder)
{
    std::vector<std::string> contents;
    for (const std::string& name : FilesIn(folder))
        contents.push_back(ReadFileBytes((folder.Path() / name).string()));
    return contents;
}

// Runs one whole job from /start.html in a folder and state of its own, so nothing saved or
// remembered by an earlier job can change the result. The default timeout is read from a default
// CrawlJob, so tests that don't pass one follow the job's own setting.
JobResult RunJob(const LocalHttpServer& server, const ConnectionOptions& options, int connections,
                 std::int32_t connectionTimeoutMs = CrawlJob().ConnectionTimeoutMs)
{
    TemporaryFolder folder;
    CrawlJob job;
    job.ConnectionTimeoutMs = connectionTimeoutMs;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = {server.Url("/start.html")};
    job.Scope = LinkScope::SubdomainNameOnly;
    job.DownloadFolder = folder.String();
    job.Connections = connections;
    job.Connection = options;
    CrawlState state;
    ListedImages events;
    TCollector(job, state, events).CollectNow();
    // The folder is read here, while it is still in scope; the result holds copies of names and
    // bytes and doesn't depend on it afterwards.
    return {events.Images(), FilesIn(folder), ContentsOf(folder)};
}

// Gives "(none)" for an absent header, which keeps it apart from one sent with an empty value.
std::string HeaderOf(const httplib::Request& request, const char* name)
{
    return request.has_header(name) ? request.get_header_value(name) : std::string("(none)");
}

// A host that answers 403 to a request without the page that leads to it as referrer.
class HotlinkProtectedSite : public ::testing::Test
{
protected:
    // The referrers form a chain: the start page is open to all, a.png and gallery.html want the
    // start page, and b.png wants the gallery. So b.png can only be found by a job that already
    // got gallery.html with the right referrer.
    void SetUp() override
    {
        Serve("/start.html", "", "<a href=\"gallery.html\">more</a> <img src=\"a.png\">",
              "text/html");
        Serve("/gallery.html", "/start.html", "<img src=\"b.png\">", "text/html");
        Serve("/a.png", "/start.html", ImageBytes, "image/png");
        Serve("/b.png", "/gallery.html", ImageBytes, "image/png");
        server.Start();
    }

    // An empty wantedReferer admits every request. The handler runs long after this method has
    // returned, so it captures path, body and wanted referrer by value.
    void Serve(const std::string& path, const std::string& wantedReferer, std::string body,
               const char* type)
    {
        server.Routes().Get(
            path, [=, this](const httplib::Request& request, httplib::Response& response) {
                const std::string referer = HeaderOf(request, "Referer");
                {
                    // The server may run handlers on several threads at once when a job uses
                    // several connections, so the list is guarded.
                    const std::lock_guard lock(mutex);
                    referers.push_back(path + " <- " + referer);
                }
                // The whole absolute URL must match. It is built when a request arrives, by which
                // time the server has started and its address is known.
                const bool allowed = wantedReferer.empty() || referer == server.Url(wantedReferer);
                response.status = allowed ? 200 : 403;
                response.set_content(allowed ? body : std::string("no hotlinking"), type);
            });
    }

    std::vector<std::string> RefererOfStart()
    {
        const std::lock_guard lock(mutex);
        std::vector<std::string> seen;
        // Each line begins with the path asked for, so a line such as "/gallery.html <-
        // .../start.html" is left out although it names the start page too.
        std::copy_if(referers.begin(), referers.end(), std::back_inserter(seen),
                     [](const std::string& line) { return line.starts_with("/start.html"); });
        return seen;
    }

    std::mutex mutex;
    std::vector<std::string> referers;
    // Declared last and therefore destroyed first, while the mutex and the list its handlers use
    // still exist.
    LocalHttpServer server;
};

TEST_F(HotlinkProtectedSite, ThePageGoesAsReferrerOnlyWhenAskedFor)
{
    // Two connection counts with two jobs each ask for the start page four times in all, which is
    // the 4 in the last check of this test.
    for (const int connections : {1, 8}) {
        const JobResult plain = RunJob(server, {}, connections);
        // a.png is listed because the open start page names it, but its own request gets 403, so
        // no file is saved. gallery.html is refused as well, so b.png isn't even listed.
        EXPECT_EQ(plain.Images, std::vector<std::string>{server.Url("/a.png")}) << connections;
        EXPECT_TRUE(plain.Files.empty()) << connections;

        ConnectionOptions options;
        options.SendReferer = true;
        const JobResult welcome = RunJob(server, options, connections);
        EXPECT_EQ(welcome.Images,
                  (std::vector<std::string>{server.Url("/a.png"), server.Url("/b.png")}))
            << connections;
        EXPECT_EQ(welcome.Files, (std::vector<std::string>{"a.png", "b.png"})) << connections;
    }
    // A start URL carries none, with the option or without.
    EXPECT_EQ(RefererOfStart(), std::vector<std::string>(4, "/start.html <- (none)"));
}

// A gallery that shows its pictures only to a logged-in visitor, and sets a cookie on its first
// page that the next page wants too.
class GalleryBehindALogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.Routes().Get("/start.html", [](const httplib::Request& request,
                                              httplib::Response& response) {
            // The login page comes with status 200 and no links or images, so to the job it is an
            // ordinary page on which there is nothing to find.
            if (!HasCookie(request, "session=abc")) {
                response.set_content("Please log in.", "text/html");
                return;
            }
            // This cookie comes only from the response and isn't in the cookies file, so the next
            // page tests that the job keeps what a host sets while it runs.
            response.set_header("Set-Cookie", "seen=yes; Path=/");
            response.set_content("<img src=\"a.png\"> <a href=\"more.html\">more</a>", "text/html");
        });
        server.Routes().Get("/more.html", [](const httplib::Request& request,
                                             httplib::Response& response) {
            // Wants the cookie from the file and the one set by the start page in the same
            // request; either alone gets the login page and b.png stays unknown.
            const bool both = HasCookie(request, "session=abc") && HasCookie(request, "seen=yes");
            response.set_content(both ? "<img src=\"b.png\">" : "Please log in.", "text/html");
        });
        server.Routes().Get(R"(/(a|b)\.png)",
                            [](const httplib::Request& request, httplib::Response& response) {
                                response.status = HasCookie(request, "session=abc") ? 200 : 403;
                                response.set_content(ImageBytes, "image/png");
                            });
        server.Start();
    }

    // Looks for the pair anywhere in the header, as several cookies share one Cookie line. A
    // request without cookies gives "(none)", which contains neither pair.
    static bool HasCookie(const httplib::Request& request, const std::string& cookie)
    {
        return HeaderOf(request, "Cookie").find(cookie) != std::string::npos;
    }

    // Kept apart from the download folder that RunJob makes, so cookies.txt doesn't turn up among
    // the files a job saved.
    TemporaryFolder files;
    LocalHttpServer server;
};

TEST_F(GalleryBehindALogin, TheCookiesFileLetsTheJobInAndIsNeverWritten)
{
    // One entry of seven fields separated by tabs, after a comment and a blank line that the
    // reader has to skip. The expiry of 0 marks a session cookie, which has to be sent all the
    // same.
    const std::string cookies = "# Netscape HTTP Cookie File\n\n" + server.Address() +
                                "\tFALSE\t/\tFALSE\t0\tsession\tabc\n";
    WriteFileBytes(files.Path() / "cookies.txt", cookies);
    for (const int connections : {1, 8}) {
        // In the second pass this also shows that the cookies of the earlier job with a file don't
        // carry over to a job without one.
        EXPECT_TRUE(RunJob(server, {}, connections).Images.empty()) << connections;

        ConnectionOptions options;
        options.CookiesFile = (files.Path() / "cookies.txt").string();
        const JobResult in = RunJob(server, options, connections);
        EXPECT_EQ(in.Images, (std::vector<std::string>{server.Url("/a.png"), server.Url("/b.png")}))
            << connections;
        EXPECT_EQ(in.Files, (std::vector<std::string>{"a.png", "b.png"})) << connections;
    }
    // Both jobs with the file received "seen=yes" from the host, so an engine that wrote its
    // cookies back would have changed these bytes.
    EXPECT_EQ(ReadFileBytes(files.Path() / "cookies.txt"), cookies);
}

// Each case is a file the job can't use. The job must throw CookiesFileError with the exact
// message; another exception type isn't caught here and fails the test.
TEST_F(GalleryBehindALogin, ACookiesFileThatCannotBeUsedEndsTheJobBeforeAnyRequest)
{
    struct Case
    {
        const char* Name;
        // Empty means that no file is written at all, which is how the missing file is made.
        std::string Content;
        std::string Message;
    };
    const std::string path = (files.Path() / "cookies.txt").string();
    for (const auto& [name, content, message] :
         {Case{"missing", "", "cannot read the cookies file \"" + path + "\""},
          Case{"a line of six fields", "# comment\nhost\tFALSE\t/\tFALSE\t0\tname\n",
               "the cookies file \"" + path +
                   "\", line 2: expected 7 fields separated by tabs, found 6"},
          Case{"no expiry", "host\tFALSE\t/\tFALSE\tsoon\tname\tvalue\n",
               "the cookies file \"" + path +
                   "\", line 1: the fifth field must be an expiry time in seconds"}}) {
        // Takes away the file of the case before; removing one that doesn't exist is no error.
        std::filesystem::remove(path);
        if (!content.empty())
            WriteFileBytes(path, content);
        ConnectionOptions options;
        options.CookiesFile = path;
        try {
            RunJob(server, options, 1);
            ADD_FAILURE() << name << ": no error";
        } catch (const CookiesFileError& error) {
            EXPECT_EQ(error.what(), message) << name;
        }
        // The server lives through all the cases, so a request made in an earlier one would show
        // here as well.
        EXPECT_TRUE(server.Requests().empty()) << name;
    }
}

// A site with a robots.txt for every crawler and one for this one, recording what was asked for.
class SiteWithRobotsTxt : public ::testing::Test
{
protected:
    // Sets up pages whose links and images fall on both sides of the rules, with each request
    // noted, so that the list of paths asked for shows what the job obeyed.
    void SetUp() override
    {
        server.Routes().Get("/robots.txt",
                            [this](const httplib::Request&, httplib::Response& response) {
                                Note("/robots.txt");
                                response.status = robotsStatus;
                                // The group for every crawler forbids the whole site, so a job
                                // that followed it instead of its own group would fetch no page.
                                // In its own group, /private/open-1.html matches both the Disallow
                                // for /private/ and the longer Allow, and the tests expect the
                                // Allow to win. The last rule takes in b.gif by its ending.
                                response.set_content("User-agent: *\n"
                                                     "Disallow: /\n"
                                                     "\n"
                                                     "User-agent: Zelmora\n"
                                                     "Disallow: /private/\n"
                                                     "Allow: /private/open*.html$\n"
                                                     "Disallow: /*.gif$\n",
                                                     "text/plain");
                            });
        // The inner handler copies the two pointers, which point to string literals and so outlive
        // both this lambda and SetUp.
        const auto page = [this](const char* path, const char* body) {
            server.Routes().Get(
                path, [this, path, body](const httplib::Request&, httplib::Response& response) {
                    Note(path);
                    response.set_content(body, "text/html");
                });
        };
        // Relative links: "../s.png" on /private/secret.html is /s.png, so s.png can be found only
        // by fetching the forbidden page, and d.png only by fetching the allowed one beside it.
        page("/start.html", "<a href=\"private/secret.html\"></a> <a href=\"private/open-1.html\">"
                            "</a> <a href=\"public.html\"></a> <img src=\"a.png\"> "
                            "<img src=\"b.gif\"> <img src=\"private/c.png\">");
        page("/private/secret.html", "<img src=\"../s.png\">");
        page("/private/open-1.html", "<img src=\"../d.png\">");
        page("/public.html", "<img src=\"e.png\">");
        // One pattern serves all the images, so the path noted is the one from the request and not
        // the pattern.
        server.Routes().Get(R"(/.*\.(png|gif))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                Note(request.path);
                                response.set_content(ImageBytes, "image/png");
                            });
        server.Start();
    }

    void Note(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        asked.push_back(path);
    }

    // Hands over the paths and empties the list for the next job. They are sorted because several
    // connections ask in no fixed order. The clear follows the move because a moved-from vector is
    // only promised to be in some valid state.
    std::vector<std::string> TakeAsked()
    {
        const std::lock_guard lock(mutex);
        std::vector<std::string> sorted = std::move(asked);
        std::sort(sorted.begin(), sorted.end());
        asked.clear();
        return sorted;
    }

    std::mutex mutex;
    std::vector<std::string> asked;
    // Atomic because the test sets it while the server's threads may read it. It changes only the
    // status; the body keeps the rules.
    std::atomic<int> robotsStatus = 200;
    LocalHttpServer server;
};

TEST_F(SiteWithRobotsTxt, WhatTheRulesForThisCrawlerDisallowIsNotFetched)
{
    // In sorted order, as TakeAsked returns it. It has no /robots.txt: with the options at their
    // defaults the job doesn't ask for it.
    const std::vector<std::string> everything{"/a.png",
                                              "/b.gif",
                                              "/d.png",
                                              "/e.png",
                                              "/private/c.png",
                                              "/private/open-1.html",
                                              "/private/secret.html",
                                              "/public.html",
                                              "/s.png",
                                              "/start.html"};
    const JobResult plain = RunJob(server, {}, 1);
    EXPECT_EQ(TakeAsked(), everything);

    ConnectionOptions obey;
    obey.ObeyRobots = true;
    for (const int connections : {1, 8}) {
        // The plain job lists six images: a.png, b.gif, private/c.png, s.png, d.png and e.png.
        // This one lists five, as s.png is named only on the forbidden page, and saves three, as
        // b.gif and private/c.png are forbidden themselves.
        const JobResult polite = RunJob(server, obey, connections);
        EXPECT_EQ(TakeAsked(),
                  (std::vector<std::string>{"/a.png", "/d.png", "/e.png", "/private/open-1.html",
                                            "/public.html", "/robots.txt", "/start.html"}))
            << connections;
        // Images on the pages fetched are listed all the same; the disallowed ones stay unsaved.
        EXPECT_EQ(polite.Images.size(), plain.Images.size() - 1) << connections;
        EXPECT_EQ(polite.Files, (std::vector<std::string>{"a.png", "d.png", "e.png"}))
            << connections;
    }
}

// Pages the browser renders are asked for as fetched ones are: robots.txt first, in their host's
// turn after its wait, with the page that linked them as referrer.
TEST_F(SiteWithRobotsTxt, RenderedPagesAreAskedForAsFetchedOnesAre)
{
    const std::string start = server.Url("/start.html");
    const std::string secret = server.Url("/private/secret.html");
    const std::string open = server.Url("/private/open-1.html");
    const std::string open2 = server.Url("/public.html");
    // The options of one job and all that should be seen of it: the pages rendered with their
    // referrers, in order, the failures by URL, and what reached the server itself.
    struct Case
    {
        const char* Name;
        ConnectionOptions Options;
        std::vector<std::pair<std::string, std::string>> Rendered;
        std::map<std::string, std::string> Failures;
        std::vector<std::string> Fetched;
        // In seconds, the least time from the start of one render to the start of the next; 0 asks
        // for nothing.
        double ShortestRest;
    };
    ConnectionOptions polite;
    polite.ObeyRobots = true;
    polite.SendReferer = true;
    polite.WaitSeconds = 0.1;
    // By default all four pages are rendered without a referrer. With the options on, secret.html
    // becomes a failure instead of a render, the two other links carry the start page, and the
    // start page itself still carries none.
    const std::vector<Case> cases = {
        {"defaults", {}, {{start, ""}, {secret, ""}, {open, ""}, {open2, ""}}, {}, {}, 0},
        {"robots.txt, referrer and wait",
         polite,
         {{start, ""}, {open, start}, {open2, start}},
         {{secret, "robots.txt disallows it"}},
         {"/robots.txt"},
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TemporaryFolder folder;
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        job.StartUrls = {start};
        job.UseBrowser = true;
        job.Recursive = true;
        job.DownloadFolder = folder.String();
        job.Connection = c.Options;
        CrawlState state;
        ListedImages events;
        RenderingHarvest harvest;
        // Only the start page has links; the three it leads to render as empty pages, so the crawl
        // ends after them.
        harvest.LinksOf = {{start, {secret, open, open2}}};
        TCollector(job, state, events, &harvest).CollectNow();

        std::vector<std::pair<std::string, std::string>> rendered;
        for (const RenderingHarvest::Render& render : harvest.Rendered)
            rendered.emplace_back(render.Url, render.Referer);
        // Compared without sorting, so the pages must also be rendered in the order in which the
        // start page links them.
        EXPECT_EQ(rendered, c.Rendered);
        EXPECT_EQ(events.Failures(), c.Failures);
        EXPECT_EQ(TakeAsked(), c.Fetched) << "the browser renders the pages; only robots.txt "
                                             "is fetched";
        // Starts at the second render, since each is compared with the one before it. The harvest
        // returns at once, so nearly all of the gap is waiting done by the engine.
        for (std::size_t i = 1; i < harvest.Rendered.size(); ++i) {
            const std::chrono::duration<double> rest =
                harvest.Rendered[i].At - harvest.Rendered[i - 1].At;
            EXPECT_GE(rest.count(), c.ShortestRest) << harvest.Rendered[i].Url;
        }
    }
}

TEST_F(SiteWithRobotsTxt, AMissingFileAllowsEverythingAndAFailingOneNothing)
{
    ConnectionOptions obey;
    obey.ObeyRobots = true;
    // Run without the option to learn what the job asks for when nothing holds it back.
    RunJob(server, {}, 1);
    const std::vector<std::string> everything = TakeAsked();

    // The response still carries the same rules, so a job that read the body in spite of the 404
    // would leave out the private pages and fail the check below.
    robotsStatus = 404;
    RunJob(server, obey, 1);
    std::vector<std::string> withRobots = everything;
    // Puts the path where sorting would, between /public.html and /s.png, so the list can be
    // compared with the sorted one from TakeAsked.
    withRobots.insert(std::upper_bound(withRobots.begin(), withRobots.end(), "/robots.txt"),
                      "/robots.txt");
    EXPECT_EQ(TakeAsked(), withRobots);

    // A failing robots.txt is taken as forbidding the whole site: the job stops at that one
    // request and doesn't reach even the start page.
    robotsStatus = 503;
    const JobResult refused = RunJob(server, obey, 1);
    EXPECT_EQ(TakeAsked(), std::vector<std::string>{"/robots.txt"});
    EXPECT_TRUE(refused.Images.empty());
}

// A site of one host that notes when each request began and ended there.
class PacedSite : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;

    struct Visit
    {
        Clock::time_point Began;
        Clock::time_point Ended;
    };

    // The start page gives four links and four images at once, enough for several connections to
    // crowd the host if nothing paces them. The four linked pages all show the same image.
    void SetUp() override
    {
        std::string links;
        for (int page = 1; page <= 4; ++page)
            links += "<a href=\"p" + std::to_string(page) + ".html\"></a> <img src=\"i" +
                     std::to_string(page) + ".png\">";
        Serve(R"(/start\.html)", links, "text/html");
        Serve(R"(/p\d\.html)", "<img src=\"shared.png\">", "text/html");
        Serve(R"(/.*\.png)", ImageBytes, "image/png");
        Serve(R"(/robots\.txt)", "User-agent: *\nCrawl-delay: 0.2\n", "text/plain");
        server.Start();
    }

    void Serve(const char* pattern, std::string body, const char* type)
    {
        server.Routes().Get(
            pattern, [this, body, type](const httplib::Request&, httplib::Response& response) {
                // Read before waiting for the lock, so time spent behind another handler doesn't
                // make the request look later than it was.
                const Clock::time_point began = Clock::now();
                response.set_content(body, type);
                const std::lock_guard lock(mutex);
                visits.push_back({began, Clock::now()});
            });
    }

    // The shortest time the host rested between the end of one request and the start of the
    // next; negative when two overlapped.
    std::chrono::duration<double> ShortestRest()
    {
        // Visits are added as they end, so they are sorted by their start before neighbours are
        // compared. A visit from 0.00 to 0.01 followed by one begun at 0.12 gives 0.11. With fewer
        // than two visits the result is the largest duration there is.
        const std::lock_guard lock(mutex);
        std::sort(visits.begin(), visits.end(),
                  [](const Visit& a, const Visit& b) { return a.Began < b.Began; });
        auto shortest = std::chrono::duration<double>::max();
        for (std::size_t i = 1; i < visits.size(); ++i)
            shortest = std::min<std::chrono::duration<double>>(shortest, visits[i].Began -
                                                                             visits[i - 1].Ended);
        // Each measurement covers one job only; without this, the pause between two jobs and the
        // visits of the earlier one would count in the next.
        visits.clear();
        return shortest;
    }

    std::mutex mutex;
    std::vector<Visit> visits;
    LocalHttpServer server;
};

TEST_F(PacedSite, AHostGetsOneRequestAtATimeAfterItsWaitWhateverTheConnections)
{
    const JobResult unpaced = RunJob(server, {}, 8);
    // Called only to empty the list, so the visits of the unpaced job don't enter the first
    // measurement.
    ShortestRest();
    struct Case
    {
        const char* Name;
        double Wait;
        bool Robots;
        double ShortestRest;
    };
    // When the option and the robots.txt both give a wait, the longer one holds: 0.05 with a
    // Crawl-delay of 0.2 must give 0.2.
    for (const auto& [name, wait, robots, rest] :
         {Case{"a wait", 0.1, false, 0.1}, Case{"a robots.txt Crawl-delay", 0, true, 0.2},
          Case{"a wait shorter than the Crawl-delay", 0.05, true, 0.2}}) {
        for (const int connections : {1, 8}) {
            ConnectionOptions options;
            options.WaitSeconds = wait;
            options.ObeyRobots = robots;
            const JobResult paced = RunJob(server, options, connections);
            EXPECT_EQ(paced.Images, unpaced.Images) << name << ", " << connections;
            EXPECT_EQ(paced.Files, unpaced.Files) << name << ", " << connections;
            // Its first request is the robots.txt, read before the host's delay is known.
            if (robots) {
                // The lock must be released before ShortestRest takes the same mutex, which can't
                // be locked twice by one thread; the braces of the if see to that. The robots.txt
                // is at the front because nothing else is asked for until it has been read.
                const std::lock_guard lock(mutex);
                visits.erase(visits.begin());
            }
            EXPECT_GE(ShortestRest().count(), rest) << name << ", " << connections;
        }
    }
}

// A host that answers at most two requests a second and 429 to the others, asking for a second's
// rest; each response is noted with its time.
class RateLimitedSite : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;

    struct Answer
    {
        Clock::time_point At;
        // Only 429 is ever looked for. The handler sets no status for a page it serves, so other
        // values say nothing here.
        int Status = 0;
    };

    void SetUp() override
    {
        Serve("/start.html", "<a href=\"gallery.html\">more</a> <img src=\"a.png\">", "text/html");
        Serve("/gallery.html",
              "<img src=\"b.png\"> <img src=\"c.png\"> <a href=\"last.html\">last</a>",
              "text/html");
        Serve("/last.html", "<img src=\"d.png\">", "text/html");
        // The path is added to the bytes so that each image differs; a picture saved under the
        // name of another would then show in the contents.
        for (const char* image : {"/a.png", "/b.png", "/c.png", "/d.png"})
            Serve(image, ImageBytes + image, "image/png");
        server.Start();
    }

    void Serve(const char* path, std::string body, const char* type)
    {
        server.Routes().Get(
            path, [this, body, type](const httplib::Request&, httplib::Response& response) {
                const Clock::time_point now = Clock::now();
                const std::lock_guard lock(mutex);
                // Keeps a sliding window of the last second. With requests served at 0.0 and 0.3,
                // one at 0.8 is refused and one at 1.0 is served, as the first has just dropped
                // out.
                std::erase_if(served, [now](Clock::time_point at) {
                    return now - at >= std::chrono::seconds{1};
                });
                if (limited && served.size() >= 2) {
                    response.status = 429;
                    response.set_header("Retry-After", "1");
                    response.set_content("<a href=\"slow-down.html\">slow down</a>", "text/html");
                } else {
                    // Refused requests aren't added, so asking too early doesn't push back the
                    // time at which the host serves again.
                    served.push_back(now);
                    response.set_content(body, type);
                }
                answers.push_back({now, response.status});
            });
    }

    // Requests that came while the host had asked for a rest, past the time the ones under way
    // when it asked could take to arrive.
    int RequestsDuringARest()
    {
        const std::lock_guard lock(mutex);
        int early = 0;
        // Checks every refusal against all requests. One refused at 2.0 asks for rest until 3.0,
        // and requests strictly between 2.5 and 2.95 count as early; the last 50 ms are left out
        // as a margin for timing. A request inside the rests of two refusals counts twice, which
        // doesn't matter to a test that wants zero.
        for (const Answer& refusal : answers) {
            if (refusal.Status != 429)
                continue;
            early += static_cast<int>(
                std::count_if(answers.begin(), answers.end(), [&refusal](const Answer& answer) {
                    return answer.At > refusal.At + std::chrono::milliseconds{500} &&
                           answer.At < refusal.At + std::chrono::milliseconds{950};
                }));
        }
        return early;
    }

    int Refusals()
    {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(answers.begin(), answers.end(),
                                              [](const Answer& a) { return a.Status == 429; }));
    }

    // Clears the window along with the answers, so the requests of the last job don't use up the
    // allowance of the next.
    void Forget()
    {
        const std::lock_guard lock(mutex);
        answers.clear();
        served.clear();
    }

    std::mutex mutex;
    std::vector<Clock::time_point> served;
    std::vector<Answer> answers;
    // Off at first, so the same site can give the result the limited jobs are measured against.
    std::atomic<bool> limited = false;
    LocalHttpServer server;
};

// The job runs first on the unlimited host, then limited without retries, then limited with them.
// The refusals are counted each time, since equal results would prove nothing if the host had not
// pushed back.
TEST_F(RateLimitedSite, RetriesAfterTheRestAskedForGiveWhatAHostThatNeverPushedBackGives)
{
    const JobResult unlimited = RunJob(server, {}, 1);
    ASSERT_EQ(unlimited.Files.size(), 4u);
    limited = true;

    Forget();
    const JobResult once = RunJob(server, {}, 1);
    EXPECT_GT(Refusals(), 0);
    EXPECT_LT(once.Files.size(), unlimited.Files.size()) << "a refused request is lost";

    ConnectionOptions retries;
    // More than one, because a retry can be refused again when several requests wait out the same
    // rest and the host then serves only two of them.
    retries.Retries = 5;
    for (const int connections : {1, 4}) {
        Forget();
        const JobResult retried = RunJob(server, retries, connections);
        EXPECT_GT(Refusals(), 0) << connections;
        EXPECT_EQ(retried.Images, unlimited.Images) << connections;
        EXPECT_EQ(retried.Files, unlimited.Files) << connections;
        EXPECT_EQ(retried.Contents, unlimited.Contents) << connections;
        EXPECT_EQ(RequestsDuringARest(), 0) << connections;
    }
}

// A host whose first answer to each path is cut off or stalls, as a flaky connection does.
class FlakySite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The 4000 spaces push tail.png into the second half of the page. A start page cut in the
        // middle therefore still gives more.html, cut.png and stalled.png, but not tail.png.
        const std::string page = "<a href=\"more.html\">more</a> <img src=\"cut.png\"> "
                                 "<img src=\"stalled.png\">" +
                                 std::string(4000, ' ') + "<img src=\"tail.png\">";
        Serve("/start.html", page, "text/html", Trouble::Cut);
        Serve("/more.html", "<img src=\"plain.png\">", "text/html", Trouble::None);
        Serve("/cut.png", ImageBytes + "cut", "image/png", Trouble::Cut);
        Serve("/stalled.png", ImageBytes + "stalled", "image/png", Trouble::Stall);
        Serve("/tail.png", ImageBytes + "tail", "image/png", Trouble::None);
        Serve("/plain.png", ImageBytes + "plain", "image/png", Trouble::None);
        server.Start();
    }

    // What happens to the first answer for a path: sent whole, ended half-way, or left silent
    // half-way before it ends.
    enum class Trouble
    {
        None,
        Cut,
        Stall
    };

    void Serve(const std::string& path, std::string body, const char* type, Trouble trouble)
    {
        server.Routes().Get(path, [=, this](const httplib::Request&, httplib::Response& response) {
            bool first = false;
            {
                const std::lock_guard lock(mutex);
                // True only for the first request for this path since the last Forget. Paths are
                // entered even while flaky is off, so a job meant to meet trouble needs a Forget
                // before it.
                first = troubled.insert(path).second;
            }
            if (trouble == Trouble::None || !first || !flaky) {
                response.set_content(body, type);
                return;
            }
            // Announces the full length but sends half. The first call, at offset 0, writes that
            // half; the next finds an offset above 0 and returns false, which ends the transfer
            // short of the announced length. The body is captured by value because the provider
            // runs after the handler has returned.
            response.set_content_provider(
                body.size(), type,
                [this, body, trouble](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        // Hangs up half-way, or goes quiet past the job's idle limit first.
                        if (trouble == Trouble::Stall)
                            server.Pause(std::chrono::seconds{3});
                        return false;
                    }
                    return sink.write(body.data(), body.size() / 2);
                });
        });
    }

    void Forget()
    {
        const std::lock_guard lock(mutex);
        troubled.clear();
    }

    std::mutex mutex;
    std::set<std::string> troubled;
    std::atomic<bool> flaky = false;
    LocalHttpServer server;
};

TEST_F(FlakySite, ACutOrStalledTransferIsTriedAgainFromItsStart)
{
    // Shorter than the three seconds a stalled answer stays silent, so the job gives up on it
    // before the server does.
    constexpr std::int32_t TimeoutMs = 1000;
    const JobResult whole = RunJob(server, {}, 1, TimeoutMs);
    ASSERT_EQ(whole.Files,
              (std::vector<std::string>{"cut.png", "plain.png", "stalled.png", "tail.png"}));
    flaky = true;

    Forget();
    const JobResult once = RunJob(server, {}, 1, TimeoutMs);
    // What arrived of the start page is read as it is; the pictures cut off stay unsaved.
    EXPECT_EQ(once.Files, std::vector<std::string>{"plain.png"});
    // Three of four: tail.png stood in the part of the start page that didn't arrive.
    EXPECT_EQ(once.Images.size(), whole.Images.size() - 1);

    ConnectionOptions retries;
    // One is enough, as only the first answer for each path is troubled.
    retries.Retries = 1;
    for (const int connections : {1, 4}) {
        Forget();
        const JobResult retried = RunJob(server, retries, connections, TimeoutMs);
        EXPECT_EQ(retried.Images, whole.Images) << connections;
        EXPECT_EQ(retried.Files, whole.Files) << connections;
        // A retry that added the whole answer to the half already received would leave the right
        // file names with the wrong bytes; only this check would tell.
        EXPECT_EQ(retried.Contents, whole.Contents) << connections;
    }
}

// A site that answers everyone, telling which requests came through a proxy.
class SiteBehindAProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto serve = [this](const char* path, std::string body, const char* type) {
            server.Routes().Get(path, [this, path, body, type](const httplib::Request& request,
                                                               httplib::Response& response) {
                {
                    const std::lock_guard lock(mutex);
                    // Relies on tinyproxy adding a Via header with its name to what it forwards. A
                    // direct request is noted as "/a.png via (none)".
                    via.push_back(std::string(path) + " via " + HeaderOf(request, "Via"));
                }
                response.set_content(body, type);
            });
        };
        serve("/start.html", "<img src=\"a.png\"> <a href=\"more.html\">more</a>", "text/html");
        serve("/more.html", "<img src=\"b.png\">", "text/html");
        serve("/a.png", ImageBytes, "image/png");
        serve("/b.png", ImageBytes, "image/png");
        server.Start();
    }

    // Each request's path and whether tinyproxy forwarded it, emptied for the next job.
    std::vector<std::string> TakeRequests()
    {
        const std::lock_guard lock(mutex);
        std::vector<std::string> seen;
        // Shortens each line to the path, up to the first space, and one word for the way it came,
        // since the rest of a Via header isn't fixed.
        for (const std::string& line : via)
            seen.push_back(line.substr(0, line.find(' ')) +
                           (line.find("tinyproxy") != std::string::npos ? " proxied" : " direct"));
        std::sort(seen.begin(), seen.end());
        via.clear();
        return seen;
    }

    // What TakeRequests gives for one complete job: each of the four paths once, already in sorted
    // order. A repeated request would break the comparison as much as one that went the wrong way.
    static std::vector<std::string> Every(const char* how)
    {
        std::vector<std::string> lines;
        for (const char* path : {"/a.png", "/b.png", "/more.html", "/start.html"})
            lines.push_back(std::string(path) + " " + how);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> via;
    testing::TinyProxy proxy;
    LocalHttpServer server;
};

TEST_F(SiteBehindAProxy, EveryRequestGoesThroughTheProxyChosenAndNoneOtherwise)
{
    const JobResult direct = RunJob(server, {}, 1);
    // Stops the test if the job fails even without a proxy, as its results are what the others are
    // compared with.
    ASSERT_EQ(direct.Files, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(TakeRequests(), Every("direct"));

    ConnectionOptions byUrl;
    byUrl.Proxy = ProxyChoice::Url;
    byUrl.ProxyUrl = proxy.Url();
    for (const int connections : {1, 8}) {
        const JobResult proxied = RunJob(server, byUrl, connections);
        EXPECT_EQ(proxied.Images, direct.Images) << connections;
        EXPECT_EQ(proxied.Files, direct.Files) << connections;
        EXPECT_EQ(TakeRequests(), Every("proxied")) << connections;
    }

    // The environment's proxy is taken only when the system's settings are chosen. The machine's
    // own exceptions would hide it.
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ::setenv("http_proxy", proxy.Url().c_str(), 1);
    // http_proxy is set by now, and a job with default options must still go direct.
    RunJob(server, {}, 1);
    EXPECT_EQ(TakeRequests(), Every("direct"));
    ConnectionOptions system;
    system.Proxy = ProxyChoice::System;
    EXPECT_EQ(RunJob(server, system, 1).Files, direct.Files);
    EXPECT_EQ(TakeRequests(), Every("proxied"));
    ::setenv("no_proxy", server.Address().c_str(), 1);
    // The host is now named as an exception, so the system's settings themselves lead to a direct
    // request. Both variables belong to the whole process and are removed afterwards, so they
    // don't reach tests that run later in it.
    RunJob(server, system, 1);
    EXPECT_EQ(TakeRequests(), Every("direct"));
    ::unsetenv("no_proxy");
    ::unsetenv("http_proxy");
}

} // namespace
} // namespace zelmora
