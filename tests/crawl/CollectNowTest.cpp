// Whole jobs against sites served on loopback addresses: what the crawl loop visits, lists, saves
// and reports, and how the worker thread ends a job.
#include "BrowserHarvest.h"
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "IgnoreMask.h"
#include "LocalHttpServer.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;

// The longest any test waits for something that should happen at once.
constexpr std::chrono::seconds Patience{30};

// The defaulted comparison covers both members, so a page with the right URL but the wrong ordinal
// makes a test fail.
struct StartedPage
{
    std::string Url;
    std::int64_t Ordinal = 0;
    bool operator==(const StartedPage&) const = default;
};

void PrintTo(const StartedPage& page, std::ostream* out)
{
    *out << "#" << page.Ordinal << " " << page.Url;
}

struct FailedPage
{
    std::string Url;
    std::string Reason;
    bool operator==(const FailedPage&) const = default;
};

void PrintTo(const FailedPage& page, std::ostream* out)
{
    *out << page.Url << ": " << page.Reason;
}

// Count is the running total that came with the event, so the first image of a job is expected
// with 1 and not 0.
struct AddedImage
{
    std::string Url;
    std::int64_t Count = 0;
    bool operator==(const AddedImage&) const = default;
};

void PrintTo(const AddedImage& image, std::ostream* out)
{
    *out << image.Count << ": " << image.Url;
}

// Records every event and how the job ended: "JobFinished", "Alert" and, when the job ran on the
// worker, "Terminated" in the order they came.
class RecordingEvents : public CrawlEvents
{
public:
    // Runs on the worker's thread inside PageStarted.
    std::function<void(const std::string& url)> OnPageStarted;

    // Without a handler nothing would ever set m_terminated, and the wait would last its full 30
    // seconds. Jobs run by calling CollectNow directly therefore skip it.
    ~RecordingEvents() override
    {
        // A worker still running would report into a destroyed object.
        if (m_handlerMade)
            WaitUntilTerminated();
    }

    void PageStarted(const std::string& url, std::int64_t ordinal) override
    {
        {
            // The inner block ends the lock before the callback runs. The mutex is not recursive,
            // so a callback that called one of the getters below would block forever if the lock
            // were still held.
            const std::lock_guard lock(m_mutex);
            m_pages.push_back({url, ordinal});
            m_threads.insert(std::this_thread::get_id());
        }
        if (OnPageStarted)
            OnPageStarted(url);
    }

    void PageFailed(const std::string& url, const std::string& reason) override
    {
        const std::lock_guard lock(m_mutex);
        m_failures.push_back({url, reason});
        m_threads.insert(std::this_thread::get_id());
    }

    void UrlsAdded(std::int64_t count) override
    {
        const std::lock_guard lock(m_mutex);
        m_urlCounts.push_back(count);
        m_threads.insert(std::this_thread::get_id());
    }

    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        const std::lock_guard lock(m_mutex);
        m_images.push_back({url, count});
        m_threads.insert(std::this_thread::get_id());
    }

    void JobFinished() override { Note("JobFinished"); }
    void PlayDefaultAlert() override { Note("Alert"); }

    // The handler to give TCollector::Start.
    TCollector::TerminationHandler Handler()
    {
        // Set on the test's thread before a worker can receive the handler, and read again only in
        // the destructor, so it needs no lock.
        m_handlerMade = true;
        // The handler keeps a pointer to this object, which is why the destructor waits. The error
        // and the flag are written under one lock, so a test that sees m_terminated also sees the
        // final m_error.
        return [this](const std::optional<std::string>& error) {
            const std::lock_guard lock(m_mutex);
            m_ending.push_back("Terminated");
            m_threads.insert(std::this_thread::get_id());
            m_error = error;
            m_terminated = true;
            // Notified under the lock: the test may destroy this object once it sees the flag.
            m_changed.notify_all();
        };
    }

    // Gives false when Patience runs out first. The predicate is tested before sleeping as well,
    // so a job that ended before this call is noticed at once, and a wake-up without cause is
    // ignored.
    bool WaitUntilTerminated()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, Patience, [this] { return m_terminated; });
    }

    // The getters return copies made under the lock, so a test can read them while the worker is
    // still adding events.
    std::vector<StartedPage> Pages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pages;
    }
    // Works on the copy from Pages() and takes no lock itself. Locking here as well would lock the
    // same mutex twice on one thread.
    std::vector<std::string> PageUrls() const
    {
        std::vector<std::string> urls;
        for (const StartedPage& page : Pages())
            urls.push_back(page.Url);
        return urls;
    }
    std::vector<FailedPage> Failures() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failures;
    }
    std::vector<std::int64_t> UrlCounts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_urlCounts;
    }
    std::vector<AddedImage> Images() const
    {
        const std::lock_guard lock(m_mutex);
        return m_images;
    }
    std::vector<std::string> Ending() const
    {
        const std::lock_guard lock(m_mutex);
        return m_ending;
    }
    std::optional<std::string> Error() const
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }
    // The ids of the threads that delivered events, the termination included. A single id shows
    // that the whole job reported from one thread.
    std::set<std::thread::id> Threads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    // JobFinished, the alert and the handler's "Terminated" share one list, which makes their
    // relative order comparable.
    void Note(const std::string& what)
    {
        const std::lock_guard lock(m_mutex);
        m_ending.push_back(what);
        m_threads.insert(std::this_thread::get_id());
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<StartedPage> m_pages;
    std::vector<FailedPage> m_failures;
    std::vector<std::int64_t> m_urlCounts;
    std::vector<AddedImage> m_images;
    std::vector<std::string> m_ending;
    std::optional<std::string> m_error;
    std::set<std::thread::id> m_threads;
    bool m_terminated = false;
    bool m_handlerMade = false;
};

// What a job that was not cut short by an error reports when CollectNow is called directly. A job
// run through Start adds "Terminated" after these.
const std::vector<std::string> NormalEnd{"JobFinished", "Alert"};
// A job ended by an exception still reports that it finished, but plays no alert.
const std::vector<std::string> ErrorEnd{"JobFinished"};

