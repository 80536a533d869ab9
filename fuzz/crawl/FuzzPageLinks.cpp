// Input: the page URL on the first line, the page text after it. The links found must be those of
// a literal reading of the scanning rules, and the URL list that extraction builds must keep every
// admission rule that can be seen from outside.
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "FuzzSupport.h"
#include "IgnoreMask.h"
#include "LiteralPageLinks.h"
#include "PageLinkScanner.h"
#include "TCollector.h"
#include "UrlRules.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using zelmora::fuzz::Fail;
using zelmora::fuzz::Require;

const std::vector<std::string> Masks = {"*.example.com/private/*", "http?://[a-z]*/x*"};

// Checks that UrlsAdded counts up one by one, outside the state's lock, and sets the stop flag
// once stopAt URLs are listed.
class CountingEvents final : public zelmora::CrawlEvents
{
public:
    // Only a reference to the state is kept, so the state has to be declared before the events
    // object and outlive it.
    CountingEvents(zelmora::CrawlState& state, std::int64_t stopAt)
        : m_state(state), m_stopAt(stopAt)
    {}

    // Extraction and admission only list URLs. The callbacks for fetching, for images and for the
    // end of the job therefore fail the run as soon as they are called.
    void PageStarted(const std::string& url, std::int64_t) override
    {
        Fail("link extraction started a page", {{"url", url}});
    }

    void PageFailed(const std::string& url, const std::string&) override
    {
        Fail("link extraction fetched a page", {{"url", url}});
    }

    void UrlsAdded(std::int64_t count) override
    {
        const std::string text = std::to_string(count);
        Require(count == m_last + 1, "UrlsAdded skipped a count", {{"count", text}});
        // The new URL must already be in the list when the event arrives: on the first call count
        // is 1 and UrlCount() has to give 1 as well.
        Require(static_cast<std::int64_t>(m_state.UrlCount()) == count,
                "UrlsAdded count differs from the list", {{"count", text}});
        m_last = count;
        if (count >= m_stopAt) {
            m_state.StopRequested = true;
        }
    }

    void ImageAdded(const std::string& url, std::int64_t) override
    {
        Fail("link extraction added an image", {{"url", url}});
    }

    void JobFinished() override { Fail("link extraction finished the job", {}); }
    void PlayDefaultAlert() override {}

private:
    zelmora::CrawlState& m_state;
    std::int64_t m_stopAt;
    std::int64_t m_last = 0;
};

// Mode and scope are derived from the length of the page URL, so lengths 0 to 5 cover all six
// pairs and the pattern then repeats. A length of 20 gives 20 / 3 = 6, which is even and means
// ByUrl, and 20 % 3 = 2 as the scope. The cast relies on 0 to 2 being values of LinkScope.
zelmora::CrawlJob MakeJob(std::string_view pageUrl)
{
    zelmora::CrawlJob job;
    job.Mode = (pageUrl.size() / 3) % 2 == 0 ? zelmora::JobMode::ByUrl : zelmora::JobMode::ByQuery;
    job.Scope = static_cast<zelmora::LinkScope>(pageUrl.size() % 3);
    job.StartUrls = {std::string(pageUrl)};
    job.IgnoreURLS = Masks;
    return job;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        joined += item + "\n";
    }
    return joined;
}

