/*
 * Runs one crawl job: it seeds a URL list, visits the entries in order while pages append more,
 * and downloads the images found on the way. Links pass Admission before they join the list;
 * images go through DownloadListed to Settle, which reports and records the outcome. m_state holds
 * both lists and the stop flag the loops watch. With several connections ParallelTransfers carries
 * the pages and images, otherwise RequestInTurn runs each request when its host may be asked.
 * CollectNow sets up the connection, the robots gate and the checks first, since the later steps
 * use them.
 */
#include "TCollector.h"

#include "BrowserHarvest.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "HostPacing.h"
#include "ImageChecks.h"
#include "ImageReferences.h"
#include "JobConnection.h"
#include "JobRecord.h"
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
constexpr const char* TooSmallBefore = "too small in an earlier job";
// How often a wait for a host's turn looks whether the user stopped the job.
constexpr std::chrono::milliseconds StopCheckInterval{100};

bool HasNonWebScheme(std::string_view link) noexcept
{
    constexpr std::array<std::string_view, 3> schemes = {"javascript:", "mailto:", "data:"};
    return std::any_of(schemes.begin(), schemes.end(),
                       [link](std::string_view scheme) { return link.starts_with(scheme); });
}

} // namespace

// The download settings are taken from m_job because job has already been moved from. Members are
// initialised in declaration order, so m_job has to stay declared before m_downloadSettings.
TCollector::TCollector(CrawlJob job, CrawlState& state, CrawlEvents& events,
                       BrowserHarvest* browser, JobMemory memory)
    : m_job(std::move(job)), m_downloadSettings(DownloadSettingsOf(m_job)), m_state(state),
      m_events(events), m_browser(browser), m_memory(memory)
{
    // The dot is stored with the extension, so "zip" matches a link ending in "a.zip" but not one
    // ending in "/unzip".
    for (const std::string& extension : SplitExtensionList(m_job.IgnoreUrlExtensions))
        m_ignoredSuffixes.push_back("." + extension);
}

TCollector::~TCollector() = default;

// The thread is detached and nobody can join it, so state, events, browser and whatever memory
// points to must stay alive for as long as the job runs. onTerminated is called on the job's
// thread while the worker still exists.
void TCollector::Start(CrawlJob job, CrawlState& state, CrawlEvents& events,
                       BrowserHarvest* browser, TerminationHandler onTerminated, JobMemory memory)
{
    auto worker = std::make_unique<TCollector>(std::move(job), state, events, browser, memory);
    // The thread owns the worker, so the worker goes when the thread's body has returned.
    std::thread([worker = std::move(worker), onTerminated = std::move(onTerminated)] {
        worker->Execute(onTerminated);
    }).detach();
}

// An exception that leaves a thread's body ends the whole process, so whatever CollectNow throws
// becomes text for onTerminated. No error text means that CollectNow returned.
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
        // A robots.txt request takes its host's turn like a page or an image. If the user stops
        // the job during that wait, no request is made and the gate gets a default FetchedFile.
        // The connection must exist before the gate is first asked.
        if (m_job.Connection.ObeyRobots)
            m_robots = std::make_unique<RobotsGate>([this](const std::string& url) {
                FetchedFile file;
                RequestInTurn(url, [&] {
                    file = FetchFile(url, m_job.UserAgent, RobotsRules::MaxBodyBytes,
                                     m_downloadSettings.Connection.get());
                });
                return file;
            });
        // The checks are put into m_downloadSettings before ParallelTransfers is given those
        // settings, so that parallel downloads are examined too.
        SetUpChecks();
        // Jobs that use the browser keep m_parallel empty. Elsewhere an empty m_parallel means
        // that transfers happen one at a time on this thread.
        if (m_job.Connections > 1 && !IsBrowserPath() && !RendersUrlPages())
            m_parallel = std::make_unique<ParallelTransfers>(
                m_job.Connections, m_downloadSettings, [this] { return UserAskedToStop(); },
                [this](std::int64_t ordinal, const std::string& url,
                       const ImageSettlement& settlement) { Settle(ordinal, url, settlement); });
        std::size_t firstPage = 0;
        if (m_memory.Resume != nullptr) {
            firstPage = RestoreLists(*m_memory.Resume);
            DownloadImagesUnderWay(*m_memory.Resume);
        }
        // A resumed job may have ended before all its start URLs were listed: those that were
        // come round again and are passed over.
        SeedUrlList();
        WalkUrlList(firstPage);
        // The walk can end with image transfers still running. They are settled before the last
        // look at the record, because settling them writes to it.
        SettleImages();
        ThrowIfNotRecorded();
    } catch (...) {
        // Transfers are settled and m_parallel is gone before JobFinished here as well as on the
        // normal path, so no image is reported after the job's end.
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
    for (const std::string& url : SeedUrls()) {
        // Admission compares a URL with MemoSatir, so each start URL first becomes its own scope.
        // Otherwise a second start URL on another domain would be refused as out of scope of the
        // first.
        OpenScopeOf(url);
        ListeyeEkle(url, "", true);
    }
}