// Plays the browser from two maps: LinksOf gives the links of a page and Failures the reason it
// failed. A URL found in neither is a page that rendered well and had no links. The two calls
// record into separate lists, so a test can tell which of them the collector used. The lists are
// read after CollectNow has returned.
class RecordingHarvest : public BrowserHarvest
{
public:
    std::string DownloadImagesWithEdge(const std::string& url) override
    {
        Urls.push_back(url);
        return FailureOf(url);
    }
    RenderedPageOutcome HarvestRenderedPage(const std::string& url, const std::string&) override
    {
        // Recorded before OnRender runs, so a page whose callback asks for a stop still counts as
        // rendered.
        RenderedUrls.push_back(url);
        if (OnRender)
            OnRender(url);
        const auto links = LinksOf.find(url);
        // Links and failure are looked up independently, so one page could give both.
        return {links == LinksOf.end() ? std::vector<std::string>{} : links->second,
                FailureOf(url)};
    }
    // An empty text means success, here and in the results of both browser calls.
    std::string FailureOf(const std::string& url) const
    {
        const auto failure = Failures.find(url);
        return failure == Failures.end() ? std::string() : failure->second;
    }
    std::vector<std::string> Urls;
    std::vector<std::string> RenderedUrls;
    // The links each rendered page gives, and why a page failed.
    std::map<std::string, std::vector<std::string>> LinksOf;
    std::map<std::string, std::string> Failures;
    std::function<void(const std::string& url)> OnRender;
};

// Large enough for the default minimum file size; the fill tells the images apart.
std::string ImageBytes(char fill, std::size_t size = 2048)
{
    return std::string(size, fill);
}

// Takes a function and calls it anew for each request. A page can thus contain URLs of servers
// whose ports become known only after the routes are set.
void ServePage(LocalHttpServer& server, const std::string& path, std::function<std::string()> html)
{
    server.Routes().Get(
        path, [html = std::move(html)](const httplib::Request&, httplib::Response& response) {
            response.set_content(html(), "text/html");
        });
}

void ServePage(LocalHttpServer& server, const std::string& path, const std::string& html)
{
    // The text is copied into the function, because the route is used long after this call has
    // returned.
    ServePage(server, path, [html] { return html; });
}

void ServeImage(LocalHttpServer& server, const std::string& path, const std::string& bytes,
                int status = 200)
{
    // Bytes and status are captured by value, since the handler runs later, on a thread of the
    // server.
    server.Routes().Get(path,
                        [bytes, status](const httplib::Request&, httplib::Response& response) {
                            response.status = status;
                            response.set_content(bytes, "image/png");
                        });
}

// Targets are put in double quotes. That matters for the order in which links are admitted, which
// the breadth-first test below depends on.
std::string Links(const std::vector<std::string>& targets)
{
    std::string html;
    for (const std::string& target : targets)
        html += "<a href=\"" + target + "\">link</a>\n";
    return html;
}

std::string Images(const std::vector<std::string>& sources)
{
    std::string html;
    for (const std::string& source : sources)
        html += "<img src=\"" + source + "\">\n";
    return html;
}

// Used on the request list of a server, where 0 means a path was never asked for and 1 that
// nothing was fetched twice.
int CountOf(const std::vector<std::string>& list, const std::string& entry)
{
    return static_cast<int>(std::count(list.begin(), list.end(), entry));
}

// Recursion, scope and masks are set explicitly, so the tests do not lean on the defaults of
// CrawlJob. The minimum file size and the image limit keep theirs. Tests change the returned job
// where they need more.
CrawlJob UrlJob(std::vector<std::string> startUrls, const TemporaryFolder& folder)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = std::move(startUrls);
    job.Recursive = false;
    job.Scope = LinkScope::AllDomainNames;
    job.IgnoreURLS = {};
    job.DownloadFolder = folder.String();
    return job;
}

// Saving is off, so a test that wants files has to set both DownloadToFolder and DownloadFolder
// itself.
CrawlJob QueryJob(SearchEngine engine, std::string query, bool creativeCommons = false)
{
    CrawlJob job;
    job.Mode = JobMode::ByQuery;
    job.Engine = engine;
    job.Query = std::move(query);
    job.CreativeCommons = creativeCommons;
    job.IgnoreURLS = {};
    job.DownloadToFolder = false;
    return job;
}

// A loopback port that is bound but never listens: every connection to it is refused.
class ClosedPort
{
public:
    ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // The port stays 0 in the zeroed address, which asks the system to pick a free one.
        // getsockname then writes the chosen port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot reserve a loopback port");
        // The port arrives in network byte order and has to be converted before it goes into a
        // URL.
        m_port = ntohs(address.sin_port);
    }
    // The socket stays bound until here, so no other program can take the port and start answering
    // on it during the test.
    ~ClosedPort() { ::close(m_socket); }
    // A copy would close the same descriptor a second time.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_socket;
    int m_port = 0;
};

// ---------------------------------------------------------------------------------------------

TEST(CollectNowTest, NonRecursiveJobVisitsOnlyItsStartUrlsAndSavesEachImageOnce)
{
    TemporaryFolder folder;
    LocalHttpServer server;
    // The shared image is written as "pics/shared.png" here and as "/pics/shared.png" on the
    // second page. Both resolve to one URL, so it has to be listed and requested once only. Both
    // pages also link to /three.html, which a job without recursion must leave alone.
    ServePage(server, "/one.html",
              Links({"/three.html"}) + Images({"/pics/one.png", "pics/shared.png"}));
    ServePage(server, "/two.html",
              Links({"three.html"}) + Images({"/pics/shared.png", "/pics/two.png"}));
    ServePage(server, "/three.html", Images({"/pics/three.png"}));
    ServeImage(server, "/pics/one.png", ImageBytes('1'));
    ServeImage(server, "/pics/two.png", ImageBytes('2'));
    ServeImage(server, "/pics/three.png", ImageBytes('3'));
    ServeImage(server, "/pics/shared.png", ImageBytes('s'));
    server.Start();

    CrawlState state;
    RecordingEvents events;
    RecordingHarvest harvest;
    CrawlJob job = UrlJob({server.Url("/one.html"), server.Url("/two.html")}, folder);
    // A front end with a browser changes nothing for a job that does not ask for it.
    TCollector(job, state, events, &harvest).CollectNow();

    EXPECT_EQ(events.Pages(), (std::vector<StartedPage>{{server.Url("/one.html"), 1},
                                                        {server.Url("/two.html"), 2}}));
    EXPECT_EQ(state.Urls(), (std::vector{server.Url("/one.html"), server.Url("/two.html")}));
    EXPECT_EQ(events.UrlCounts(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(harvest.Urls.empty());
    EXPECT_TRUE(harvest.RenderedUrls.empty());
    // Counts run on across pages: the first page gives 1 and 2, and the second adds only two.png
    // as 3, because its shared image is known already.
    EXPECT_EQ(events.Images(), (std::vector<AddedImage>{{server.Url("/pics/one.png"), 1},
                                                        {server.Url("/pics/shared.png"), 2},
                                                        {server.Url("/pics/two.png"), 3}}));
    EXPECT_EQ(state.Images(),
              (std::vector{server.Url("/pics/one.png"), server.Url("/pics/shared.png"),
                           server.Url("/pics/two.png")}));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"one.png", "shared.png", "two.png"}));
    EXPECT_EQ(folder.Read("one.png"), ImageBytes('1'));
    EXPECT_EQ(folder.Read("shared.png"), ImageBytes('s'));
    EXPECT_EQ(folder.Read("two.png"), ImageBytes('2'));
    // The folder alone could not show a second download of the same name or a page fetched in
    // vain, so the server's own request list is checked too.
    const std::vector<std::string> targets = server.Targets();
    EXPECT_EQ(CountOf(targets, "/pics/shared.png"), 1);
    EXPECT_EQ(CountOf(targets, "/three.html"), 0);
    EXPECT_EQ(CountOf(targets, "/pics/three.png"), 0);
    EXPECT_FALSE(state.StopRequested);
    EXPECT_EQ(events.Ending(), NormalEnd);
}

