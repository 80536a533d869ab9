#pragma once

#include "CrawlJob.h"
#include "HttpFetcher.h"
#include "IgnoreMask.h"
#include "JobMemory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelmora {

class BrowserHarvest;
class ImageChecks;
class CrawlEvents;
class CrawlState;
class ParallelTransfers;
class RobotsGate;

// The worker of one job. It reads its own copy of the job, fills the shared CrawlState and
// reports through CrawlEvents.
class TCollector
{
public:
    // Called on the worker's thread when the job is over, after JobFinished; carries the message
    // of an error that ended the job, nothing after a normal end or a stop.
    using TerminationHandler = std::function<void(const std::optional<std::string>& error)>;

    // browser is the front end's browser path for jobs that ask for it; may be null when the
    // front end has none. memory is what the folder's journal gives the job; what it points to
    // must outlive the worker.
    TCollector(CrawlJob job, CrawlState& state, CrawlEvents& events,
               BrowserHarvest* browser = nullptr, JobMemory memory = {});
    ~TCollector();
    TCollector(const TCollector&) = delete;
    TCollector& operator=(const TCollector&) = delete;

    // Runs the job on a thread of its own that starts at once. The worker frees itself once the
    // job is over and onTerminated has run. state, events and browser must outlive it.
    static void Start(CrawlJob job, CrawlState& state, CrawlEvents& events, BrowserHarvest* browser,
                      TerminationHandler onTerminated, JobMemory memory = {});

    // The whole job on the calling thread: seeds the URL list, walks it breadth-first and sends
    // JobFinished exactly once, also when an error ends the job (the error is rethrown then);
    // after a normal end, the default alert. A job resumed takes its lists from where it stood,
    // asks again for the images that were under way and goes on from its first page not done.
    void CollectNow();

    // The job's ignore masks.
    std::vector<std::string> IgnoreURLS;
    // URL of the page whose links are being admitted; the reference of the scope rules.
    std::string MemoSatir;

    // The rule of admission that keeps a URL off the URL list; None when every rule lets it pass.
    enum class Refusal
    {
        None,
        IgnoredExtension,
        NonWebScheme,
        AlreadyListed,
        IgnoreMask,
        Stopping,
        OutOfScope
    };

    // A URL the job starts from, and the rule that would keep it off the URL list.
    struct Seed
    {
        std::string Url;
        Refusal Refused = Refusal::None;
    };

    // Admission of one link found on base (empty for seeds): appends it to the URL list and
    // reports UrlsAdded when every rule lets it pass. fromJob marks the job's own start and
    // search URLs, which the ignore masks do not apply to. Throws InvalidMaskError.
    void ListeyeEkle(std::string link, std::string_view base, bool fromJob);

    // The start URLs of a URL job, or the search URL of a query job, in the order seeding offers
    // them, each with what admission would make of it now. Throws InvalidMaskError.
    std::vector<Seed> Seeds();

    // Offers every link of the page to ListeyeEkle.
    void ExtractPageLinks(std::string_view text, std::string_view pageUrl);

    // Accepts every image reference of the page that no ignore mask matches.
    // Throws InvalidMaskError and the errors of DownloadImage.
    void ExtractImageReferences(std::string_view text, std::string_view pageUrl);

    // Lists a new http(s) image URL, reports it, applies the image limit and downloads it when
    // the job saves images. pageUrl is the page it was found on.
    void AcceptImage(const std::string& url, std::string_view pageUrl = {});

    const CrawlJob& Job() const noexcept { return m_job; }

