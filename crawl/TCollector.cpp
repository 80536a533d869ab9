#include "TCollector.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "PageLinkScanner.h"
#include "Text.h"
#include "UrlRules.h"

#include <algorithm>
#include <array>

namespace zelmora {
namespace {

bool HasNonWebScheme(std::string_view link) noexcept
{
    constexpr std::array<std::string_view, 3> schemes = {"javascript:", "mailto:", "data:"};
    return std::any_of(schemes.begin(), schemes.end(),
                       [link](std::string_view scheme) { return link.starts_with(scheme); });
}

} // namespace

TCollector::TCollector(CrawlJob job, CrawlState& state, CrawlEvents& events)
    : m_job(std::move(job)), m_state(state), m_events(events)
{
    for (const std::string& extension : SplitExtensionList(m_job.IgnoreUrlExtensions))
        m_ignoredSuffixes.push_back("." + extension);
}

void TCollector::ListeyeEkle(std::string link, std::string_view base, bool fromJob)
{
    if (link.size() > 2 && link.starts_with("//"))
        link = ResolveLink(link, base);
    if (HasIgnoredExtension(link) || HasNonWebScheme(link))
        return;
    const std::string url = ResolveLink(link, base);
    if (m_state.HasUrl(url))
        return;
    if (!fromJob && MatchesAnyIgnoreMask(url))
        return;
    if (m_state.StopRequested)
        return;
    if (m_job.Mode == JobMode::ByUrl && !IsInScope(url))
        return;
    // The worker is the only writer during a job, so the URL is still new here.
    const std::size_t count = m_state.AppendUrl(url);
    if (count != 0)
        m_events.UrlsAdded(static_cast<std::int64_t>(count));
}

void TCollector::ExtractPageLinks(std::string_view text, std::string_view pageUrl)
{
    ScanPageLinks(text, m_state.StopRequested, [this, pageUrl](std::string_view link) {
        ListeyeEkle(std::string(link), pageUrl, false);
    });
}

bool TCollector::HasIgnoredExtension(std::string_view link) const
{
    return std::any_of(m_ignoredSuffixes.begin(), m_ignoredSuffixes.end(),
                       [link](const std::string& suffix) { return link.ends_with(suffix); });
}

bool TCollector::MatchesAnyIgnoreMask(std::string_view url) const
{
    return std::any_of(IgnoreURLS.begin(), IgnoreURLS.end(), [this, url](const std::string& mask) {
        auto read = m_readMasks.find(mask);
        if (read == m_readMasks.end())
            read = m_readMasks.emplace(mask, IgnoreMask(mask)).first;
        return read->second.Matches(url);
    });
}

bool TCollector::IsInScope(std::string_view url) const
{
    switch (m_job.Scope) {
    case LinkScope::DomainNameOnly:
        return DomainKey(url) == DomainKey(MemoSatir);
    case LinkScope::SubdomainNameOnly:
        return StripScheme(SiteOrigin(url)) == StripScheme(SiteOrigin(MemoSatir));
    case LinkScope::AllDomainNames:
        break;
    }
    return true;
}

} // namespace zelmora
