// Jobs with several transfers at once: on a server that answers the same way twice they give the
// lists, events and files of one connection; STOP cancels what is in flight and leaves no partial
// file; the image limit still saves every accepted image, in the order they were accepted.
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "CurlTestEnvironment.h"
#include "GeneratedSite.h"
#include "LocalHttpServer.h"
#include "TCollector.h"
#include "TemporaryFolder.h"
#include "UnnamedFiles.h"
#include "WaitUntil.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

using namespace testing::site;
using testing::LocalHttpServer;
using testing::TemporaryFolder;
using testing::UnnamedFilesIn;
using testing::WaitUntil;

// The longest any test waits for something that should happen at once.
constexpr std::chrono::seconds Patience{30};
// The longest a whole crawl of the generated site may take, also under the sanitizers.
constexpr std::chrono::seconds JobPatience{180};
// Longer than any test runs: a held answer goes only when the test lets it go.
constexpr std::chrono::minutes LongHold{10};
// Beyond the time the tests wait for a job, so only a cancelled transfer ends in time.
constexpr std::int32_t SlowIdleLimitMs = 60000;
constexpr std::int32_t ParallelConnections = 8;
constexpr std::uint32_t SiteSeed = 20261217;
constexpr std::string_view TemporaryPrefix = ".zelmora-";

// ---------------------------------------------------------------------------------------------
// Recording a job

// Every event as one line, in the order they came.
class EventLog : public CrawlEvents
{
public:
    void PageStarted(const std::string& url, std::int64_t ordinal) override
    {
        Add("PageStarted " + std::to_string(ordinal) + " " + url);
    }
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        Add("PageFailed " + url + ": " + reason);
    }
    void UrlsAdded(std::int64_t count) override { Add("UrlsAdded " + std::to_string(count)); }
    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        Add("ImageAdded " + std::to_string(count) + " " + url);
    }
    void JobFinished() override { Add("JobFinished"); }
    void PlayDefaultAlert() override { Add("Alert"); }
    // Kept apart: with several connections a file is told of when it is committed, later.
    void ImageSaved(const std::string& url, const std::string& file) override
    {
        const std::lock_guard lock(m_mutex);
        m_saved.push_back(url + " -> " + std::filesystem::path(file).filename().string());
    }

    void Terminated(const std::optional<std::string>& error)
    {
        const std::lock_guard lock(m_mutex);
        m_error = error;
        m_terminated = true;
        m_changed.notify_all();
    }

    bool WaitUntilTerminated(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_terminated; });
    }

    std::vector<std::string> Lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> LinesStartingWith(std::string_view start) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : Lines())
            if (line.starts_with(start))
                lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Saved() const
    {
        const std::lock_guard lock(m_mutex);
        return m_saved;
    }
    std::optional<std::string> Error() const
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void Add(std::string line)
    {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_saved;
    std::optional<std::string> m_error;
    bool m_terminated = false;
};

const std::vector<std::string> NormalEnd{"JobFinished", "Alert"};

struct JobRun
{
    CrawlState State;
    EventLog Events;
};

// Starts the job on its worker. The worker holds the run until it ends, so a test that gives up
// on a job leaves it nothing dangling.
std::shared_ptr<JobRun> StartJob(const CrawlJob& job)
{
    auto run = std::make_shared<JobRun>();
    TCollector::Start(
        job, run->State, run->Events, nullptr,
        [run](const std::optional<std::string>& error) { run->Events.Terminated(error); });
    return run;
}

// A job that does not end in time is a failure; it is stopped so that the test goes on.
std::shared_ptr<JobRun> RunToEnd(const CrawlJob& job)
{
    std::shared_ptr<JobRun> run = StartJob(job);
    if (!run->Events.WaitUntilTerminated(JobPatience)) {
        ADD_FAILURE() << "the job with " << job.Connections << " connections did not end";
        run->State.RequestStop();
        run->Events.WaitUntilTerminated(Patience);
    }
    return run;
}