// Five servers on two ports. By the textual rules the host text includes the port, so the domain
// key of 127.0.0.1:P and 127.1.0.1:P is "0.1:P" for both, while 127.0.0.2:P gives "0.2:P" and
// any host on port Q a key ending in ":Q". The origin (host and port) differs between all five.
struct ScopeSites
{
    LocalHttpServer home{"127.0.0.1"};      // P, the first start URL
    LocalHttpServer sameKey{"127.1.0.1"};   // P
    LocalHttpServer otherKey{"127.0.0.2"};  // P
    LocalHttpServer otherPort{"127.0.0.1"}; // Q, the second start URL
    LocalHttpServer otherBoth{"127.1.0.1"}; // Q

    // The pages are functions because the links need ports that exist only after TryStart. They
    // capture this, so the object must stay at one address; StartScopeSites therefore hands it out
    // by pointer.
    ScopeSites()
    {
        ServePage(home, "/", [this] {
            return Links({"/inner.html", sameKey.Url("/"), otherKey.Url("/"), otherPort.Url("/"),
                          otherBoth.Url("/")});
        });
        ServePage(home, "/inner.html", "");
        ServePage(home, "/from-same-key.html", "");
        ServePage(sameKey, "/", [this] {
            return Links({home.Url("/from-same-key.html"), "deeper.html"});
        });
        // sameKey already has a start page with a link back to home, so it is skipped for the
        // plain one. It still gets /deeper.html like the other three.
        for (LocalHttpServer* server : {&sameKey, &otherKey, &otherPort, &otherBoth}) {
            if (server != &sameKey)
                ServePage(*server, "/", Links({"deeper.html"}));
            ServePage(*server, "/deeper.html", "");
        }
    }

    // False when a port could not be shared; the caller starts over with fresh servers.
    bool TryStart()
    {
        // These two take a port first, since the others have to use the same numbers on their own
        // addresses. The chain stops at the first port that is already taken there.
        home.Start();
        otherPort.Start();
        return home.Port() != otherPort.Port() && sameKey.TryStart(home.Port()) &&
               otherKey.TryStart(home.Port()) && otherBoth.TryStart(otherPort.Port());
    }

    // Every request any of the five servers saw, as a full URL.
    std::set<std::string> Requested() const
    {
        // A set drops repeated requests, so this shows which URLs were touched but not how often.
        std::set<std::string> urls;
        for (const LocalHttpServer* server : {&home, &sameKey, &otherKey, &otherPort, &otherBoth})
            for (const std::string& target : server->Targets())
                urls.insert(server->Url(target));
        return urls;
    }
};

// Whether a port is free on all the addresses is a matter of luck, so up to 20 fresh sets of
// servers are tried. After that the test fails with an exception instead of running with fewer
// sites.
std::unique_ptr<ScopeSites> StartScopeSites()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto sites = std::make_unique<ScopeSites>();
        if (sites->TryStart())
            return sites;
    }
    throw std::runtime_error("no port could be shared by the loopback addresses");
}

