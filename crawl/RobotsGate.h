// What the sites' robots.txt files let a job fetch. Each site's file (scheme, host and port) is
// read once, when the job first wants something of that site.
#pragma once

#include "HttpFetcher.h"
#include "RobotsRules.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelmora {

class RobotsGate
{
public:
    using Clock = std::chrono::steady_clock;
    // Fetches a robots.txt URL with the job's agent and connection.
    using Fetch = std::function<FetchedFile(const std::string& url)>;

    // The name the rules of a robots.txt are looked up by.
    static constexpr std::string_view ProductToken = "Zelmora";
    // A site whose robots.txt could not be read is asked again after this long.
    static constexpr std::chrono::seconds RetryUnreachableAfter{60};

    explicit RobotsGate(Fetch fetch) : m_fetch(std::move(fetch)) {}

    // Whether the URL may be fetched. A missing robots.txt (a 4xx answer) allows everything; one
    // that cannot be read (a 5xx answer, no connection) disallows the whole site until it can.
    bool Allows(const std::string& url, Clock::time_point now = Clock::now());

    // The Crawl-delay the URL's site asks for, once its robots.txt has been read.
    std::optional<double> CrawlDelayOf(const std::string& url) const;

private:
    struct Site
    {
        RobotsRules Rules;
        // Set while the file could not be read: nothing of the site is fetched until then.
        std::optional<Clock::time_point> UnreachableUntil;
    };

    Site Read(const std::string& origin, Clock::time_point now) const;

    Fetch m_fetch;
    std::unordered_map<std::string, Site> m_sites;
};

} // namespace zelmora