CrawlJob UrlJob(std::string startUrl, const TemporaryFolder& folder, std::int32_t connections)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = {std::move(startUrl)};
    job.Recursive = true;
    job.Scope = LinkScope::AllDomainNames;
    job.IgnoreURLS = {};
    job.DownloadFolder = folder.String();
    job.Connections = connections;
    return job;
}

// ---------------------------------------------------------------------------------------------
// Comparing results

// Every file of the folder, hidden ones included: its name and the digest of its bytes.
std::map<std::string, std::string> FolderDigests(const TemporaryFolder& folder)
{
    std::map<std::string, std::string> digests;
    for (const std::string& name : folder.Names())
        digests[name] = Sha256(folder.Read(name));
    return digests;
}

// Every file of the folder with its permission bits.
std::map<std::string, unsigned> FolderModes(const TemporaryFolder& folder)
{
    std::map<std::string, unsigned> modes;
    for (const std::string& name : folder.Names())
        modes[name] =
            static_cast<unsigned>(std::filesystem::status(folder.Path() / name).permissions() &
                                  std::filesystem::perms::mask);
    return modes;
}

// "" when both lists are equal, else where they first part.
std::string FirstDifference(const std::vector<std::string>& one,
                            const std::vector<std::string>& eight)
{
    const auto [a, b] = std::mismatch(one.begin(), one.end(), eight.begin(), eight.end());
    if (a == one.end() && b == eight.end())
        return "";
    return "entry " + std::to_string(a - one.begin() + 1) + " of " + std::to_string(one.size()) +
           " and " + std::to_string(eight.size()) + ": one connection \"" +
           (a == one.end() ? "(end)" : *a) + "\", eight \"" + (b == eight.end() ? "(end)" : *b) +
           "\"";
}

// "" when both folders hold the same names with the same bytes, else the names that differ.
std::string FolderDifferences(const std::map<std::string, std::string>& one,
                              const std::map<std::string, std::string>& eight)
{
    std::string report;
    for (const auto& [name, digest] : one) {
        const auto other = eight.find(name);
        if (other == eight.end())
            report += "only with one connection: " + name + "\n";
        else if (other->second != digest)
            report += "other bytes: " + name + "\n";
    }
    for (const auto& [name, digest] : eight)
        if (!one.contains(name))
            report += "only with eight connections: " + name + "\n";
    return report;
}

std::vector<std::string> TemporaryFiles(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> names;
    for (const auto& [name, digest] : files)
        if (name.starts_with(TemporaryPrefix))
            names.push_back(name);
    return names;
}

