// Jobs with several transfers at once: on a server that answers the same way twice they give the
// lists, events and files of one connection; STOP cancels what is in flight and leaves no partial
// file; the image limit still saves every accepted image, in the order they were accepted.
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "CurlTestEnvironment.h"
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
// Longer than the one-second idle limit of the stalling image's job, shorter than a test's wait.
constexpr std::chrono::seconds StallTime{20};
// Beyond the time the tests wait for a job, so only a cancelled transfer ends in time.
constexpr std::int32_t SlowIdleLimitMs = 60000;
constexpr std::int32_t ParallelConnections = 8;
constexpr std::uint32_t SiteSeed = 20261217;
// Kept-alive connections each keep a server thread; the default pool of eight would queue the
// ninth connection behind them.
constexpr std::size_t ServerWorkers = 48;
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

std::string Sha256(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash");
    constexpr std::string_view hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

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

// ---------------------------------------------------------------------------------------------
// The generated site

// One answer of the site. Page texts and redirect targets name the hosts by OriginToken, which
// the server replaces with the host's origin when it answers.
struct Answer
{
    int Status = 200;
    std::string ContentType = "text/html";
    std::string Body;
    std::string Location;
    // Half the body, then the connection drops.
    bool Cut = false;
    // Half the body, then silence longer than the idle limit, where the server is told to stall.
    bool Stalls = false;
};

std::string OriginToken(int host)
{
    return "{origin" + std::to_string(host) + "}";
}

struct Spot
{
    int Host = 0;
    std::string Path;
};

constexpr std::array<std::string_view, 9> ImageFolders = {
    "/img",       "/img/a",     "/img/b",  "/media/2023", "/media/2024",
    "/gallery/x", "/gallery/y", "/static", "/thumbs"};
// Names that many folders share, so that " (2)", " (3)", ... names are made.
constexpr std::array<std::string_view, 8> SharedImageNames = {
    "photo.jpg", "cat.png",  "logo.gif",  "banner.webp",
    "pic.jpeg",  "icon.bmp", "thumb.png", "header.jpg"};

// Two hosts of pages that link to each other (with cycles, missing pages, redirects and a chain
// of them, error pages and a page cut off half-way) and a few hundred references to images of
// every fate: saved, too small, 404, 500, redirected, cut off, stalled. Drawn from a seeded
// generator, so every run builds the same site.
class GeneratedSite
{
public:
    static constexpr int HostCount = 2;
    static constexpr std::string_view StartPath = "/index.html";

    explicit GeneratedSite(std::uint32_t seed) : m_random(seed)
    {
        AddImages(160);
        AddImageChain();
        AddPages(56, 12);
    }

    // The answer for a request target on host; null where there is nothing.
    const Answer* Find(int host, const std::string& target) const
    {
        const auto found = m_answers[host].find(target);
        return found == m_answers[host].end() ? nullptr : &found->second;
    }

    // Digests of the whole bodies of the images served with status 200.
    const std::set<std::string>& ImageDigests() const { return m_imageDigests; }
    const Spot& StalledImage() const { return m_stalledImage; }
    const std::map<std::string, std::vector<Spot>>& ImagesByFate() const { return m_imagesByFate; }
    const std::string& StalledDigest() const { return m_stalledDigest; }

private:
    int Pick(std::size_t count)
    {
        return static_cast<int>(m_random() % static_cast<std::uint32_t>(count));
    }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::string RandomBytes(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(m_random() & 0xFF);
        return bytes;
    }

    Answer ImageAnswer(const std::string& body)
    {
        Answer answer;
        answer.ContentType = "image/png";
        answer.Body = body;
        return answer;
    }

    Answer SavableImage(std::size_t size)
    {
        Answer answer = ImageAnswer(RandomBytes(size));
        m_imageDigests.insert(Sha256(answer.Body));
        return answer;
    }

    std::string Href(int fromHost, const Spot& to)
    {
        return to.Host == fromHost && Chance(60) ? to.Path : OriginToken(to.Host) + to.Path;
    }

    Answer Redirect(int fromHost, const Spot& to)
    {
        Answer answer;
        answer.Status = std::array{301, 302, 303, 307}[static_cast<std::size_t>(Pick(4))];
        answer.Location = Href(fromHost, to);
        return answer;
    }

    std::string ImagePath(int index)
    {
        if (index % 40 == 7)
            return "/show?file=" + std::to_string(index) + ".jpg";
        const std::string folder(ImageFolders[static_cast<std::size_t>(Pick(ImageFolders.size()))]);
        if (Chance(60))
            return folder + "/" +
                   std::string(
                       SharedImageNames[static_cast<std::size_t>(Pick(SharedImageNames.size()))]);
        return folder + "/image" + std::to_string(index) + (Chance(50) ? ".png" : ".jpg");
    }

    // The answer of a new image at spot; its fate is noted.
    Answer ImageOfSomeFate(const Spot& spot)
    {
        const int roll = Pick(100);
        Answer answer = ImageAnswer("not found");
        std::string fate;
        if (roll < 10) {
            answer.Body = RandomBytes(1 + static_cast<std::size_t>(Pick(1023)));
            fate = "too small";
        } else if (roll < 15) {
            answer.Status = 404;
            fate = "404";
        } else if (roll < 19) {
            answer.Body = RandomBytes(2048);
            answer.Status = 500;
            fate = "500";
        } else if (roll < 28 && !m_images.empty()) {
            // To any earlier image, a redirect among them, so chains happen too.
            answer = Redirect(spot.Host, m_images[static_cast<std::size_t>(Pick(m_images.size()))]);
            fate = "redirect";
        } else if (roll < 33) {
            answer.Body = RandomBytes(4096 + static_cast<std::size_t>(Pick(4096)));
            answer.Cut = true;
            fate = "cut off";
        } else {
            answer = SavableImage(Chance(6) ? 100000 + static_cast<std::size_t>(Pick(300000))
                                            : 1024 + static_cast<std::size_t>(Pick(7168)));
            fate = "saved";
        }
        m_imagesByFate[fate].push_back(spot);
        return answer;
    }

    void AddImages(std::size_t count)
    {
        for (int index = 0; m_images.size() < count; ++index) {
            const int host = Chance(85) ? 0 : 1;
            const std::string path = ImagePath(index);
            if (m_answers[host].contains(path))
                continue;
            Answer answer = ImageOfSomeFate({host, path});
            if (m_stalledDigest.empty() && index >= 20 && answer.Status == 200 && !answer.Cut &&
                answer.Body.size() >= 1024) {
                answer.Stalls = true;
                m_stalledDigest = Sha256(answer.Body);
                m_stalledImage = {host, path};
            }
            m_answers[host][path] = answer;
            m_images.push_back({host, path});
        }
    }

    // Three hops over both hosts to an image of its own.
    void AddImageChain()
    {
        const Spot first{0, "/chain/first.png"};
        const Spot second{0, "/chain/second.png"};
        const Spot third{1, "/chain/third.png"};
        const Spot last{0, "/chain/last.png"};
        m_answers[0][last.Path] = SavableImage(3000);
        m_answers[1][third.Path] = Redirect(1, last);
        m_answers[0][second.Path] = Redirect(0, third);
        m_answers[0][first.Path] = Redirect(0, second);
        m_images.push_back(first);
        m_imagesByFate["redirect chain"].push_back(first);
    }

    // A page that redirects to target, made on first use.
    Spot MovedPage(const Spot& target)
    {
        const Spot moved{0, "/moved/" + std::to_string(target.Host) + target.Path};
        if (!m_answers[0].contains(moved.Path))
            m_answers[0][moved.Path] = Redirect(0, target);
        return moved;
    }

    std::string LinkTag(int fromHost, const Spot& to)
    {
        const std::string href = Href(fromHost, to);
        return Chance(20) ? "<a href='" + href + "'>on</a>\n" : "<a href=\"" + href + "\">on</a>\n";
    }

    std::string ImageTag(int fromHost, const Spot& image)
    {
        const std::string src = Href(fromHost, image);
        return Chance(15) ? "<img src='" + src + "'>\n" : "<img src=\"" + src + "\" alt=\"\">\n";
    }

    std::string PageText(std::size_t index)
    {
        const Spot& page = m_pages[index];
        std::string text = "<html><head><title>" + page.Path + "</title></head><body>\n";
        // The next page first, so each page is reached, also past a page cut off half-way.
        if (index + 1 < m_pages.size())
            text += LinkTag(page.Host, m_pages[index + 1]);
        std::vector<std::string> tags;
        const int links = Pick(4);
        for (int i = 0; i < links; ++i) {
            const int roll = Pick(100);
            const Spot& other = m_pages[static_cast<std::size_t>(Pick(m_pages.size()))];
            if (roll < 12)
                tags.push_back(LinkTag(
                    page.Host, {page.Host, "/missing/" + std::to_string(Pick(1000)) + ".html"}));
            else if (roll < 24)
                tags.push_back(LinkTag(page.Host, MovedPage(other)));
            else
                tags.push_back(LinkTag(page.Host, other));
        }
        const int images = 2 + Pick(8);
        for (int i = 0; i < images; ++i)
            tags.push_back(
                ImageTag(page.Host, m_images[static_cast<std::size_t>(Pick(m_images.size()))]));
        std::shuffle(tags.begin(), tags.end(), m_random);
        for (const std::string& tag : tags)
            text += tag;
        return text + "</body></html>\n";
    }

    void AddPages(int firstHostPages, int secondHostPages)
    {
        m_pages.push_back({0, std::string(StartPath)});
        for (int k = 1; k < firstHostPages; ++k)
            m_pages.push_back(
                {0, (k % 5 == 0 ? "/section" + std::to_string(k % 3) : std::string()) + "/page" +
                        std::to_string(k) + ".html"});
        for (int k = 0; k < secondHostPages; ++k)
            m_pages.push_back({1, "/page" + std::to_string(k) + ".html"});

        for (std::size_t index = 0; index < m_pages.size(); ++index) {
            Answer answer;
            answer.Body = PageText(index);
            m_answers[m_pages[index].Host][m_pages[index].Path] = std::move(answer);
        }
        // Error pages still carry links and images; one page is cut off half-way.
        m_answers[0]["/page9.html"].Status = 500;
        m_answers[0]["/page27.html"].Status = 500;
        m_answers[0]["/page14.html"].Status = 404;
        m_answers[0]["/page21.html"].Cut = true;
        m_answers[1]["/page5.html"].Status = 503;

        // The start page links back to itself, across to the second host and into a chain of
        // redirects over both hosts.
        m_answers[0]["/chain/1.html"] = Redirect(0, {0, "/chain/2.html"});
        m_answers[0]["/chain/2.html"] = Redirect(0, {1, "/chain/3.html"});
        m_answers[1]["/chain/3.html"] = Redirect(1, {0, "/page7.html"});
        std::string& start = m_answers[0][std::string(StartPath)].Body;
        start.insert(start.find("<body>") + 6, "\n" + LinkTag(0, {1, "/page0.html"}) +
                                                   LinkTag(0, {0, "/chain/1.html"}) +
                                                   LinkTag(0, {0, std::string(StartPath)}));
    }

    std::mt19937 m_random;
    std::array<std::map<std::string, Answer>, HostCount> m_answers;
    std::vector<Spot> m_pages;
    std::vector<Spot> m_images;
    std::set<std::string> m_imageDigests;
    std::map<std::string, std::vector<Spot>> m_imagesByFate;
    Spot m_stalledImage;
    std::string m_stalledDigest;
};

// How the servers of a table row answer.
struct ServerBehaviour
{
    std::string Name;
    bool KeepAlive = true;
    // A few milliseconds before each answer, drawn from the URL, so answers come in mixed order.
    bool Delays = false;
    // One image stalls half-way for longer than the idle limit while the others go on.
    bool StallOneImage = false;
};

void GiveManyWorkers(LocalHttpServer& server)
{
    server.Routes().new_task_queue = [] { return new httplib::ThreadPool(ServerWorkers); };
}

std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037ull)
{
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

std::chrono::milliseconds DelayOf(int host, const std::string& target)
{
    const std::uint64_t seed = Fnv1a(std::to_string(SiteSeed) + "/" + std::to_string(host));
    return std::chrono::milliseconds(Fnv1a(target, seed) % 7);
}

// The generated site on 127.0.0.1 and 127.0.0.2.
class SiteServers
{
public:
    SiteServers(const GeneratedSite& site, ServerBehaviour behaviour)
        : m_site(site), m_behaviour(std::move(behaviour))
    {
        for (int host = 0; host < GeneratedSite::HostCount; ++host) {
            LocalHttpServer& server = Host(host);
            GiveManyWorkers(server);
            server.Routes().set_keep_alive_max_count(m_behaviour.KeepAlive ? 1000 : 1);
            server.Routes().Get(
                ".*", [this, host](const httplib::Request& request, httplib::Response& response) {
                    Respond(host, request, response);
                });
        }
        m_first.Start();
        m_second.Start();
    }

    LocalHttpServer& Host(int host) { return host == 0 ? m_first : m_second; }
    const LocalHttpServer& Host(int host) const { return host == 0 ? m_first : m_second; }
    std::string Url(const Spot& spot) const { return Host(spot.Host).Url(spot.Path); }
    std::string StartUrl() const { return m_first.Url(GeneratedSite::StartPath); }

private:
    std::string WithOrigins(std::string text) const
    {
        for (int host = 0; host < GeneratedSite::HostCount; ++host) {
            const std::string token = OriginToken(host);
            const std::string origin = Host(host).Url("");
            for (std::size_t at = text.find(token); at != std::string::npos;
                 at = text.find(token, at + origin.size()))
                text.replace(at, token.size(), origin);
        }
        return text;
    }

    void Respond(int host, const httplib::Request& request, httplib::Response& response)
    {
        LocalHttpServer& server = Host(host);
        if (m_behaviour.Delays)
            server.Pause(DelayOf(host, request.target));
        const Answer* answer = m_site.Find(host, request.target);
        if (answer == nullptr) {
            response.status = 404;
            response.set_content("<html>nothing here</html>", "text/html");
            return;
        }
        response.status = answer->Status;
        if (!answer->Location.empty())
            response.set_header("Location", WithOrigins(answer->Location));
        std::string body =
            answer->ContentType == "text/html" ? WithOrigins(answer->Body) : answer->Body;
        const bool stalls = answer->Stalls && m_behaviour.StallOneImage;
        if (answer->Cut || stalls)
            SendHalf(server, response, std::move(body), answer->ContentType, stalls);
        else
            response.set_content(std::move(body), answer->ContentType);
    }

    static void SendHalf(LocalHttpServer& server, httplib::Response& response, std::string body,
                         const std::string& contentType, bool stall)
    {
        auto bytes = std::make_shared<const std::string>(std::move(body));
        response.set_content_provider(
            bytes->size(), contentType,
            [&server, bytes, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0 && sink.write(bytes->data(), bytes->size() / 2) && stall)
                    server.Pause(StallTime);
                return false; // hang up half-way
            });
    }

    const GeneratedSite& m_site;
    const ServerBehaviour m_behaviour;
    LocalHttpServer m_first{"127.0.0.1"};
    LocalHttpServer m_second{"127.0.0.2"};
};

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