std::vector<std::string> TCollector::SeedUrls() const
{
    if (m_job.Mode == JobMode::ByUrl)
        return m_job.StartUrls;
    std::optional<std::string> searchUrl = BuildSearchUrl(
        static_cast<int>(m_job.Engine), EncodeQuery(m_job.Query), m_job.CreativeCommons);
    // An engine index outside the list gives no seeds, so a new job has no page to visit.
    if (!searchUrl)
        return {};
    // Only the front part is exchanged; path and query stay those of the engine. This needs
    // SiteOrigin to return exactly as many characters as the origin takes up in the URL.
    if (!m_searchOrigin.empty())
        searchUrl->replace(0, SiteOrigin(*searchUrl).size(), m_searchOrigin);
    return {*searchUrl};
}

void TCollector::OpenScopeOf(const std::string& seed)
{
    if (m_job.Mode == JobMode::ByUrl)
        MemoSatir = seed;
}

// Asks Admission what would become of each start URL without adding any to the list. MemoSatir
// does change, as it does when the URLs are really listed.
std::vector<TCollector::Seed> TCollector::Seeds()
{
    std::vector<Seed> seeds;
    for (const std::string& url : SeedUrls()) {
        OpenScopeOf(url);
        std::string admitted;
        seeds.push_back({url, Admission(url, "", true, admitted)});
    }
    return seeds;
}

// Refills both lists in their recorded order and returns the index of the first page not done.
// With A done, B not done and C done, the start value 3 drops to 1, so the walk begins at B. When
// all are done it stays at the number of recorded URLs, where newly listed seeds would follow.
std::size_t TCollector::RestoreLists(const ResumePoint& point)
{
    std::size_t firstPage = point.Urls.size();
    for (const ResumePoint::ListedUrl& listed : point.Urls) {
        // AppendUrl returns the new length of the list, or 0 when it added nothing, so count - 1
        // is the index of this entry.
        const std::size_t count = m_state.AppendUrl(listed.Url);
        if (count == 0)
            continue;
        if (m_job.Connection.SendReferer && !listed.FoundOn.empty())
            m_linkedFrom.emplace(listed.Url, listed.FoundOn);
        if (!listed.Done)
            firstPage = std::min(firstPage, count - 1);
    }
    if (m_state.UrlCount() != 0)
        m_events.UrlsAdded(static_cast<std::int64_t>(m_state.UrlCount()));
    for (const ResumePoint::ListedImage& listed : point.Images) {
        const std::size_t count = m_state.AppendImage(listed.Url);
        if (count != 0)
            m_events.ImageAdded(listed.Url, static_cast<std::int64_t>(count));
        if (listed.Fate == ImageFate::Saved)
            m_events.ImageSaved(listed.Url, listed.File);
        else if (listed.Fate == ImageFate::Known)
            m_events.ImageKnown(listed.Url, listed.File);
    }
    // A job that had already reached its image limit visits no more pages. Its unsettled images
    // are still downloaded, because DownloadListed does not look at StopRequested.
    if (static_cast<std::int64_t>(m_state.ImageCount()) >= m_job.ImageLimit)
        m_state.StopRequested = true;
    return firstPage;
}