// Tests the finished list against rules that need no knowledge of how it was built, so it can also
// catch a mistake that both ways of admitting links share.
void CheckList(const zelmora::CrawlJob& job, std::string_view pageUrl,
               const std::vector<std::string>& urls, std::size_t stopAt)
{
    Require(urls.size() <= stopAt, "a URL was admitted after the stop", {{"page", pageUrl}});
    std::unordered_set<std::string> seen;
    for (const std::string& url : urls) {
        // insert() reports false for a string already present. The comparison is exact, so two
        // URLs that differ only in case are not duplicates here.
        Require(seen.insert(url).second, "the URL list holds a duplicate",
                {{"page", pageUrl}, {"url", url}});
        for (const std::string& mask : Masks) {
            Require(!zelmora::MatchesIgnoreMask(url, mask), "a URL matching an ignore mask",
                    {{"url", url}, {"mask", mask}});
        }
        // The ignore masks above bind in both modes, but the scope limits the host only in ByUrl
        // mode.
        if (job.Mode != zelmora::JobMode::ByUrl) {
            continue;
        }
        if (job.Scope == zelmora::LinkScope::DomainNameOnly) {
            Require(zelmora::DomainKey(url) == zelmora::DomainKey(pageUrl),
                    "a URL of another domain", {{"page", pageUrl}, {"url", url}});
        } else if (job.Scope == zelmora::LinkScope::SubdomainNameOnly) {
            // The scheme is removed on both sides, so http and https pages of one host count as
            // the same site. A port is part of the origin and still has to agree.
            Require(zelmora::StripScheme(zelmora::SiteOrigin(url)) ==
                        zelmora::StripScheme(zelmora::SiteOrigin(pageUrl)),
                    "a URL of another host", {{"page", pageUrl}, {"url", url}});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [pageUrl, text] = zelmora::fuzz::SplitFirstLine(data, size);

    // The literal reading is used twice: to check the scanner, and below as the links handed to
    // ListeyeEkle. As the scan has to agree first, a later difference between the two lists points
    // at admission and not at scanning.
    const std::vector<std::string> expected =
        zelmora::reference::LiteralPageLinks(std::string(text));
    std::vector<std::string> scanned;
    const std::atomic<bool> noStop{false};
    // The callback copies each link into a string of its own, so nothing depends on how long the
    // view stays valid.
    zelmora::ScanPageLinks(text, noStop,
                           [&scanned](std::string_view link) { scanned.emplace_back(link); });
    Require(scanned == expected, "ScanPageLinks differs from the literal scan",
            {{"page", text}, {"got", Joined(scanned)}, {"expected", Joined(expected)}});

    // Some inputs stop the job after a few admissions, as the image limit or STOP would.
    const std::size_t stopAt =
        pageUrl.size() % 5 == 4 ? text.size() % 7 + 1 : std::numeric_limits<std::size_t>::max();
    const zelmora::CrawlJob job = MakeJob(pageUrl);

    try {
        // Extraction must list exactly what admitting the scanned links one by one lists.
        zelmora::CrawlState extracted;
        CountingEvents extractedEvents(extracted, static_cast<std::int64_t>(stopAt));
        zelmora::TCollector extractor(job, extracted, extractedEvents);
        extractor.IgnoreURLS = job.IgnoreURLS;
        extractor.MemoSatir = std::string(pageUrl);
        extractor.ExtractPageLinks(text, pageUrl);

        // The second run gets its own state and events, because a shared list would make every
        // link a duplicate and the count would not start at 1 again. The collector is set up
        // exactly like the first, so that only the way links arrive differs.
        zelmora::CrawlState admitted;
        CountingEvents admittedEvents(admitted, static_cast<std::int64_t>(stopAt));
        zelmora::TCollector admitter(job, admitted, admittedEvents);
        admitter.IgnoreURLS = job.IgnoreURLS;
        admitter.MemoSatir = std::string(pageUrl);
        // Every link is offered in page order, duplicates included, and the loop does not look at
        // StopRequested; refusing is left to ListeyeEkle.
        for (const std::string& link : expected) {
            admitter.ListeyeEkle(link, pageUrl, false);
        }

        const std::vector<std::string> urls = extracted.Urls();
        Require(urls == admitted.Urls(), "ExtractPageLinks differs from ListeyeEkle of each link",
                {{"page url", pageUrl},
                 {"page", text},
                 {"extracted", Joined(urls)},
                 {"admitted", Joined(admitted.Urls())}});
        // Checking one list is enough, since the two have just been found equal, order included.
        CheckList(job, pageUrl, urls, stopAt);
    } catch (const zelmora::InvalidMaskError& error) {
        // The masks are valid: being told otherwise is a fault in the mask reader.
        Fail("a valid mask was rejected", {{"message", error.what()}});
    }
    return 0;
}