TEST(CollectNowTest, RecursiveJobFollowsLinksWithinItsScopeOfTheCurrentPage)
{
    struct Case
    {
        LinkScope scope;
        // Each entry: a server of the sites and a path on it.
        std::vector<std::pair<LocalHttpServer ScopeSites::*, std::string>> visits;
    };
    // The order is that of admission. Both start URLs come first, then the new links of each page
    // in turn: home gives four, as otherPort's page is known already. With DomainNameOnly, home
    // leads to sameKey (both "0.1:P"), and sameKey's links are then judged against sameKey. With
    // SubdomainNameOnly the host and port must be equal, so sameKey is never visited and
    // /from-same-key.html is never found.
    const std::vector<Case> cases = {
        {LinkScope::AllDomainNames,
         {{&ScopeSites::home, "/"},
          {&ScopeSites::otherPort, "/"},
          {&ScopeSites::home, "/inner.html"},
          {&ScopeSites::sameKey, "/"},
          {&ScopeSites::otherKey, "/"},
          {&ScopeSites::otherBoth, "/"},
          {&ScopeSites::otherPort, "/deeper.html"},
          {&ScopeSites::home, "/from-same-key.html"},
          {&ScopeSites::sameKey, "/deeper.html"},
          {&ScopeSites::otherKey, "/deeper.html"},
          {&ScopeSites::otherBoth, "/deeper.html"}}},
        {LinkScope::DomainNameOnly,
         {{&ScopeSites::home, "/"},
          {&ScopeSites::otherPort, "/"},
          {&ScopeSites::home, "/inner.html"},
          {&ScopeSites::sameKey, "/"},
          {&ScopeSites::otherPort, "/deeper.html"},
          {&ScopeSites::home, "/from-same-key.html"},
          {&ScopeSites::sameKey, "/deeper.html"}}},
        {LinkScope::SubdomainNameOnly,
         {{&ScopeSites::home, "/"},
          {&ScopeSites::otherPort, "/"},
          {&ScopeSites::home, "/inner.html"},
          {&ScopeSites::otherPort, "/deeper.html"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scope " + std::to_string(static_cast<int>(c.scope)));
        TemporaryFolder folder;
        const std::unique_ptr<ScopeSites> sites = StartScopeSites();
        std::vector<std::string> expected;
        // The table names servers by pointer to member, because it is built before the servers
        // exist. Their real addresses are filled in here, once the ports are known.
        for (const auto& [server, path] : c.visits)
            expected.push_back(((*sites).*server).Url(path));

        CrawlState state;
        RecordingEvents events;
        CrawlJob job = UrlJob({sites->home.Url("/"), sites->otherPort.Url("/")}, folder);
        job.Recursive = true;
        job.Scope = c.scope;
        TCollector(job, state, events).CollectNow();

        EXPECT_EQ(state.Urls(), expected);
        EXPECT_EQ(events.PageUrls(), expected);
        // Links outside the scope must not even be requested, so the servers' view has to match
        // the visited list exactly.
        EXPECT_EQ(sites->Requested(), std::set<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

TEST(CollectNowTest, VisitsBreadthFirstInAdmissionOrderAndEachPageOnce)
{
    TemporaryFolder folder;
    LocalHttpServer server;
    // Links quoted with '"' are admitted before those quoted with '\'', whatever their place.
    ServePage(server, "/", "<a href='c.html'>c</a>" + Links({"a.html", "b.html", "a.html"}));
    // The start page admits a, b and then c. Page a adds only d, since b and "/" are known, and b
    // adds only e. "d.html" and "/d.html" resolve to the same URL, so c adds nothing. The queue
    // therefore runs /, a, b, c, d, e.
    ServePage(server, "/a.html", Links({"d.html", "b.html", "/"}));
    ServePage(server, "/b.html", Links({"e.html", "a.html", "/a.html"}));
    ServePage(server, "/c.html", Links({"/d.html"}));
    ServePage(server, "/d.html", Links({"b.html"}));
    ServePage(server, "/e.html", "");
    server.Start();

    CrawlState state;
    RecordingEvents events;
    CrawlJob job = UrlJob({server.Url("/")}, folder);
    job.Recursive = true;
    TCollector(job, state, events).CollectNow();

    const std::vector<std::string> paths = {"/",       "/a.html", "/b.html",
                                            "/c.html", "/d.html", "/e.html"};
    std::vector<StartedPage> expected;
    // The ordinal is taken from the size before the entry is added, so the first page gets 1.
    for (const std::string& path : paths)
        expected.push_back({server.Url(path), static_cast<std::int64_t>(expected.size()) + 1});
    EXPECT_EQ(events.Pages(), expected);
    // One event for each admitted URL, without a gap: a repeated link must not raise the count or
    // report it again.
    EXPECT_EQ(events.UrlCounts(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    const std::vector<std::string> targets = server.Targets();
    for (const std::string& path : paths)
        EXPECT_EQ(CountOf(targets, path), 1) << path;
    EXPECT_EQ(events.Ending(), NormalEnd);
}

// A URL job in the browser: every page is rendered, none fetched, and the links the rendered page
// gives go through the admission of scanned links, breadth-first.
TEST(CollectNowTest, RenderedUrlJobAdmitsTheLinksOfEachRenderedPage)
{
    const std::string a = "http://www.h.test/a.html";
    const std::string b = "http://www.h.test/b.html";
    const std::string cPage = "http://img.h.test/c.html";
    const std::string d = "http://other.test/d.html";
    const std::string e = "http://www.h.test/e.html";
    const std::string skipped = "http://www.h.test/skip-me.html";
    // Page a repeats b and offers an archive, a script link and a mail address, none of which may
    // be admitted in any case below. Page b is the first to give e, and its other links are the
    // known a and one that the mask drops.
    const std::map<std::string, std::vector<std::string>> links = {
        {a,
         {b, cPage, b, "http://www.h.test/file.zip", "javascript:void(0)", "mailto:x@h.test", d}},
        {b, {a, e, skipped}},
        {cPage, {e}},
        {d, {}},
        {e, {}}};
    struct Case
    {
        std::string name;
        bool recursive;
        LinkScope scope;
        std::int32_t connections;
        std::vector<std::string> rendered;
    };
    // The expected order with four connections is the same as with one. In "subdomain only", e is
    // still reached because b links to it from the same host, while cPage and d fall away.
    const std::vector<Case> cases = {
        {"all domains", true, LinkScope::AllDomainNames, 1, {a, b, cPage, d, e}},
        {"domain only", true, LinkScope::DomainNameOnly, 1, {a, b, cPage, e}},
        {"subdomain only", true, LinkScope::SubdomainNameOnly, 1, {a, b, e}},
        {"not recursive", false, LinkScope::AllDomainNames, 1, {a}},
        {"several connections", true, LinkScope::AllDomainNames, 4, {a, b, cPage, d, e}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        CrawlState state;
        RecordingEvents events;
        RecordingHarvest harvest;
        harvest.LinksOf = links;
        CrawlJob job = UrlJob({a}, folder);
        job.UseBrowser = true;
        job.Recursive = c.recursive;
        job.Scope = c.scope;
        job.Connections = c.connections;
        job.IgnoreURLS = {"*skip*"};
        TCollector(job, state, events, &harvest).CollectNow();

        EXPECT_EQ(harvest.RenderedUrls, c.rendered);
        EXPECT_EQ(events.PageUrls(), c.rendered);
        EXPECT_EQ(state.Urls(), c.rendered);
        // A URL job has to use HarvestRenderedPage alone. An entry here would mean that it took
        // the call made for image downloads.
        EXPECT_TRUE(harvest.Urls.empty());
        EXPECT_TRUE(events.Failures().empty()) << "nothing is fetched";
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

// A page the browser could not render is told as failed, as a page that could not be fetched is;
// the job goes on.
TEST(CollectNowTest, RenderedPagesThatFailedAreTold)
{
    const std::string first = "http://h.test/";
    const std::string gone = "http://h.test/gone.html";
    const std::string next = "http://h.test/next.html";
    // Both kinds of job run with the same recording browser. The URL job fails on a page found by
    // a link, the query job on its search page.
    for (const bool urlJob : {true, false}) {
        SCOPED_TRACE(urlJob ? "URL job" : "query job");
        TemporaryFolder folder;
        CrawlState state;
        RecordingEvents events;
        RecordingHarvest harvest;
        harvest.LinksOf = {{first, {gone, next}}};
        harvest.Failures = {{gone, "HTTP 404"}};
        CrawlJob job = UrlJob({first}, folder);
        // The start URL stays in the job, but a job by query must ignore it and begin at its
        // search page.
        if (!urlJob) {
            job.Mode = JobMode::ByQuery;
            job.Query = "kite";
        }
        job.UseBrowser = true;
        job.Recursive = true;
        TCollector collector(job, state, events, &harvest);
        if (!urlJob)
            collector.SetSearchOriginForTests("http://h.test");
        // The key has to equal the search URL built from the test origin and the query "kite". The
        // URL job never asks for this address, so the entry does not disturb it.
        harvest.Failures.emplace("http://h.test/aol/images?p=kite", "Connection refused");
        collector.CollectNow();
        if (urlJob) {
            // The page after the failed one is still rendered, which shows that one failure does
            // not end the job.
            EXPECT_EQ(harvest.RenderedUrls, (std::vector{first, gone, next}));
            EXPECT_EQ(events.Failures(), (std::vector<FailedPage>{{gone, "HTTP 404"}}));
        } else {
            EXPECT_EQ(events.Failures(),
                      (std::vector<FailedPage>{
                          {"http://h.test/aol/images?p=kite", "Connection refused"}}));
        }
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

TEST(CollectNowTest, StopDuringARenderedPageAdmitsNothingMore)
{
    TemporaryFolder folder;
    CrawlState state;
    RecordingEvents events;
    RecordingHarvest harvest;
    harvest.LinksOf = {{"http://h.test/", {"http://h.test/one.html", "http://h.test/two.html"}},
                       {"http://h.test/one.html", {"http://h.test/three.html"}}};
    // The stop is set while one.html is being rendered, so its link to three.html arrives after
    // the stop and must be dropped. two.html was admitted earlier, from the first page, so it
    // stays in the list of URLs but is not rendered.
    harvest.OnRender = [&state](const std::string& url) {
        if (url == "http://h.test/one.html")
            state.StopRequested = true;
    };
    CrawlJob job = UrlJob({"http://h.test/"}, folder);
    job.UseBrowser = true;
    job.Recursive = true;
    TCollector(job, state, events, &harvest).CollectNow();
    EXPECT_EQ(harvest.RenderedUrls,
              (std::vector<std::string>{"http://h.test/", "http://h.test/one.html"}));
    EXPECT_EQ(state.Urls(), (std::vector<std::string>{"http://h.test/", "http://h.test/one.html",
                                                      "http://h.test/two.html"}));
    EXPECT_EQ(events.Ending(), NormalEnd);
}

TEST(CollectNowTest, BrowserPathOfAQueryJobGetsTheSearchUrlOfItsEngine)
{
    struct Case
    {
        SearchEngine engine;
        std::string query;
        bool creativeCommons;
        std::string searchUrl;
    };
    // A space becomes "+", "&" becomes "%26", and the two bytes of the first Yandex letter become
    // "%C3%A7". That literal is split because the "a" after "\xA7" would otherwise be read as a
    // further hex digit. Google has a different address when CreativeCommons is set, hence its two
    // cases.
    const std::vector<Case> cases = {
        {SearchEngine::Aol, "red cat", false, "https://search.aol.com/aol/images?p=red+cat"},
        {SearchEngine::Google, "red cat", false,
         "https://www.google.com/search?tbm=isch&q=red+cat"},
        {SearchEngine::Google, "red cat", true,
         "https://www.google.com/search?q=red+cat&num=100&udm=2&tbs=sur:cl"},
        {SearchEngine::Bing, "red cat", true, "https://www.bing.com/search?scope=images&q=red+cat"},
        {SearchEngine::Yandex,
         "\xC3\xA7"
         "ay & tea",
         false, "https://yandex.com/images/search?text=%C3%A7ay+%26+tea"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchUrl);
        CrawlState state;
        RecordingEvents events;
        RecordingHarvest harvest;
        CrawlJob job = QueryJob(c.engine, c.query, c.creativeCommons);
        job.UseBrowser = true;
        TCollector(job, state, events, &harvest).CollectNow();

        EXPECT_EQ(state.Urls(), std::vector{c.searchUrl});
        // A query job in the browser hands its search page to DownloadImagesWithEdge, which
        // records into Urls, not RenderedUrls.
        EXPECT_EQ(harvest.Urls, std::vector{c.searchUrl});
        EXPECT_EQ(events.Pages(), (std::vector<StartedPage>{{c.searchUrl, 1}}));
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

TEST(CollectNowTest, QueryJobWithoutSearchPageEndsAtOnce)
{
    struct Case
    {
        std::string name;
        CrawlJob job;
    };
    // A search URL ending in an ignored extension is dropped like any link; an engine outside
    // the list has no search URL.
    const std::vector<Case> cases = {
        {"ignored extension", QueryJob(SearchEngine::Google, "cat.jpg")},
        {"ignored extension, browser",
         [] {
             // The query is the last part of this address, so the URL ends in ".pdf" and the
             // extension rule applies to it as to a file.
             CrawlJob job = QueryJob(SearchEngine::Aol, "report.pdf");
             job.UseBrowser = true;
             return job;
         }()},
        {"no such engine", QueryJob(static_cast<SearchEngine>(7), "cat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrawlState state;
        RecordingEvents events;
        RecordingHarvest harvest;
        // The search origin is not replaced here, so the test relies on the job ending before it
        // asks for any page.
        TCollector(c.job, state, events, &harvest).CollectNow();

        EXPECT_TRUE(state.Urls().empty());
        EXPECT_TRUE(events.Pages().empty());
        EXPECT_TRUE(harvest.Urls.empty());
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

// A query job crawls on from its search page whatever "Recursive URL Scan" says.
TEST(CollectNowTest, QueryJobFollowsLinksFromItsSearchPageEvenWhenNotRecursive)
{
    // Both values of Recursive have to give the same visits. /more.html is two links away from the
    // search page, so finding it shows that the crawl goes on past the first results.
    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "not recursive");
        TemporaryFolder folder;
        LocalHttpServer server;
        // The route is matched on the path alone. The query part "?p=red+kite" still belongs to
        // the visited URL compared below.
        ServePage(server, "/aol/images", Links({"/result.html"}) + Images({"/pics/first.png"}));
        ServePage(server, "/result.html", Links({"/more.html"}) + Images({"/pics/second.png"}));
        ServePage(server, "/more.html", "");
        ServeImage(server, "/pics/first.png", ImageBytes('1'));
        ServeImage(server, "/pics/second.png", ImageBytes('2'));
        server.Start();

        CrawlState state;
        RecordingEvents events;
        CrawlJob job = QueryJob(SearchEngine::Aol, "red kite");
        job.Recursive = recursive;
        job.DownloadToFolder = true;
        job.DownloadFolder = folder.String();
        TCollector collector(job, state, events);
        // Url("") gives the origin without a path, to which the collector adds the path and query
        // of the engine.
        collector.SetSearchOriginForTests(server.Url(""));
        collector.CollectNow();

        const std::vector<std::string> visited = {server.Url("/aol/images?p=red+kite"),
                                                  server.Url("/result.html"),
                                                  server.Url("/more.html")};
        EXPECT_EQ(events.PageUrls(), visited);
        EXPECT_EQ(state.Urls(), visited);
        EXPECT_EQ(state.Images(),
                  (std::vector{server.Url("/pics/first.png"), server.Url("/pics/second.png")}));
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"first.png", "second.png"}));
        EXPECT_EQ(folder.Read("second.png"), ImageBytes('2'));
        EXPECT_TRUE(events.Failures().empty());
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

// Runs body in a child process with a network of its own in which no interface is up, so nothing
// it sends can leave the machine. Gives what body returned; nothing when the system refuses such
// a child.
std::optional<std::string> RunCutOffFromNetwork(const std::function<std::string()>& body)
{
    // The child's report travels through this pipe, because memory changed after the fork is not
    // seen by the parent.
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    // The child must leave by _exit at the end of this branch. A return would run the rest of the
    // test program a second time, and a plain exit would run the parent's cleanup.
    if (child == 0) {
        ::close(channel[0]);
        // The new user namespace lets an ordinary user create the network one. Linux refuses it to
        // a process with several threads, but after a fork only the calling thread exists in the
        // child. "+" marks a result, even an empty one, and "-" alone a refusal.
        const std::string report =
            ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? "+" + body() : std::string("-");
        std::size_t written = 0;
        // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
        while (written < report.size()) {
            const auto n = ::write(channel[1], report.data() + written, report.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Reads until the end of the pipe, which comes only because the parent closed its own writing
    // end above. Reading has to precede waitpid: a report larger than the pipe's buffer would
    // block the child in write while the parent waited for it to exit.
    for (;;) {
        const auto n = ::read(channel[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report == "-")
        return std::nullopt;
    // A child that crashed before writing leaves the report empty. This text then reaches the
    // caller's comparison and fails it with the status shown.
    if (report.empty() || report[0] != '+')
        return "the child failed, status " + std::to_string(status);
    return report.substr(1);
}

// Each entry ends in a line break, so an empty list gives an empty text and differs from a list
// with one empty entry.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += part + "\n";
    return joined;
}

TEST(CollectNowTest, QueryJobWhoseSearchPageCannotBeFetchedEnds)
{
    const std::string searchUrl =
        "https://www.google.com/search?q=kestrel&num=100&udm=2&tbs=sur:cl";
    // The outcome has to become one string inside the child, as neither objects nor exceptions can
    // cross to the parent. An error that ends the job is turned into text too, so it shows up in
    // the comparison below.
    const std::optional<std::string> report = RunCutOffFromNetwork([] {
        CrawlState state;
        RecordingEvents events;
        try {
            TCollector(QueryJob(SearchEngine::Google, "kestrel", true), state, events).CollectNow();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
        return "urls:\n" + Joined(state.Urls()) + "pages:\n" + Joined(events.PageUrls()) +
               "images: " + std::to_string(state.ImageCount()) + "\nending:\n" +
               Joined(events.Ending());
    });
    if (!report)
        GTEST_SKIP() << "no network namespace for the child; the search page is not fetched";
    // The search page counts as admitted and visited although nothing arrived, and the job ends
    // normally with its alert.
    EXPECT_EQ(*report, "urls:\n" + searchUrl + "\npages:\n" + searchUrl +
                           "\nimages: 0\nending:\nJobFinished\nAlert\n");
}

TEST(CollectNowTest, ImageLimitStopsTheJobAtTheImageThatReachesIt)
{
    struct Case
    {
        std::int32_t limit;
        std::vector<std::string> images;
        std::vector<std::string> admitted;
        std::vector<std::string> visited;
    };
    // Images of a page are taken in sorted order, and before its links. With limit 3, the first
    // page gives a and b and admits two pages; c on the second page reaches the limit, so d is
    // dropped and the third page is never visited. With limit 5, the last image on the last page
    // reaches it.
    const std::vector<Case> cases = {
        // The stop comes before the first page's links are offered.
        {1, {"a"}, {"/first.html"}, {"/first.html"}},
        {3,
         {"a", "b", "c"},
         {"/first.html", "/second.html", "/third.html"},
         {"/first.html", "/second.html"}},
        {5,
         {"a", "b", "c", "d", "e"},
         {"/first.html", "/second.html", "/third.html"},
         {"/first.html", "/second.html", "/third.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        TemporaryFolder folder;
        LocalHttpServer server;
        ServePage(server, "/first.html",
                  Images({"/pics/b.png", "/pics/a.png"}) + Links({"second.html", "third.html"}));
        ServePage(server, "/second.html", Images({"/pics/d.png", "/pics/c.png"}));
        ServePage(server, "/third.html", Images({"/pics/e.png"}));
        for (const char name : std::string("abcde"))
            ServeImage(server, "/pics/" + std::string(1, name) + ".png", ImageBytes(name));
        server.Start();

        CrawlState state;
        RecordingEvents events;
        CrawlJob job = UrlJob({server.Url("/first.html")}, folder);
        job.Recursive = true;
        job.ImageLimit = c.limit;
        TCollector(job, state, events).CollectNow();

        std::vector<std::string> images;
        std::set<std::string> files;
        for (const std::string& name : c.images) {
            images.push_back(server.Url("/pics/" + name + ".png"));
            files.insert(name + ".png");
        }
        std::vector<std::string> admitted;
        for (const std::string& path : c.admitted)
            admitted.push_back(server.Url(path));
        std::vector<std::string> visited;
        for (const std::string& path : c.visited)
            visited.push_back(server.Url(path));
        // Nothing in the test sets this flag: the job raises it itself when the limit is reached,
        // even if no page is left.
        EXPECT_TRUE(state.StopRequested);
        EXPECT_EQ(state.Images(), images);
        // Each listed image is told of once, so an image beyond the limit may not be reported
        // either.
        EXPECT_EQ(static_cast<std::int64_t>(events.Images().size()),
                  static_cast<std::int64_t>(images.size()));
        EXPECT_EQ(folder.Names(), files);
        EXPECT_EQ(state.Urls(), admitted);
        EXPECT_EQ(events.PageUrls(), visited);
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

TEST(CollectNowTest, StopDuringAPageFetchLetsItFinishAndProcessesNothingMore)
{
    // If an ASSERT leaves the test early, locals are destroyed in reverse order. events waits for
    // the worker in its destructor and is declared after state and folder, so both still exist
    // while the worker ends.
    TemporaryFolder folder;
    CrawlState state;
    RecordingEvents events;
    LocalHttpServer server;
    ServePage(server, "/", Links({"slow.html", "after.html"}));
    // The answer is held until the test releases it, which keeps the worker inside this fetch.
    // Patience bounds the hold should the release never come.
    server.Routes().Get("/slow.html", [&server](const httplib::Request&, httplib::Response& r) {
        server.HoldUntilReleased(Patience);
        r.set_content(Images({"/pics/slow.png"}) + Links({"from-slow.html"}), "text/html");
    });
    ServePage(server, "/after.html", "");
    ServePage(server, "/from-slow.html", "");
    ServeImage(server, "/pics/slow.png", ImageBytes('s'));
    server.Start();

    CrawlJob job = UrlJob({server.Url("/")}, folder);
    job.Recursive = true;
    TCollector::Start(job, state, events, nullptr, events.Handler());
    // Once the request has reached the server, the worker is surely in the middle of the fetch.
    // The stop must be set before the release, or the page could be processed before the flag is
    // seen.
    ASSERT_TRUE(server.WaitForRequest("/slow.html", Patience));
    state.StopRequested = true;
    server.Release();
    ASSERT_TRUE(events.WaitUntilTerminated());

    EXPECT_EQ(events.PageUrls(), (std::vector{server.Url("/"), server.Url("/slow.html")}));
    // /after.html was admitted from the first page and stays listed without being visited. The
    // slow page's own link and image arrived after the stop and appear nowhere.
    EXPECT_EQ(state.Urls(),
              (std::vector{server.Url("/"), server.Url("/slow.html"), server.Url("/after.html")}));
    EXPECT_TRUE(state.Images().empty());
    EXPECT_TRUE(events.Images().empty());
    EXPECT_TRUE(folder.Names().empty());
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/", "/slow.html"}));
    // A stop is a normal end: the alert plays and the handler gets no message.
    EXPECT_EQ(events.Ending(), (std::vector<std::string>{"JobFinished", "Alert", "Terminated"}));
    EXPECT_EQ(events.Error(), std::nullopt);
}

// Takes the expected text from IgnoreMask itself, so a change of wording there needs no change in
// the tests. A mask that parses gives a text which no job reports, and the comparison fails.
std::string InvalidMaskMessage(const std::string& mask)
{
    try {
        [[maybe_unused]] const IgnoreMask parsed(mask);
    } catch (const InvalidMaskError& error) {
        return error.what();
    }
    return "no error for " + mask;
}

TEST(CollectNowTest, InvalidIgnoreMaskEndsTheJobWithItsError)
{
    TemporaryFolder folder;
    LocalHttpServer server;
    ServePage(server, "/", Links({"next.html"}));
    ServePage(server, "/next.html", "");
    server.Start();
    CrawlJob job = UrlJob({server.Url("/")}, folder);
    job.Recursive = true;
    job.IgnoreURLS = {"["};

    CrawlState state;
    RecordingEvents events;
    // The exception has to leave CollectNow, yet the job must still report its end on the way out,
    // as the check of the ending shows.
    EXPECT_THROW(TCollector(job, state, events).CollectNow(), InvalidMaskError);
    // The start URL skips the masks; the first found link reads the bad one.
    EXPECT_EQ(state.Urls(), std::vector{server.Url("/")});
    EXPECT_EQ(server.Targets(), std::vector<std::string>{"/"});
    EXPECT_EQ(events.Ending(), ErrorEnd);
}

TEST(CollectNowTest, WorkerHandsTheErrorThatEndedTheJobToItsHandler)
{
    TemporaryFolder folder;
    LocalHttpServer server;
    ServePage(server, "/", Links({"next.html"}) + Images({"/pics/one.png"}));
    ServeImage(server, "/pics/one.png", ImageBytes('1'));
    server.Start();

    struct Case
    {
        std::string name;
        CrawlJob job;
        std::string message;
    };
    // Each job fails at a different point: when the first link meets the masks, before any page
    // for want of a browser, or when the first image is to be written. The folder of the last one
    // is never created, so its message names the full path of the file.
    CrawlJob badMask = UrlJob({server.Url("/")}, folder);
    badMask.Recursive = true;
    badMask.IgnoreURLS = {"["};
    CrawlJob noBrowser = QueryJob(SearchEngine::Bing, "cat");
    noBrowser.UseBrowser = true;
    CrawlJob noBrowserForUrls = UrlJob({server.Url("/")}, folder);
    noBrowserForUrls.UseBrowser = true;
    CrawlJob noFolder = UrlJob({server.Url("/")}, folder);
    noFolder.DownloadFolder = folder.String() + "/missing";
    const std::vector<Case> cases = {
        {"invalid mask", badMask, InvalidMaskMessage("[")},
        {"no browser", noBrowser, "The browser engine is not available."},
        {"no browser for a URL job", noBrowserForUrls, "The browser engine is not available."},
        {"no download folder", noFolder,
         "Cannot create file \"" + noFolder.DownloadFolder +
             "/one.png\". No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrawlState state;
        RecordingEvents events;
        // The null browser is what makes the two browser jobs fail; the other two do not ask for
        // one.
        TCollector::Start(c.job, state, events, nullptr, events.Handler());
        ASSERT_TRUE(events.WaitUntilTerminated());
        // A job that ended without an error would leave the optional empty, and that is unequal to
        // any message, so it fails here.
        EXPECT_EQ(events.Error(), c.message);
        EXPECT_EQ(events.Ending(), (std::vector<std::string>{"JobFinished", "Terminated"}));
    }
}

TEST(CollectNowTest, StartUrlsPassTheExtensionRuleButNotTheMasks)
{
    TemporaryFolder folder;
    LocalHttpServer server;
    ServePage(server, "/report.pdf", Links({"/page.html"}));
    ServePage(server, "/page.html", Links({"/other.html"}));
    ServePage(server, "/other.html", "");
    server.Start();
    {
        // The start URL itself ends in an ignored extension, so the job has nothing to visit. It
        // ends normally and the server sees no request at all.
        CrawlState state;
        RecordingEvents events;
        CrawlJob job = UrlJob({server.Url("/report.pdf")}, folder);
        job.Recursive = true;
        TCollector(job, state, events).CollectNow();
        EXPECT_TRUE(state.Urls().empty());
        EXPECT_TRUE(events.Pages().empty());
        EXPECT_TRUE(server.Targets().empty());
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
    {
        // The mask matches both pages. The start URL is visited all the same, while the link it
        // contains is held back, so one request is expected.
        CrawlState state;
        RecordingEvents events;
        CrawlJob job = UrlJob({server.Url("/page.html")}, folder);
        job.Recursive = true;
        job.IgnoreURLS = {"*.html"};
        TCollector(job, state, events).CollectNow();
        EXPECT_EQ(events.PageUrls(), std::vector{server.Url("/page.html")});
        EXPECT_EQ(server.Targets(), std::vector<std::string>{"/page.html"});
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

// A failed page is reported with its reason; what arrived of it is crawled as before, so an
// error page's links and images still count.
TEST(CollectNowTest, PagesThatCannotBeFetchedAreReportedAndCountAsEmpty)
{
    TemporaryFolder folder;
    // Kept for the whole test, so the first start URL is refused by a port that surely has no
    // listener.
    ClosedPort closed;
    LocalHttpServer server;
    server.Routes().Get("/missing.html",
                        [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    server.Routes().Get("/broken.html", [](const httplib::Request&, httplib::Response& r) {
        r.status = 503;
        r.set_content(Links({"/after-error.html"}), "text/html");
    });
    server.Routes().Get("/cut.html", [](const httplib::Request&, httplib::Response& r) {
        // The answer announces 100000 bytes but delivers only one link before the provider gives
        // up. The client sees a broken transfer, while the link that did arrive can still be
        // followed.
        r.set_content_provider(100000, "text/html",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset > 0)
                                       return false; // hang up half-way
                                   const std::string part = Links({"/after-cut.html"});
                                   return sink.write(part.data(), part.size());
                               });
    });
    // The redirect must not count as a failure, although its status is not 200.
    server.Routes().Get("/moved.html", [](const httplib::Request&, httplib::Response& r) {
        r.status = 302;
        r.set_header("Location", "/end.html");
    });
    ServePage(server, "/good.html", Links({"/end.html"}) + Images({"/pics/good.png"}));
    ServePage(server, "/end.html", "");
    ServePage(server, "/after-error.html", "");
    ServePage(server, "/after-cut.html", "");
    ServeImage(server, "/pics/good.png", ImageBytes('g'));
    server.Start();

    CrawlState state;
    RecordingEvents events;
    // The ftp URL is refused by the client before anything is sent.
    const std::vector<std::string> starts = {
        closed.Url("/page.html"),   server.Url("/missing.html"), "ftp://127.0.0.1/page.html",
        server.Url("/broken.html"), server.Url("/cut.html"),     server.Url("/moved.html"),
        server.Url("/good.html")};
    CrawlJob job = UrlJob(starts, folder);
    job.Recursive = true;
    TCollector(job, state, events).CollectNow();

    // All seven start URLs are admitted before any link. Then follow the links in the order of
    // their pages: /after-error.html from the 503 page, /after-cut.html from the broken transfer
    // and /end.html.
    std::vector<std::string> visited = starts;
    for (const char* path : {"/after-error.html", "/after-cut.html", "/end.html"})
        visited.push_back(server.Url(path));
    EXPECT_EQ(events.PageUrls(), visited);
    // Failures carry either the HTTP status or libcurl's own description of its error. starts[5]
    // and starts[6] are absent, because the redirect and the good page succeeded.
    EXPECT_EQ(events.Failures(),
              (std::vector<FailedPage>{{starts[0], "Couldn't connect to server"},
                                       {starts[1], "HTTP 404"},
                                       {starts[2], "Unsupported protocol"},
                                       {starts[3], "HTTP 503"},
                                       {starts[4], "Transferred a partial file"}}));
    EXPECT_EQ(state.Images(), std::vector{server.Url("/pics/good.png")});
    EXPECT_EQ(folder.Names(), std::set<std::string>{"good.png"});
    EXPECT_EQ(events.Ending(), NormalEnd);
}

TEST(CollectNowTest, SavesOnlyCompleteImagesOfTheMinimumSizeAndOnlyWhenAsked)
{
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "saving" : "listing only");
        TemporaryFolder folder;
        LocalHttpServer server;
        ServePage(
            server, "/",
            Images({"/pics/big.png", "/pics/exact.png", "/pics/short.png", "/pics/missing.png"}));
        // The sizes sit around the default minimum of 1024 bytes: 1024 is kept and 1023 is not.
        // The missing image has a body of 2048 bytes, large enough to pass, so only its status 404
        // can keep it out of the folder.
        ServeImage(server, "/pics/big.png", ImageBytes('b', 4096));
        ServeImage(server, "/pics/exact.png", ImageBytes('e', 1024));
        ServeImage(server, "/pics/short.png", ImageBytes('s', 1023));
        ServeImage(server, "/pics/missing.png", ImageBytes('m'), 404);
        server.Start();

        CrawlState state;
        RecordingEvents events;
        CrawlJob job = UrlJob({server.Url("/")}, folder);
        job.DownloadToFolder = download;
        TCollector(job, state, events).CollectNow();

        // The list is sorted by URL, unlike the page, and holds all four: whether an image can be
        // saved has no influence on whether it is listed.
        const std::vector<std::string> listed = {
            server.Url("/pics/big.png"), server.Url("/pics/exact.png"),
            server.Url("/pics/missing.png"), server.Url("/pics/short.png")};
        EXPECT_EQ(state.Images(), listed);
        EXPECT_EQ(events.Images(),
                  (std::vector<AddedImage>{
                      {listed[0], 1}, {listed[1], 2}, {listed[2], 3}, {listed[3], 4}}));
        if (download) {
            EXPECT_EQ(folder.Names(), (std::set<std::string>{"big.png", "exact.png"}));
            EXPECT_EQ(folder.Read("exact.png"), ImageBytes('e', 1024));
        } else {
            EXPECT_TRUE(folder.Names().empty());
            // A job that only lists must not request the images either, so the page is the sole
            // request.
            EXPECT_EQ(server.Targets(), std::vector<std::string>{"/"});
        }
        EXPECT_EQ(events.Ending(), NormalEnd);
    }
}

TEST(CollectNowTest, WorkerRunsTheJobOnItsOwnThreadAndEndsWithTheHandler)
{
    TemporaryFolder folder;
    CrawlState state;
    RecordingEvents events;
    LocalHttpServer server;
    server.Routes().Get("/", [&server](const httplib::Request&, httplib::Response& r) {
        server.HoldUntilReleased(Patience);
        r.set_content(Links({"next.html"}) + Images({"/pics/one.png"}), "text/html");
    });
    ServePage(server, "/next.html", "");
    ServeImage(server, "/pics/one.png", ImageBytes('1'));
    server.Start();

    CrawlJob job = UrlJob({server.Url("/")}, folder);
    job.Recursive = true;
    // The first page is held, so the job cannot have ended when Start returns.
    TCollector::Start(job, state, events, nullptr, events.Handler());
    // An empty ending shows that Start returned without waiting for the job. If it ran the job on
    // the calling thread, it would have come back only after the end.
    EXPECT_TRUE(events.Ending().empty());
    ASSERT_TRUE(server.WaitForRequest("/", Patience));
    server.Release();
    ASSERT_TRUE(events.WaitUntilTerminated());

    EXPECT_EQ(events.PageUrls(), (std::vector{server.Url("/"), server.Url("/next.html")}));
    EXPECT_EQ(state.Images(), std::vector{server.Url("/pics/one.png")});
    EXPECT_EQ(folder.Names(), std::set<std::string>{"one.png"});
    EXPECT_EQ(events.Ending(), (std::vector<std::string>{"JobFinished", "Alert", "Terminated"}));
    EXPECT_EQ(events.Error(), std::nullopt);
    // Each event adds its thread id, the final handler call included. One id which is not the
    // test's own means that the whole job, from first page to termination, ran on a single
    // separate thread.
    const std::set<std::thread::id> threads = events.Threads();
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

} // namespace
} // namespace zelmora
