#include "TCollector.h"

#include "BrowserHarvest.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "HostPacing.h"
#include "ImageChecks.h"
#include "ImageReferences.h"
#include "JobConnection.h"
#include "JobSettings.h"
#include "PageLinkScanner.h"
#include "ParallelTransfers.h"
#include "RobotsGate.h"
#include "SearchUrl.h"
#include "StagedImageFile.h"
#include "Text.h"
#include "UrlRules.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zelmora {
namespace {

// How many URL list entries per page of the fetch-ahead depth are looked at for pages to fetch.
constexpr std::size_t MaxAheadScanPerPage = 8;
constexpr const char* RobotsDisallowed = "robots.txt disallows it";
// How often a wait for a host's turn looks whether the user stopped the job.
constexpr std::chrono::milliseconds StopCheckInterval{100};

bool HasNonWebScheme(std::string_view link) noexcept
{
    constexpr std::array<std::string_view, 3> schemes = {"javascript:", "mailto:", "data:"};
    return std::any_of(schemes.begin(), schemes.end(),
                       [link](std::string_view scheme) { return link.starts_with(scheme); });
}

} // namespace

TCollector::TCollector(CrawlJob job, CrawlState& state, CrawlEvents& events,
                       BrowserHarvest* browser)
    : m_job(std::move(job)), m_downloadSettings(DownloadSettingsOf(m_job)), m_state(state),
      m_events(events), m_browser(browser)
{
    for (const std::string& extension : SplitExtensionList(m_job.IgnoreUrlExtensions))
        m_ignoredSuffixes.push_back("." + extension);
}

TCollector::~TCollector() = default;

void TCollector::Start(CrawlJob job, CrawlState& state, CrawlEvents& events,
                       BrowserHarvest* browser, TerminationHandler onTerminated)
{
    auto worker = std::make_unique<TCollector>(std::move(job), state, events, browser);
    // The thread owns the worker, so the worker goes when the thread's body has returned.
    std::thread([worker = std::move(worker), onTerminated = std::move(onTerminated)] {
        worker->Execute(onTerminated);
    }).detach();
}

void TCollector::Execute(const TerminationHandler& onTerminated)
{
    std::optional<std::string> error;
    try {
        CollectNow();
    } catch (const std::exception& escaped) {
        error = escaped.what();
    } catch (...) {
        error = "Unknown error";
    }
    if (onTerminated)
        onTerminated(error);
}

void TCollector::CollectNow()
{
    try {
        IgnoreURLS = m_job.IgnoreURLS;
        // What a job that was killed or crashed left behind in the folder.
        if (m_job.DownloadToFolder)
            StagedImageFile::RemoveLeftOvers(m_job.DownloadFolder);
        // A cookies file that cannot be used ends the job before any request.
        m_downloadSettings.Connection = ConnectionOf(m_job, [this] { return UserAskedToStop(); });
        if (m_job.Connection.ObeyRobots)
            m_robots = std::make_unique<RobotsGate>([this](const std::string& url) {
                FetchedFile file;
                RequestInTurn(url, [&] {
                    file = FetchFile(url, m_job.UserAgent, RobotsRules::MaxBodyBytes,
                                     m_downloadSettings.Connection.get());
                });
                return file;
            });
        SetUpChecks();
        if (m_job.Connections > 1 && !IsBrowserPath() && !RendersUrlPages())
            m_parallel = std::make_unique<ParallelTransfers>(
                m_job.Connections, m_downloadSettings, [this] { return UserAskedToStop(); },
                [this](const std::string& url, const std::string& file) { TellSaved(url, file); });
        SeedUrlList();
        WalkUrlList();
        SettleImages();
    } catch (...) {
        SettleImagesAfterError();
        m_events.JobFinished();
        throw;
    }
    m_parallel.reset();
    m_events.JobFinished();
    m_events.PlayDefaultAlert();
}

void TCollector::SeedUrlList()
{
    if (m_job.Mode == JobMode::ByUrl) {
        for (const std::string& url : m_job.StartUrls) {
            MemoSatir = url;
            ListeyeEkle(url, "", true);
        }
        return;
    }
    std::optional<std::string> searchUrl = BuildSearchUrl(
        static_cast<int>(m_job.Engine), EncodeQuery(m_job.Query), m_job.CreativeCommons);
    if (searchUrl && !m_searchOrigin.empty())
        searchUrl->replace(0, SiteOrigin(*searchUrl).size(), m_searchOrigin);
    if (searchUrl)
        ListeyeEkle(*searchUrl, "", true);
}

