// A generated site of two hosts, 127.0.0.1 and 127.0.0.2, for whole crawls: pages that link to
// each other (with cycles, missing pages, redirects and a chain of them, error pages and a page
// cut off half-way) and a few hundred references to images of every fate. Drawn from a seeded
// generator, so every run builds the same site.
#pragma once

#include "LocalHttpServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora::testing::site {

// Longer than the one-second idle limit of a stalling image's job, shorter than a test's wait.
inline constexpr std::chrono::seconds StallTime{20};
// Kept-alive connections each keep a server thread; the default pool of eight would queue the
// ninth connection behind them.
inline constexpr std::size_t ServerWorkers = 48;

// The SHA-256 digest of bytes in lower-case hex.
inline std::string Sha256(std::string_view bytes)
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

inline std::string OriginToken(int host)
{
    return "{origin" + std::to_string(host) + "}";
}

struct Spot
{
    int Host = 0;
    std::string Path;
};

inline constexpr std::array<std::string_view, 9> ImageFolders = {
    "/img",       "/img/a",     "/img/b",  "/media/2023", "/media/2024",
    "/gallery/x", "/gallery/y", "/static", "/thumbs"};
// Names that many folders share, so that " (2)", " (3)", ... names are made.
inline constexpr std::array<std::string_view, 8> SharedImageNames = {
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

    explicit GeneratedSite(std::uint32_t seed) : m_seed(seed), m_random(seed)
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

    std::uint32_t Seed() const noexcept { return m_seed; }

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

    std::uint32_t m_seed;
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

inline void GiveManyWorkers(LocalHttpServer& server)
{
    server.Routes().new_task_queue = [] { return new httplib::ThreadPool(ServerWorkers); };
}

inline std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037ull)
{
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

inline std::chrono::milliseconds DelayOf(std::uint32_t siteSeed, int host,
                                         const std::string& target)
{
    const std::uint64_t seed = Fnv1a(std::to_string(siteSeed) + "/" + std::to_string(host));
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
            server.Pause(DelayOf(m_site.Seed(), host, request.target));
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

} // namespace zelmora::testing::site