    // For tests, whose servers cannot answer for the engines' fixed hosts: the search URL of a
    // query job goes to origin ("http://127.0.0.1:port") instead, with the same path and query.
    void SetSearchOriginForTests(std::string origin) { m_searchOrigin = std::move(origin); }

private:
    void Execute(const TerminationHandler& onTerminated);
    void SeedUrlList();
    // The URLs seeding offers to admission.
    std::vector<std::string> SeedUrls() const;
    // A seed of a URL job opens its own scope.
    void OpenScopeOf(const std::string& seed);
    // The one place admission's rules are applied; url is link resolved, once the rules get
    // that far.
    Refusal Admission(std::string link, std::string_view base, bool fromJob,
                      std::string& url) const;
    // The lists as the resumed job left them; gives the first page to deal with.
    std::size_t RestoreLists(const ResumePoint& point);
    // The images that were under way when the resumed job ended, asked for again in order.
    void DownloadImagesUnderWay(const ResumePoint& point);
    // After an image is listed: its download, unless the job saves none, robots.txt disallows it
    // or the folder holds it from an earlier job.
    void DownloadListed(std::int64_t ordinal, const std::string& url, std::string_view pageUrl);
    // What became of a listed image: told to the record and, for a file kept, the front end.
    void Settle(std::int64_t ordinal, const std::string& url, const ImageSettlement& settlement);
    // The file the image of this ordinal took before the job was resumed, when the record of it
    // was lost; null when there is none.
    const std::string* FileTakenBeforeResuming(std::int64_t ordinal) const;
    // What an earlier job made of url, when the job need not ask for it again: its file, still
    // there as it was, or a size below the job's minimum.
    std::optional<ImageSettlement> KnownFateOf(const std::string& url) const;
    void ThrowIfNotRecorded() const;
    void WalkUrlList(std::size_t firstPage);
    // With several connections: starts the pages after the current one.
    void FetchAheadFrom(std::size_t next);
    // With several connections: waits for the images still downloading, or cancels them after a
    // stop asked by the user.
    void SettleImages();
    void SettleImagesAfterError() noexcept;
    // The checks the job's saved files go through, when it asks for any.
    void SetUpChecks();
    // A file kept for good: remembered for the duplicate check and told to the front end.
    void TellSaved(const std::string& url, const std::string& file);
    bool UserAskedToStop() const noexcept;
    // Deals with one page of the URL list; gives why it could not be fetched, "" when it was.
    std::string ProcessPage(const std::string& url, std::size_t satirno);
    // The page's text; a page that could not be fetched is reported and gives what arrived, with
    // the reason.
    FetchedPage FetchPageText(const std::string& url);
    // The search page of a query job, rendered as a fetched page is fetched: when robots.txt
    // allows it, in its host's turn. Gives why it failed.
    std::string RenderSearchPage(const std::string& url);
    // A page of a URL job, likewise; its links go through admission.
    std::string RenderCrawledPage(const std::string& url);
    // A page that robots.txt disallows is told as failed.
    bool RobotsAllowPage(const std::string& url);
    // A page the browser could not render is told as failed.
    void TellIfFailed(const std::string& url, const std::string& failure);
    // A URL job's links found by the browser go through admission when the job is recursive.
    void AdmitRenderedLinks(const std::vector<std::string>& links, std::string_view pageUrl);
    // The search page of a query job is rendered instead of fetched.
    bool IsBrowserPath() const noexcept;
    // Every page of a URL job is rendered instead of fetched.
    bool RendersUrlPages() const noexcept;
    bool FollowsLinks() const noexcept;
    bool HasIgnoredExtension(std::string_view link) const;
    bool MatchesAnyIgnoreMask(std::string_view url) const;
    bool IsInScope(std::string_view url) const;
    // False when the job obeys robots.txt and the URL's site disallows it.
    bool RobotsAllow(const std::string& url);
    // One request made on this thread, after its host's turn has come when the job paces its
    // requests. False, without a request, when the user stopped the job while it waited.
    bool RequestInTurn(const std::string& url, const std::function<void()>& request);
    // The page that linked the URL, when the job sends referrers; "" for a start URL.
    std::string_view RefererOf(const std::string& url) const;

    CrawlJob m_job;
    std::vector<std::string> m_ignoredSuffixes;
    // Each mask is read on its first use and kept for the rest of the job.
    mutable std::unordered_map<std::string, IgnoreMask> m_readMasks;
    ImageDownloadSettings m_downloadSettings;
    CrawlState& m_state;
    CrawlEvents& m_events;
    BrowserHarvest* m_browser;
    std::string m_searchOrigin;
    // Null when the job checks nothing beyond the size rule.
    std::unique_ptr<ImageChecks> m_checks;
    // Null when the job runs one transfer at a time.
    std::unique_ptr<ParallelTransfers> m_parallel;
    // Null unless the job obeys robots.txt.
    std::unique_ptr<RobotsGate> m_robots;
    // The page each listed URL was first found on; kept only when the job sends referrers.
    std::unordered_map<std::string, std::string> m_linkedFrom;
    JobMemory m_memory;
};

} // namespace zelmora