void TCollector::WalkUrlList()
{
    const bool browserPath = IsBrowserPath();
    const bool rendersPages = RendersUrlPages();
    const bool followLinks = FollowsLinks();
    if ((browserPath || rendersPages) && m_browser == nullptr)
        throw std::runtime_error("The browser engine is not available.");
    // The count is read afresh each time: what a page adds is visited after it, in order.
    for (std::size_t satirno = 0; satirno < m_state.UrlCount() && !m_state.StopRequested;
         ++satirno) {
        const std::string sourcelink = m_state.UrlAt(satirno);
        MemoSatir = sourcelink;
        m_events.PageStarted(sourcelink, static_cast<std::int64_t>(satirno) + 1);
        if (browserPath) {
            RenderSearchPage(sourcelink);
            continue;
        }
        if (rendersPages) {
            RenderCrawledPage(sourcelink);
            continue;
        }
        if (m_parallel)
            FetchAheadFrom(satirno + 1);
        const std::string text = FetchPageText(sourcelink);
        if (m_parallel)
            m_parallel->ThrowIfAnImageFailed();
        ExtractImageReferences(text, sourcelink);
        if (followLinks)
            ExtractPageLinks(text, sourcelink);
    }
}

void TCollector::RenderSearchPage(const std::string& url)
{
    if (!RobotsAllowPage(url))
        return;
    std::string failure;
    if (RequestInTurn(url, [&] { failure = m_browser->DownloadImagesWithEdge(url); }))
        TellIfFailed(url, failure);
}

void TCollector::RenderCrawledPage(const std::string& url)
{
    if (!RobotsAllowPage(url))
        return;
    RenderedPageOutcome page;
    if (!RequestInTurn(
            url, [&] { page = m_browser->HarvestRenderedPage(url, std::string(RefererOf(url))); }))
        return;
    TellIfFailed(url, page.Failure);
    AdmitRenderedLinks(page.Links, url);
}

bool TCollector::RobotsAllowPage(const std::string& url)
{
    if (RobotsAllow(url))
        return true;
    m_events.PageFailed(url, RobotsDisallowed);
    return false;
}

void TCollector::TellIfFailed(const std::string& url, const std::string& failure)
{
    if (!failure.empty())
        m_events.PageFailed(url, failure);
}

void TCollector::AdmitRenderedLinks(const std::vector<std::string>& links, std::string_view pageUrl)
{
    if (!m_job.Recursive)
        return;
    for (const std::string& link : links) {
        if (m_state.StopRequested)
            return;
        ListeyeEkle(link, pageUrl, false);
    }
}

void TCollector::SetUpChecks()
{
    const ImageCheckSettings settings = CheckSettingsOf(m_job);
    if (!m_job.DownloadToFolder || !settings.AnyOn())
        return;
    m_checks = std::make_unique<ImageChecks>(settings);
    m_downloadSettings.PassesChecks = [this](const std::string& path,
                                             std::optional<std::string_view> content) {
        return m_checks->Passes(path, content);
    };
}

void TCollector::TellSaved(const std::string& url, const std::string& file)
{
    if (m_checks)
        m_checks->Remember(file);
    m_events.ImageSaved(url, file);
}

void TCollector::FetchAheadFrom(std::size_t next)
{
    // Entries that need no fetch of their own (a page under another #fragment) are passed over,
    // within a bound, so they do not take the places of pages that do.
    const std::size_t depth = m_parallel->AheadDepth();
    const std::size_t end = std::min(m_state.UrlCount(), next + MaxAheadScanPerPage * depth);
    std::size_t ahead = 0;
    for (std::size_t index = next; index < end && ahead < depth; ++index) {
        const std::string url = m_state.UrlAt(index);
        if (!RobotsAllow(url))
            continue;
        switch (m_parallel->FetchAhead(url, RefererOf(url))) {
        case ParallelTransfers::Ahead::Fetching:
            ++ahead;
            break;
        case ParallelTransfers::Ahead::NotNeeded:
            break;
        case ParallelTransfers::Ahead::NoRoom:
            return;
        }
    }
}

void TCollector::SettleImages()
{
    if (!m_parallel)
        return;
    if (UserAskedToStop())
        m_parallel->CancelAll();
    else
        m_parallel->FinishImages();
}

void TCollector::SettleImagesAfterError() noexcept
{
    // One transfer at a time would have saved every image accepted before the error.
    try {
        SettleImages();
    } catch (...) {
        // The error that ended the job is the one to report.
    }
    // No temporary file outlives the job.
    m_parallel.reset();
}

bool TCollector::UserAskedToStop() const noexcept
{
    return m_state.StopAskedByUser();
}