bool Has(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

bool AnyContains(const std::vector<std::string>& lines, std::string_view part)
{
    return std::any_of(lines.begin(), lines.end(), [part](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

bool EndsNormally(const std::vector<std::string>& lines)
{
    return lines.size() >= NormalEnd.size() &&
           std::equal(NormalEnd.begin(), NormalEnd.end(), lines.end() - NormalEnd.size());
}

bool AnyNameContains(const std::map<std::string, std::string>& files, std::string_view part)
{
    return std::any_of(files.begin(), files.end(), [part](const auto& file) {
        return file.first.find(part) != std::string::npos;
    });
}

// What a job left behind.
struct JobResult
{
    std::vector<std::string> Urls;
    std::vector<std::string> Images;
    std::vector<std::string> Events;
    // "URL -> file name" of each file told of as saved, in order.
    std::vector<std::string> Saved;
    std::optional<std::string> Error;
    // Name and digest of every file of the download folder.
    std::map<std::string, std::string> Files;
    // Name and permission bits of every file of the download folder.
    std::map<std::string, unsigned> Modes;
};

JobResult CrawlSite(const SiteServers& servers, const ServerBehaviour& behaviour,
                    std::int32_t connections, const TemporaryFolder& folder)
{
    CrawlJob job = UrlJob(servers.StartUrl(), folder, connections);
    // Well above what an answer takes on a busy machine running tests side by side, well
    // below the stall.
    if (behaviour.StallOneImage)
        job.ConnectionTimeoutMs = 4000;
    const std::shared_ptr<JobRun> run = RunToEnd(job);
    return {run->State.Urls(),   run->State.Images(),   run->Events.Lines(), run->Events.Saved(),
            run->Events.Error(), FolderDigests(folder), FolderModes(folder)};
}

// The crawl with one connection met what the site is made of, so the comparison covers it.
void ExpectSiteCovered(const GeneratedSite& site, const SiteServers& servers,
                       const ServerBehaviour& behaviour, const JobResult& one)
{
    SCOPED_TRACE("what the site covers");
    EXPECT_EQ(one.Error, std::nullopt);
    EXPECT_TRUE(EndsNormally(one.Events));
    EXPECT_TRUE(Has(one.Urls, servers.Url({1, "/page0.html"})));
    EXPECT_TRUE(Has(one.Urls, servers.Url({0, "/chain/1.html"})));
    EXPECT_FALSE(AnyContains(one.Events, servers.Url({0, "/chain/1.html"}) + ": "));
    for (const auto& [fate, images] : site.ImagesByFate())
        EXPECT_TRUE(
            std::any_of(images.begin(), images.end(),
                        [&](const Spot& image) { return Has(one.Images, servers.Url(image)); }))
            << "no image listed that is " << fate;
    EXPECT_TRUE(one.Files.contains("first.png"));
    for (const std::string_view reason :
         {": HTTP 404", ": HTTP 500", ": HTTP 503", ": Transferred a partial file"})
        EXPECT_TRUE(AnyContains(one.Events, reason)) << reason;
    EXPECT_TRUE(AnyNameContains(one.Files, " (2)."));
    EXPECT_TRUE(AnyNameContains(one.Files, " (3)."));
    EXPECT_GT(one.Files.size(), 50u);
    EXPECT_GT(one.Images.size(), one.Files.size() + 20) << "images listed but not saved";
    if (behaviour.StallOneImage) {
        EXPECT_TRUE(Has(one.Images, servers.Url(site.StalledImage())));
        for (const auto& [name, digest] : one.Files)
            EXPECT_NE(digest, site.StalledDigest()) << name;
    }
}

TEST(ParallelCrawlTest, EightConnectionsGiveTheListsEventsAndFilesOfOne)
{
    const GeneratedSite site(SiteSeed);
    const std::vector<ServerBehaviour> behaviours = {
        {"kept-alive connections"},
        {"a connection per answer", false},
        {"answers after random delays", true, true},
        {"random delays on a connection per answer", false, true},
        {"one image stalls past the idle limit", true, false, true},
    };
    for (const ServerBehaviour& behaviour : behaviours) {
        SCOPED_TRACE(behaviour.Name);
        SiteServers servers(site, behaviour);
        TemporaryFolder oneFolder;
        TemporaryFolder eightFolder;
        const JobResult one = CrawlSite(servers, behaviour, 1, oneFolder);
        const JobResult eight = CrawlSite(servers, behaviour, ParallelConnections, eightFolder);

        ExpectSiteCovered(site, servers, behaviour, one);
        EXPECT_EQ(FirstDifference(one.Urls, eight.Urls), "") << "URL list";
        EXPECT_EQ(FirstDifference(one.Images, eight.Images), "") << "image list";
        EXPECT_EQ(FirstDifference(one.Events, eight.Events), "") << "events";
        EXPECT_EQ(FirstDifference(one.Saved, eight.Saved), "") << "files told of as saved";
        EXPECT_EQ(one.Saved.size(), one.Files.size()) << "every file kept is told of once";
        EXPECT_EQ(eight.Error, one.Error);
        EXPECT_EQ(FolderDifferences(one.Files, eight.Files), "");
        EXPECT_EQ(eight.Modes, one.Modes) << "files readable by whom one connection lets read";
        EXPECT_EQ(UnnamedFilesIn(eightFolder.Path()), std::vector<std::filesystem::path>{})
            << "a temporary file still open";
        for (const JobResult* result : {&one, &eight}) {
            EXPECT_EQ(TemporaryFiles(result->Files), std::vector<std::string>{});
            for (const auto& [name, digest] : result->Files)
                EXPECT_TRUE(site.ImageDigests().contains(digest)) << "not a whole image: " << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Answers held in flight

// Answers that wait, each at its own gate, until the test opens it.
class ResponseGates
{
public:
    // In a handler: notes target as held and waits until its gate or all gates open.
    void Hold(const std::string& target)
    {
        std::unique_lock lock(m_mutex);
        m_held.insert(target);
        m_changed.notify_all();
        m_changed.wait_for(lock, LongHold,
                           [this, &target] { return m_allOpen || m_open.contains(target); });
    }

    void Open(const std::string& target)
    {
        const std::lock_guard lock(m_mutex);
        m_open.insert(target);
        m_changed.notify_all();
    }

    void OpenAll()
    {
        const std::lock_guard lock(m_mutex);
        m_allOpen = true;
        m_changed.notify_all();
    }

    // Every target that has been held so far.
    std::set<std::string> Held() const
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }

    // False when fewer than count answers were held within the limit.
    bool WaitUntilHeld(std::size_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this, count] { return m_held.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::set<std::string> m_held;
    std::set<std::string> m_open;
    bool m_allOpen = false;
};

// Distinct sizes tell the images apart in their temporary files too.
std::string ImageBytes(char fill, std::size_t size)
{
    return std::string(size, fill);
}

std::string Images(const std::vector<std::string>& sources)
{
    std::string html;
    for (const std::string& source : sources)
        html += "<img src=\"" + source + "\">\n";
    return html;
}

// A server whose image answers send half their bytes and then wait at a gate. Every gate opens
// before the server stops, so no handler outlasts it.
struct HeldImageSite
{
    ResponseGates Gates;
    LocalHttpServer Server;

    HeldImageSite() { GiveManyWorkers(Server); }
    ~HeldImageSite() { Gates.OpenAll(); }
    HeldImageSite(const HeldImageSite&) = delete;
    HeldImageSite& operator=(const HeldImageSite&) = delete;

    void Serve(const std::string& path, const std::string& body, const std::string& type,
               int status = 200)
    {
        Server.Routes().Get(
            path, [body, type, status](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                response.set_content(body, type);
            });
    }

    // count held images "/held/<i>.png" of distinct sizes, appended to sources.
    void ServeHeldImages(int count, std::vector<std::string>& sources)
    {
        for (int i = 0; i < count; ++i) {
            sources.push_back("/held/" + std::to_string(i) + ".png");
            ServeHeld(sources.back(), std::string(4000 + static_cast<std::size_t>(i), 'h'));
        }
    }

    void ServeHeld(const std::string& path, const std::string& bytes)
    {
        Server.Routes().Get(
            path, [this, path, bytes](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(
                    bytes.size(), "image/png",
                    [this, path, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset == 0)
                            return sink.write(bytes.data(), bytes.size() / 2);
                        Gates.Hold(path);
                        return sink.write(bytes.data() + offset, bytes.size() - offset);
                    });
            });
    }
};

// The names of the folder that are not hidden: the saved images.
std::set<std::string> SavedNames(const TemporaryFolder& folder)
{
    std::set<std::string> names;
    for (const std::string& name : folder.Names())
        if (!name.starts_with("."))
            names.insert(name);
    return names;
}

// Whether each of the bodies lies whole in a temporary file of the folder, hidden or unnamed.
bool WaitInTemporaryFiles(const TemporaryFolder& folder, const std::vector<std::string>& bodies)
{
    std::multiset<std::string> waiting;
    for (const std::string& name : folder.Names())
        if (name.starts_with(TemporaryPrefix))
            waiting.insert(folder.Read(name));
    for (const std::filesystem::path& unnamed : UnnamedFilesIn(folder.Path()))
        waiting.insert(testing::ReadFileBytes(unnamed));
    return std::all_of(bodies.begin(), bodies.end(),
                       [&waiting](const std::string& body) { return waiting.contains(body); });
}

TEST(ParallelCrawlTest, StopCancelsTheImagesInFlightAndLeavesNoPartOfThem)
{
    TemporaryFolder folder;
    HeldImageSite site;
    const std::string fast = ImageBytes('f', 2000);
    std::vector<std::string> sources = {"/fast/0.png", "/fast/1.png"};
    for (const std::string& source : sources)
        site.Serve(source, fast, "image/png");
    site.ServeHeldImages(16, sources);
    site.Serve("/", Images(sources), "text/html");
    site.Server.Start();

    CrawlJob job = UrlJob(site.Server.Url("/"), folder, ParallelConnections);
    job.Recursive = false;
    job.ConnectionTimeoutMs = SlowIdleLimitMs;
    const std::shared_ptr<JobRun> run = StartJob(job);
    if (!site.Gates.WaitUntilHeld(3, Patience)) {
        // One transfer at a time would wait for its held answer past the test's patience.
        run->State.RequestStop();
        site.Gates.OpenAll();
        run->Events.WaitUntilTerminated(Patience);
        FAIL() << "never several image answers in flight at once; held: "
               << site.Gates.Held().size();
    }
    run->State.RequestStop();
    ASSERT_TRUE(run->Events.WaitUntilTerminated(Patience))
        << "the job did not end while image answers were held";

    for (const std::string& name : folder.Names()) {
        EXPECT_TRUE(name == "0.png" || name == "1.png") << "left behind: " << name;
        EXPECT_TRUE(folder.Read(name) == fast) << name << " is not a whole image";
    }
    EXPECT_EQ(UnnamedFilesIn(folder.Path()), std::vector<std::filesystem::path>{})
        << "a temporary file still open";
    // Nothing answers while held, so more than the job's connections means a transfer started
    // after the stop.
    EXPECT_LE(site.Gates.Held().size(), static_cast<std::size_t>(ParallelConnections));
    EXPECT_EQ(run->Events.LinesStartingWith("PageStarted"),
              std::vector{"PageStarted 1 " + site.Server.Url("/")});
    EXPECT_EQ(run->Events.LinesStartingWith("JobFinished").size(), 1u);
    EXPECT_TRUE(EndsNormally(run->Events.Lines()));
    EXPECT_EQ(run->Events.Error(), std::nullopt);
}

TEST(ParallelCrawlTest, ImageLimitSavesEveryAcceptedImageInTheOrderAccepted)
{
    TemporaryFolder folder;
    HeldImageSite site;
    // A page's images are accepted in sorted order. The limit of five is reached at e.png;
    // d/a.png shares its name with a.png.
    const std::vector<std::string> accepted = {"/pics/a.png", "/pics/b-missing.png", "/pics/c.png",
                                               "/pics/d/a.png", "/pics/e.png"};
    const std::vector<std::string> beyond = {"/pics/f.png", "/pics/g.png"};
    std::map<std::string, std::string> bytes;
    for (const std::vector<std::string>* paths : {&accepted, &beyond})
        for (const std::string& path : *paths) {
            bytes[path] = ImageBytes(path[6], 3000 + 100 * bytes.size());
            if (path != "/pics/b-missing.png")
                site.ServeHeld(path, bytes[path]);
        }
    site.Serve("/pics/b-missing.png", "gone", "image/png", 404);
    const std::vector<std::string> sources = {beyond[1],   accepted[3], accepted[0], beyond[0],
                                              accepted[4], accepted[1], accepted[2]};
    site.Serve("/", Images(sources) + "<a href=\"/more.html\">more</a>", "text/html");
    site.Serve("/more.html", Images({"/pics/more.png"}), "text/html");
    site.Serve("/pics/more.png", ImageBytes('m', 2000), "image/png");
    site.Server.Start();

    CrawlJob job = UrlJob(site.Server.Url("/"), folder, ParallelConnections);
    job.ImageLimit = static_cast<std::int32_t>(accepted.size());
    job.ConnectionTimeoutMs = SlowIdleLimitMs;
    const std::shared_ptr<JobRun> run = StartJob(job);
    const std::vector<std::string> later = {"/pics/c.png", "/pics/d/a.png", "/pics/e.png"};
    const bool allHeld = site.Gates.WaitUntilHeld(later.size() + 1, Patience);
    EXPECT_TRUE(allHeld) << "the accepted images were never in flight at once; held: "
                         << site.Gates.Held().size();
    if (allHeld) {
        // The later images finish first and wait for a.png, which was accepted before them.
        std::vector<std::string> finished;
        for (const std::string& path : later) {
            site.Gates.Open(path);
            finished.push_back(bytes[path]);
        }
        EXPECT_TRUE(WaitUntil([&] { return WaitInTemporaryFiles(folder, finished); }, Patience))
            << "the finished images are not waiting in temporary files";
        EXPECT_EQ(SavedNames(folder), std::set<std::string>{})
            << "an image was saved before the one accepted first";
    }
    site.Gates.OpenAll();
    ASSERT_TRUE(run->Events.WaitUntilTerminated(Patience));

    std::vector<std::string> acceptedUrls;
    std::vector<std::string> addedLines;
    for (const std::string& path : accepted) {
        acceptedUrls.push_back(site.Server.Url(path));
        addedLines.push_back("ImageAdded " + std::to_string(addedLines.size() + 1) + " " +
                             acceptedUrls.back());
    }
    EXPECT_EQ(run->State.Images(), acceptedUrls);
    EXPECT_EQ(run->Events.LinesStartingWith("ImageAdded"), addedLines);
    EXPECT_TRUE(run->State.StopRequested);
    EXPECT_EQ(run->State.Urls(), std::vector{site.Server.Url("/")});
    const std::map<std::string, std::string> saved = {{"a.png", "/pics/a.png"},
                                                      {"a (2).png", "/pics/d/a.png"},
                                                      {"c.png", "/pics/c.png"},
                                                      {"e.png", "/pics/e.png"}};
    std::set<std::string> savedNames;
    for (const auto& [name, path] : saved) {
        savedNames.insert(name);
        EXPECT_TRUE(folder.Read(name) == bytes[path]) << name << " does not hold " << path;
    }
    EXPECT_EQ(folder.Names(), savedNames);
    for (const std::string& target : site.Server.Targets())
        EXPECT_TRUE(target == "/" || Has(accepted, target))
            << "requested beyond the limit: " << target;
    EXPECT_EQ(run->Events.Error(), std::nullopt);
    EXPECT_TRUE(EndsNormally(run->Events.Lines()));
}

// The limit lets the accepted images finish; the user's STOP after it still cancels them.
TEST(ParallelCrawlTest, StopAfterTheImageLimitCancelsTheImagesStillToCome)
{
    TemporaryFolder folder;
    HeldImageSite site;
    std::vector<std::string> sources;
    site.ServeHeldImages(3 * ParallelConnections, sources);
    site.Serve("/", Images(sources), "text/html");
    site.Server.Start();

    CrawlJob job = UrlJob(site.Server.Url("/"), folder, ParallelConnections);
    job.Recursive = false;
    job.ImageLimit = static_cast<std::int32_t>(sources.size());
    job.ConnectionTimeoutMs = SlowIdleLimitMs;
    const std::shared_ptr<JobRun> run = StartJob(job);
    // The limit's flag is raised just after the last image is listed.
    const bool inFlight =
        site.Gates.WaitUntilHeld(ParallelConnections, Patience) &&
        WaitUntil(
            [&] { return run->State.ImageCount() == sources.size() && run->State.StopRequested; },
            Patience);
    EXPECT_TRUE(inFlight) << "held: " << site.Gates.Held().size()
                          << ", listed: " << run->State.ImageCount();
    EXPECT_TRUE(run->State.StopRequested) << "the limit was not reached";
    run->State.RequestStop();
    const bool ended = run->Events.WaitUntilTerminated(Patience);
    EXPECT_TRUE(ended) << "STOP after the image limit did not end the job";
    const std::size_t held = site.Gates.Held().size();
    site.Gates.OpenAll();
    if (!ended)
        run->Events.WaitUntilTerminated(Patience);

    EXPECT_LE(held, static_cast<std::size_t>(ParallelConnections))
        << "an image started after the stop";
    EXPECT_EQ(SavedNames(folder), std::set<std::string>{});
    EXPECT_EQ(TemporaryFiles(FolderDigests(folder)), std::vector<std::string>{});
    EXPECT_EQ(run->Events.Error(), std::nullopt);
    EXPECT_TRUE(EndsNormally(run->Events.Lines()));
}

// A page asked for again under another #fragment is not fetched again with several connections:
// the lists and events are those of one connection, which fetches it each time. A fragment that
// moves the base of the page's relative links ("#a/b") is another page.
TEST(ParallelCrawlTest, APageUnderAnotherFragmentIsNotFetchedAgain)
{
    HeldImageSite site;
    const auto links = [](const std::vector<std::string>& targets) {
        std::string html;
        for (const std::string& target : targets)
            html += "<a href=\"" + target + "\">link</a>\n";
        return html;
    };
    site.Serve("/index.html",
               links({"/a.html#one", "/a.html#two", "/a.html", "/b/c.html#x/y", "/b/c.html#z",
                      "/missing.html#p", "/missing.html#q"}),
               "text/html");
    site.Serve("/a.html", Images({"/pics/a.png"}) + links({"next.html"}), "text/html");
    site.Serve("/next.html", Images({"/pics/next.png"}), "text/html");
    site.Serve("/b/c.html", Images({"c.png"}) + links({"d.html"}), "text/html");
    site.Serve("/b/d.html", "<p>d</p>", "text/html");
    site.Serve("/b/c.png", ImageBytes('c', 2000), "image/png");
    site.Serve("/pics/a.png", ImageBytes('a', 2000), "image/png");
    site.Serve("/pics/next.png", ImageBytes('n', 2000), "image/png");
    site.Serve("/missing.html", "gone", "text/html", 404);
    site.Server.Start();

    std::map<std::int32_t, JobResult> results;
    std::map<std::int32_t, std::map<std::string, int>> requests;
    for (const std::int32_t connections : {1, ParallelConnections}) {
        TemporaryFolder folder;
        const std::size_t before = site.Server.Targets().size();
        const auto run = RunToEnd(UrlJob(site.Server.Url("/index.html"), folder, connections));
        results[connections] = {run->State.Urls(),   run->State.Images(), run->Events.Lines(),
                                run->Events.Saved(), run->Events.Error(), FolderDigests(folder),
                                FolderModes(folder)};
        const std::vector<std::string> targets = site.Server.Targets();
        for (std::size_t i = before; i < targets.size(); ++i)
            ++requests[connections][targets[i]];
    }
    const JobResult& one = results[1];
    const JobResult& eight = results[ParallelConnections];
    EXPECT_EQ(one.Error, std::nullopt);
    EXPECT_TRUE(Has(one.Urls, site.Server.Url("/b/c.html#x/d.html"))) << "the base moved by #x/y";
    EXPECT_EQ(FirstDifference(one.Urls, eight.Urls), "") << "URL list";
    EXPECT_EQ(FirstDifference(one.Images, eight.Images), "") << "image list";
    EXPECT_EQ(FirstDifference(one.Events, eight.Events), "") << "events";
    EXPECT_EQ(FirstDifference(one.Saved, eight.Saved), "") << "files told of as saved";
    EXPECT_EQ(FolderDifferences(one.Files, eight.Files), "");
    EXPECT_EQ(requests[1]["/a.html"], 3) << "one connection fetches every URL it visits";
    EXPECT_EQ(requests[ParallelConnections]["/a.html"], 1);
    EXPECT_EQ(requests[ParallelConnections]["/missing.html"], 1);
}

// A folder under the name an image would take ends the job at that image, with the error one
// connection gives: no later image is listed or saved, no later page admitted. Which name an
// image takes can hang on whether the images before it were saved.
TEST(ParallelCrawlTest, AnImageThatCannotBeSavedEndsTheJobAtItAsWithOneConnection)
{
    struct Case
    {
        std::string Name;
        std::string Folder;
        // The images of the first page, in the order they are accepted; "-" marks one missing.
        std::vector<std::string> Images;
        std::optional<std::string> FailsAt;
    };
    const std::vector<Case> cases = {
        {"a folder under the image's own name",
         "y.png",
         {"/a/x.png", "/b/y.png", "/c/w.png", "/d/v.png"},
         "y.png"},
        {"a folder under the name left when an earlier image took the first",
         "y (2).png",
         {"/a/y.png", "/b/y.png", "/c/w.png"},
         "y (2).png"},
        {"the earlier image was missing, so the first name was free",
         "y (2).png",
         {"/a/y.png-", "/b/y.png", "/c/w.png"},
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        HeldImageSite site;
        std::vector<std::string> sources;
        for (std::string path : test.Images) {
            const bool missing = path.ends_with('-');
            if (missing)
                path.pop_back();
            sources.push_back(path);
            site.Serve(path, ImageBytes(path[1], 2000 + 10 * sources.size()), "image/png",
                       missing ? 404 : 200);
        }
        site.Serve("/index.html", Images(sources) + "<a href=\"/next.html\">next</a>", "text/html");
        site.Serve("/next.html", Images({"/n/z.png"}), "text/html");
        site.Serve("/n/z.png", ImageBytes('z', 2000), "image/png");
        site.Server.Start();

        std::map<std::int32_t, JobResult> results;
        for (const std::int32_t connections : {1, ParallelConnections}) {
            SCOPED_TRACE(std::to_string(connections) + " connections");
            TemporaryFolder folder;
            std::filesystem::create_directory(folder.Path() / test.Folder);
            const auto run = RunToEnd(UrlJob(site.Server.Url("/index.html"), folder, connections));
            results[connections] = {run->State.Urls(),   run->State.Images(), run->Events.Lines(),
                                    run->Events.Saved(), run->Events.Error(), FolderDigests(folder),
                                    FolderModes(folder)};
            const JobResult& result = results[connections];
            if (test.FailsAt)
                EXPECT_EQ(result.Error, "Cannot create file \"" +
                                            (folder.Path() / *test.FailsAt).string() +
                                            "\". File exists");
            else
                EXPECT_EQ(result.Error, std::nullopt);
            EXPECT_TRUE(run->Events.LinesStartingWith("PageFailed").empty());
            EXPECT_EQ(run->Events.LinesStartingWith("Alert").empty(), test.FailsAt.has_value());
            EXPECT_EQ(TemporaryFiles(result.Files), std::vector<std::string>{});
        }
        const JobResult& one = results[1];
        const JobResult& eight = results[ParallelConnections];
        EXPECT_EQ(FirstDifference(one.Urls, eight.Urls), "") << "URL list";
        EXPECT_EQ(FirstDifference(one.Images, eight.Images), "") << "image list";
        EXPECT_EQ(FirstDifference(one.Events, eight.Events), "") << "events";
        EXPECT_EQ(FirstDifference(one.Saved, eight.Saved), "") << "files told of as saved";
        EXPECT_EQ(FolderDifferences(one.Files, eight.Files), "");
    }
}

} // namespace
} // namespace zelmora