void TCollector::DownloadImagesUnderWay(const ResumePoint& point)
{
    for (std::size_t index = 0; index < point.Images.size(); ++index) {
        const ResumePoint::ListedImage& listed = point.Images[index];
        // Ordinals count from 1, so index 0 is image 1. They must be the numbers the images were
        // recorded under, since the record and FilesBeyondRecord are addressed by them.
        if (!listed.Settled)
            DownloadListed(static_cast<std::int64_t>(index) + 1, listed.Url, listed.Page);
    }
}

void TCollector::WalkUrlList(std::size_t firstPage)
{
    if ((IsBrowserPath() || RendersUrlPages()) && m_browser == nullptr)
        throw std::runtime_error("The browser engine is not available.");
    // The count is read afresh each time: what a page adds is visited after it, in order.
    for (std::size_t satirno = firstPage; satirno < m_state.UrlCount() && !m_state.StopRequested;
         ++satirno) {
        // This is a copy because the list grows while the page is processed.
        const std::string sourcelink = m_state.UrlAt(satirno);
        // Scope follows the page being visited: its links are compared with this URL and not with
        // the start URL that led here.
        MemoSatir = sourcelink;
        m_events.PageStarted(sourcelink, static_cast<std::int64_t>(satirno) + 1);
        const std::string failure = ProcessPage(sourcelink, satirno);
        // A page cut short by a stop is dealt with again when the job resumes.
        if (m_memory.Record != nullptr && !m_state.StopRequested)
            m_memory.Record->PageDone(static_cast<std::int64_t>(satirno) + 1, failure);
        ThrowIfNotRecorded();
    }
}

std::string TCollector::ProcessPage(const std::string& url, std::size_t satirno)
{
    if (IsBrowserPath())
        return RenderSearchPage(url);
    if (RendersUrlPages())
        return RenderCrawledPage(url);
    // The following pages are started before this one is waited for, so they load while its text
    // is fetched and searched.
    if (m_parallel)
        FetchAheadFrom(satirno + 1);
    const FetchedPage page = FetchPageText(url);
    if (m_parallel)
        m_parallel->ThrowIfAnImageFailed();
    // Images come before links. If they reach the image limit, StopRequested is set and the link
    // scan adds nothing more.
    ExtractImageReferences(page.Text, url);
    if (FollowsLinks())
        ExtractPageLinks(page.Text, url);
    return page.Failure;
}

std::string TCollector::RenderSearchPage(const std::string& url)
{
    if (!RobotsAllowPage(url))
        return RobotsDisallowed;
    std::string failure;
    // A false result means the user stopped the job during the wait. failure is then still empty
    // and the page is not reported as failed.
    if (RequestInTurn(url, [&] { failure = m_browser->DownloadImagesWithEdge(url); }))
        TellIfFailed(url, failure);
    return failure;
}

std::string TCollector::RenderCrawledPage(const std::string& url)
{
    if (!RobotsAllowPage(url))
        return RobotsDisallowed;
    RenderedPageOutcome page;
    if (!RequestInTurn(
            url, [&] { page = m_browser->HarvestRenderedPage(url, std::string(RefererOf(url))); }))
        return {};
    // Links are admitted even when the page reports a failure, so what it did deliver is still
    // followed.
    TellIfFailed(url, page.Failure);
    AdmitRenderedLinks(page.Links, url);
    return page.Failure;
}