std::string TCollector::FetchPageText(const std::string& url)
{
    if (!RobotsAllowPage(url))
        return {};
    FetchedPage page;
    try {
        if (!m_parallel) {
            if (!RequestInTurn(url, [&] {
                    page = FetchPageReporting(url, m_downloadSettings.Connection.get(),
                                              RefererOf(url));
                }))
                return {};
        } else if (auto fetched = m_parallel->TakePage(url, RefererOf(url))) {
            page = std::move(*fetched);
        } else {
            // Stopped while waiting: the page was not fetched, nor did it fail.
            return {};
        }
    } catch (const std::exception& error) {
        // A page that cannot be fetched counts as empty.
        page.Failure = error.what();
    }
    if (!page.Failure.empty())
        m_events.PageFailed(url, page.Failure);
    return std::move(page.Text);
}

bool TCollector::IsBrowserPath() const noexcept
{
    return m_job.Mode == JobMode::ByQuery && m_job.UseBrowser;
}

bool TCollector::RendersUrlPages() const noexcept
{
    return m_job.Mode == JobMode::ByUrl && m_job.UseBrowser;
}

bool TCollector::FollowsLinks() const noexcept
{
    return !IsBrowserPath() && (m_job.Mode == JobMode::ByQuery || m_job.Recursive);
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
    if (m_job.Connection.SendReferer && !base.empty())
        m_linkedFrom.emplace(url, base);
    if (count != 0)
        m_events.UrlsAdded(static_cast<std::int64_t>(count));
}

void TCollector::ExtractPageLinks(std::string_view text, std::string_view pageUrl)
{
    ScanPageLinks(text, m_state.StopRequested, [this, pageUrl](std::string_view link) {
        ListeyeEkle(std::string(link), pageUrl, false);
    });
}

void TCollector::ExtractImageReferences(std::string_view text, std::string_view pageUrl)
{
    if (text.empty())
        return;
    for (const std::string& url :
         FindImageReferences(text, pageUrl, m_job.ImageExtensions, m_state.StopRequested)) {
        if (m_state.StopRequested)
            return;
        if (!MatchesAnyIgnoreMask(url))
            AcceptImage(url, pageUrl);
    }
}

void TCollector::AcceptImage(const std::string& url, std::string_view pageUrl)
{
    if (!StartsWithIgnoringCase(url, "http"))
        return;
    // One transfer at a time would have ended the job at the image that could not be saved.
    if (m_parallel)
        m_parallel->ThrowIfAnImageFailed();
    const std::size_t count = m_state.AppendImage(url);
    if (count == 0)
        return;
    m_events.ImageAdded(url, static_cast<std::int64_t>(count));
    if (static_cast<std::int64_t>(count) >= m_job.ImageLimit) {
        m_state.StopRequested = true;
    }
    if (!m_job.DownloadToFolder || !RobotsAllow(url))
        return;
    if (m_parallel) {
        m_parallel->DownloadImage(url, pageUrl);
        return;
    }
    std::string file;
    RequestInTurn(url, [&] { file = DownloadImage(url, m_downloadSettings, pageUrl); });
    if (!file.empty())
        TellSaved(url, file);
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

bool TCollector::RobotsAllow(const std::string& url)
{
    if (!m_robots)
        return true;
    const bool allowed = m_robots->Allows(url);
    if (const auto delay = m_robots->CrawlDelayOf(url))
        m_downloadSettings.Connection->Pacing()->RaiseWait(HostPacing::HostOf(url), *delay);
    return allowed;
}

bool TCollector::RequestInTurn(const std::string& url, const std::function<void()>& request)
{
    HostPacing* pacing =
        m_downloadSettings.Connection ? m_downloadSettings.Connection->Pacing() : nullptr;
    if (pacing == nullptr) {
        request();
        return true;
    }
    const std::string host = HostPacing::HostOf(url);
    for (;;) {
        const auto now = HostPacing::Clock::now();
        if (pacing->TryStart(host, now))
            break;
        const auto ready = pacing->ReadyAt(host, now);
        if (UserAskedToStop())
            return false;
        const auto until =
            ready ? std::min(*ready, now + StopCheckInterval) : now + StopCheckInterval;
        std::this_thread::sleep_until(until);
    }
    try {
        request();
    } catch (...) {
        pacing->Ended(host, HostPacing::Clock::now());
        throw;
    }
    pacing->Ended(host, HostPacing::Clock::now());
    return true;
}

std::string_view TCollector::RefererOf(const std::string& url) const
{
    const auto found = m_linkedFrom.find(url);
    return found == m_linkedFrom.end() ? std::string_view{} : std::string_view(found->second);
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
