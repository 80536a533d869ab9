#pragma once

#include "CrawlJob.h"
#include "IgnoreMask.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelmora {

class CrawlEvents;
class CrawlState;

// The worker of one job. It reads its own copy of the job, fills the shared CrawlState and
// reports through CrawlEvents.
class TCollector
{
public:
    TCollector(CrawlJob job, CrawlState& state, CrawlEvents& events);

    // The job's ignore masks.
    std::vector<std::string> IgnoreURLS;
    // URL of the page whose links are being admitted; the reference of the scope rules.
    std::string MemoSatir;

    // Admission of one link found on base (empty for seeds): appends it to the URL list and
    // reports UrlsAdded when every rule lets it pass. fromJob marks the job's own start and
    // search URLs, which the ignore masks do not apply to. Throws InvalidMaskError.
    void ListeyeEkle(std::string link, std::string_view base, bool fromJob);

    // Offers every link of the page to ListeyeEkle.
    void ExtractPageLinks(std::string_view text, std::string_view pageUrl);

    const CrawlJob& Job() const noexcept { return m_job; }

private:
    bool HasIgnoredExtension(std::string_view link) const;
    bool MatchesAnyIgnoreMask(std::string_view url) const;
    bool IsInScope(std::string_view url) const;

    CrawlJob m_job;
    std::vector<std::string> m_ignoredSuffixes;
    // Each mask is read on its first use and kept for the rest of the job.
    mutable std::unordered_map<std::string, IgnoreMask> m_readMasks;
    CrawlState& m_state;
    CrawlEvents& m_events;
};

} // namespace zelmora