// Unlike RobotsAllow, this also reports the refusal. Looking ahead uses the silent one, so a
// refused page is reported when its own turn comes and not earlier.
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

// Without a download folder or any check switched on, m_checks stays empty and downloads run with
// no PassesChecks from here.
void TCollector::SetUpChecks()
{
    const ImageCheckSettings settings = CheckSettingsOf(m_job);
    if (!m_job.DownloadToFolder || !settings.AnyOn())
        return;
    m_checks = std::make_unique<ImageChecks>(settings);
    m_downloadSettings.PassesChecks = [this](const std::string& path,
                                             std::optional<std::string_view> content) {
        return FateOf(m_checks->Examine(path, content));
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
    // With a depth of 4, next at 10 and 100 URLs listed, entries 10 to 41 are looked at, and the
    // loop ends sooner once 4 of them are being fetched.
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
    // Reaching the image limit also ends the walk, but images accepted by then are still wanted
    // and are waited for. Only a stop by the user drops them.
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

// Kept apart from StopRequested, which the job sets itself at the image limit. Waits and transfers
// look at this one, so the last accepted image can still be downloaded.
bool TCollector::UserAskedToStop() const noexcept
{
    return m_state.StopAskedByUser();
}

// An error while fetching ends only this page: it becomes page.Failure, and the empty text yields
// no images or links. Text and Failure are both empty when the job was stopped during the wait.
FetchedPage TCollector::FetchPageText(const std::string& url)
{
    FetchedPage page;
    if (!RobotsAllowPage(url)) {
        page.Failure = RobotsDisallowed;
        return page;
    }
    try {
        if (!m_parallel) {
            if (!RequestInTurn(url, [&] {
                    page = FetchPageReporting(url, m_downloadSettings.Connection.get(),
                                              RefererOf(url));
                }))
                return page;
        } else if (auto fetched = m_parallel->TakePage(url, RefererOf(url))) {
            page = std::move(*fetched);
        } else {
            // Stopped while waiting: the page was not fetched, nor did it fail.
            return page;
        }
    } catch (const std::exception& error) {
        // A page that cannot be fetched counts as empty.
        page.Failure = error.what();
    }
    TellIfFailed(url, page.Failure);
    return page;
}

bool TCollector::IsBrowserPath() const noexcept
{
    return m_job.Mode == JobMode::ByQuery && m_job.UseBrowser;
}

bool TCollector::RendersUrlPages() const noexcept
{
    return m_job.Mode == JobMode::ByUrl && m_job.UseBrowser;
}

// A query job without the browser follows links whatever Recursive says; a URL job follows them
// only when Recursive is set.
bool TCollector::FollowsLinks() const noexcept
{
    return !IsBrowserPath() && (m_job.Mode == JobMode::ByQuery || m_job.Recursive);
}

// Adds one link to the URL list if Admission lets it through, then notes its referring page,
// records it and announces it. fromJob marks a start URL, which the ignore masks do not apply to.
void TCollector::ListeyeEkle(std::string link, std::string_view base, bool fromJob)
{
    std::string url;
    if (Admission(std::move(link), base, fromJob, url) != Refusal::None)
        return;
    // The worker is the only writer during a job, so the URL is still new here.
    const std::size_t count = m_state.AppendUrl(url);
    // Start URLs have an empty base and so get no Referer. emplace keeps the first page noted for
    // a URL.
    if (m_job.Connection.SendReferer && !base.empty())
        m_linkedFrom.emplace(url, base);
    if (count == 0)
        return;
    if (m_memory.Record != nullptr)
        m_memory.Record->UrlListed(static_cast<std::int64_t>(count), url, base);
    m_events.UrlsAdded(static_cast<std::int64_t>(count));
}

// Changes no list; it returns the first reason that applies. url is written only once the link is
// resolved, so the first two refusals leave it untouched.
TCollector::Refusal TCollector::Admission(std::string link, std::string_view base, bool fromJob,
                                          std::string& url) const
{
    if (link.size() > 2 && link.starts_with("//"))
        link = ResolveLink(link, base);
    // The end of the link as written is compared, query included: with ".zip" ignored, "a.zip" is
    // refused and "a.zip?x=1" goes on to the next tests.
    if (HasIgnoredExtension(link))
        return Refusal::IgnoredExtension;
    if (HasNonWebScheme(link))
        return Refusal::NonWebScheme;
    url = ResolveLink(link, base);
    if (m_state.HasUrl(url))
        return Refusal::AlreadyListed;
    if (!fromJob && MatchesAnyIgnoreMask(url))
        return Refusal::IgnoreMask;
    if (m_state.StopRequested)
        return Refusal::Stopping;
    if (m_job.Mode == JobMode::ByUrl && !IsInScope(url))
        return Refusal::OutOfScope;
    return Refusal::None;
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
        // AcceptImage sets StopRequested when the image limit is reached, so it has to be looked
        // at again before each reference.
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
    // A URL already in the list gives 0, so an image found on several pages is accepted once.
    // Otherwise the new length serves as the image's ordinal.
    const std::size_t count = m_state.AppendImage(url);
    if (count == 0)
        return;
    const auto ordinal = static_cast<std::int64_t>(count);
    // The image is recorded before its download starts. If the job ends in between, it is listed
    // but not settled, and DownloadImagesUnderWay takes it up on resuming.
    if (m_memory.Record != nullptr)
        m_memory.Record->ImageListed(ordinal, url, pageUrl);
    m_events.ImageAdded(url, ordinal);
    // With a limit of 100, image 100 sets the stop and is still downloaded below; no image 101 is
    // accepted.
    if (ordinal >= m_job.ImageLimit) {
        m_state.StopRequested = true;
    }
    DownloadListed(ordinal, url, pageUrl);
}

// Tries the answers that need no image request first: a file taken before resuming, no download
// folder, a robots refusal, a fate known from an earlier job. Only what is left is downloaded.
void TCollector::DownloadListed(std::int64_t ordinal, const std::string& url,
                                std::string_view pageUrl)
{
    ThrowIfNotRecorded();
    if (const std::string* taken = FileTakenBeforeResuming(ordinal))
        return Settle(ordinal, url, {ImageFate::Saved, *taken, {}});
    if (!m_job.DownloadToFolder)
        return Settle(ordinal, url, {});
    if (!RobotsAllow(url))
        return Settle(ordinal, url, {ImageFate::NotDownloaded, {}, RobotsDisallowed});
    if (const auto known = KnownFateOf(url))
        return Settle(ordinal, url, *known);
    std::string saveMarker =
        m_memory.Record != nullptr ? m_memory.Record->SaveMarker(ordinal) : std::string();
    // Settle is not called here for a parallel download; ParallelTransfers does so later through
    // the callback CollectNow gave it.
    if (m_parallel) {
        m_parallel->DownloadImage(url, pageUrl, ordinal, std::move(saveMarker));
        return;
    }
    ImageSettlement settlement;
    // A job stopped while it waited for the host's turn leaves the image unsettled.
    if (RequestInTurn(url, [&] {
            settlement = DownloadImageReporting(url, m_downloadSettings, pageUrl, saveMarker);
        }))
        Settle(ordinal, url, settlement);
}

// Every outcome goes to the record, if there is one, but only Saved and Known are told to m_events
// from here.
void TCollector::Settle(std::int64_t ordinal, const std::string& url,
                        const ImageSettlement& settlement)
{
    if (settlement.Fate == ImageFate::Saved)
        TellSaved(url, settlement.File);
    else if (settlement.Fate == ImageFate::Known)
        m_events.ImageKnown(url, settlement.File);
    if (m_memory.Record != nullptr)
        m_memory.Record->ImageSettled(ordinal, settlement);
}

// The pointer leads into *m_memory.Resume and is valid only while that data is unchanged.
const std::string* TCollector::FileTakenBeforeResuming(std::int64_t ordinal) const
{
    if (m_memory.Resume == nullptr)
        return nullptr;
    const auto taken = m_memory.Resume->FilesBeyondRecord.find(ordinal);
    return taken == m_memory.Resume->FilesBeyondRecord.end() ? nullptr : &taken->second;
}

std::optional<ImageSettlement> TCollector::KnownFateOf(const std::string& url) const
{
    if (m_memory.Known == nullptr)
        return std::nullopt;
    const auto found = m_memory.Known->find(url);
    if (found == m_memory.Known->end())
        return std::nullopt;
    const KnownImage& known = found->second;
    // An entry without a file stands for an image that was too small. With 3000 bytes noted, a
    // minimum of 5000 settles it as TooSmall without a request, while a minimum of 2000 lets it be
    // downloaded.
    if (known.File.empty()) {
        if (known.Bytes >= m_job.MinimumFileSize)
            return std::nullopt;
        ImageSettlement tooSmall{ImageFate::TooSmall, {}, TooSmallBefore};
        tooSmall.Bytes = known.Bytes;
        return tooSmall;
    }
    // A file whose size no longer equals the noted one does not count as known, and the image is
    // downloaded again.
    if (FileSizeOf(known.File) != known.Bytes)
        return std::nullopt;
    ImageSettlement stillThere{ImageFate::Known, known.File, {}};
    stillThere.Bytes = known.Bytes;
    return stillThere;
}

// A failed record ends the job with an error instead of letting it go on with work that could not
// be resumed. It is asked before each image download, after each page and at the end.
void TCollector::ThrowIfNotRecorded() const
{
    if (m_memory.Record != nullptr)
        m_memory.Record->ThrowIfFailed();
}

bool TCollector::HasIgnoredExtension(std::string_view link) const
{
    return std::any_of(m_ignoredSuffixes.begin(), m_ignoredSuffixes.end(),
                       [link](const std::string& suffix) { return link.ends_with(suffix); });
}

// Each mask is parsed at its first use and then kept in m_readMasks under its text. The cache has
// no lock, so this belongs on the worker's thread.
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
    // Allows has to come first: it reads the site's robots.txt, and until then CrawlDelayOf has
    // nothing to give. The delay is passed on even if this URL is refused, as it holds for the
    // host.
    const bool allowed = m_robots->Allows(url);
    if (const auto delay = m_robots->CrawlDelayOf(url))
        m_downloadSettings.Connection->Pacing()->RaiseWait(HostPacing::HostOf(url), *delay);
    return allowed;
}

// Runs request once the host may be asked, or at once when there is no pacing. False means the
// user stopped the job first and request was not run; exceptions from request pass through.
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
        // The sleep is cut into short pieces: with the host ready in 5 seconds, the thread wakes
        // after 100 ms, tries again and sees a stop. When ReadyAt gives no time, it also tries
        // again after 100 ms.
        const auto until =
            ready ? std::min(*ready, now + StopCheckInterval) : now + StopCheckInterval;
        std::this_thread::sleep_until(until);
    }
    // Each successful TryStart needs its Ended, also when request throws; otherwise pacing would
    // not learn that the request is over.
    try {
        request();
    } catch (...) {
        pacing->Ended(host, HostPacing::Clock::now());
        throw;
    }
    pacing->Ended(host, HostPacing::Clock::now());
    return true;
}

// The view points into m_linkedFrom, so it must not outlive the entry. It is empty for start URLs
// and when no Referer is to be sent.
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
        // Without the scheme, http and https addresses of one host belong together, while "img"
        // and "www" hosts of one domain stay apart.
        return StripScheme(SiteOrigin(url)) == StripScheme(SiteOrigin(MemoSatir));
    case LinkScope::AllDomainNames:
        break;
    }
    return true;
}

} // namespace zelmora
