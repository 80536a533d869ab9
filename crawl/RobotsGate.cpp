/*
 * Answers whether a URL may be fetched by looking up its site's parsed robots.txt in m_sites,
 * fetching and storing the file on the first question about that origin. Allows creates and renews
 * the entries through Read; CrawlDelayOf only looks them up, so it gives nothing until Allows has
 * been asked about the site.
 */
#include "RobotsGate.h"

#include "UrlRules.h"

namespace zelmora {
namespace {

bool IsSuccess(long status)
{
    return status >= 200 && status <= 299;
}

// RFC 9309 reads these, and redirects beyond the ones followed, as "unavailable": no rules.
bool IsUnavailable(long status)
{
    return (status >= 300 && status <= 499);
}

} // namespace

bool RobotsGate::Allows(const std::string& url, Clock::time_point now)
{
    const std::string path = RobotsPathOf(url);
    if (path.empty())
        return true;
    const std::string origin = SiteOrigin(url);
    auto site = m_sites.find(origin);
    // An entry that was read has no UnreachableUntil and is kept for good. One that failed at
    // 12:00:00 refuses the site without a request and is read again from 12:01:00 on.
    if (site == m_sites.end())
        site = m_sites.emplace(origin, Read(origin, now)).first;
    else if (site->second.UnreachableUntil && now >= *site->second.UnreachableUntil)
        site->second = Read(origin, now);
    if (site->second.UnreachableUntil)
        return false;
    return site->second.Rules.Allows(path);
}

std::optional<double> RobotsGate::CrawlDelayOf(const std::string& url) const
{
    const auto site = m_sites.find(SiteOrigin(url));
    if (site == m_sites.end())
        return std::nullopt;
    return site->second.Rules.CrawlDelaySeconds();
}

RobotsGate::Site RobotsGate::Read(const std::string& origin, Clock::time_point now) const
{
    const FetchedFile file = m_fetch(origin + "/robots.txt");
    Site site;
    if (file.Failure.empty() && IsSuccess(file.Status))
        site.Rules = RobotsRules::Parse(file.Body, ProductToken);
    else if (!file.Failure.empty() || !IsUnavailable(file.Status))
        site.UnreachableUntil = now + RetryUnreachableAfter;
    return site;
}

} // namespace zelmora
