#include "ParallelTransfers.h"

#include "JobConnection.h"
#include "PageBody.h"
#include "StagedImageFile.h"

#include <algorithm>
#include <chrono>

namespace zelmora {
namespace {

// How often a wait looks whether the user asked to stop.
constexpr std::chrono::milliseconds StopCheckInterval{50};

// The resource a page URL names for fetching: without its #fragment where that fragment cannot
// change what the page's relative links resolve to. A "/" in the fragment, or a fragment right
// after the host, moves the base those links are resolved against.
std::string FetchedResource(std::string_view url)
{
    const auto hash = url.find('#');
    if (hash == std::string_view::npos)
        return std::string(url);
    const auto authority = url.find("://");
    if (authority == std::string_view::npos || authority > hash)
        return std::string(url);
    const auto path = url.find('/', authority + 3);
    if (path == std::string_view::npos || path > hash ||
        url.find('/', hash) != std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, hash));
}

} // namespace

struct ParallelTransfers::PendingPage
{
    PageBody Body;
    TransferOutcome Outcome;
    bool Done = false;
    // Asked for: its bytes no longer count against the budget of pages fetched ahead.
    bool Taken = false;
    // Ended early to stay within the budget.
    bool Dropped = false;
    std::size_t BytesAhead = 0;
    // The pool's number of its transfer.
    std::uint64_t Transfer = 0;
    // The URL it was first asked for under.
    std::string FirstUrl;
};

struct ParallelTransfers::PendingImage
{
    PendingImage(std::string url, std::string wanted, HeldContent content, std::int64_t ordinal,
                 std::string saveMarker)
        : Url(std::move(url)), File(std::move(wanted), std::move(content)), Ordinal(ordinal),
          SaveMarker(std::move(saveMarker))
    {}

    std::string Url;
    StagedImageFile File;
    std::int64_t Ordinal;
    std::string SaveMarker;
    bool Done = false;
    // Why it did not arrive whole with status 200; empty when it did.
    std::string Failure;
};

ParallelTransfers::ParallelTransfers(int connections, ImageDownloadSettings settings,
                                     StopQuestion stopAsked, SettledHandler onSettled,
                                     std::size_t aheadBudget)
    : m_settings(std::move(settings)), m_stopAsked(std::move(stopAsked)),
      m_onSettled(std::move(onSettled)),
      m_aheadDepth(static_cast<std::size_t>(std::max(1, connections))),
      // Each unsettled image holds a file open; enough to keep every connection busy.
      m_maxUnsettledImages(std::max<std::size_t>(64, 8 * m_aheadDepth)), m_aheadBudget(aheadBudget),
      m_pool(connections, m_settings.Connection ? m_settings.Connection->Pacing() : nullptr)
{}

ParallelTransfers::~ParallelTransfers()
{
    CancelAll();
}

ParallelTransfers::Ahead ParallelTransfers::FetchAhead(const std::string& url,
                                                       std::string_view referer)
{
    const std::string resource = FetchedResource(url);
    {
        const std::lock_guard lock(m_mutex);
        if (const auto pending = m_pages.find(resource); pending != m_pages.end())
            return pending->second->FirstUrl == url ? Ahead::Fetching : Ahead::NotNeeded;
        if (m_pagesTaken.contains(resource))
            return Ahead::NotNeeded;
        if (m_aheadBytes >= m_aheadBudget)
            return Ahead::NoRoom;
    }
    try {
        SubmitPage(url, resource, false, referer);
    } catch (const TransferError&) {
        // The page is asked for again when its turn comes, and fails there if it must.
    }
    return Ahead::Fetching;
}

std::shared_ptr<ParallelTransfers::PendingPage>
ParallelTransfers::SubmitPage(const std::string& url, const std::string& resource, bool urgent,
                              std::string_view referer)
{
    auto page = std::make_shared<PendingPage>();
    page->FirstUrl = url;
    auto transfer = std::make_unique<CurlTransfer>(
        PageUserAgent, PageIdleLimit,
        [this, page](std::string_view piece) { return TakePagePiece(*page, piece); },
        m_settings.Connection.get(), referer);
    transfer->AllowRetries([this, page] { return RestartPage(*page); });
    {
        const std::lock_guard lock(m_mutex);
        page->Taken = urgent;
        m_pages[resource] = page;
    }
    const std::uint64_t number = m_pool.Submit(
        TransferPool::Lane::Pages, std::move(transfer), resource,
        [this, page](const TransferOutcome& outcome) {
            const std::lock_guard lock(m_mutex);
            page->Outcome = outcome;
            page->Done = true;
            m_changed.notify_all();
        },
        urgent);
    const std::lock_guard lock(m_mutex);
    page->Transfer = number;
    return page;
}

std::optional<FetchedPage> ParallelTransfers::TakePage(const std::string& url,
                                                       std::string_view referer)
{
    const std::string resource = FetchedResource(url);
    std::shared_ptr<PendingPage> page;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto taken = m_pagesTaken.find(resource); taken != m_pagesTaken.end()) {
            FetchedPage again;
            again.Failure = taken->second;
            return again;
        }
        if (const auto ahead = m_pages.find(resource);
            ahead != m_pages.end() && !MarkTaken(*ahead->second))
            page = ahead->second;
    }
    if (!page)
        page = SubmitPage(url, resource, true, referer);
    else
        // The crawl waits for this one: it goes before the pages fetched ahead of it.
        m_pool.Hurry(TransferPool::Lane::Pages, TransferNumberOf(*page));
    {
        std::unique_lock lock(m_mutex);
        if (!WaitFor(
                lock, [&page] { return page->Done; }, false))
            return std::nullopt;
        m_pages.erase(resource);
    }
    try {
        FetchedPage fetched = page->Body.ToPage(page->Outcome);
        RememberTaken(resource, fetched.Failure);
        return fetched;
    } catch (const TransferError& error) {
        RememberTaken(resource, error.what());
        throw;
    }
}

void ParallelTransfers::RememberTaken(const std::string& resource, const std::string& failure)
{
    const std::lock_guard lock(m_mutex);
    m_pagesTaken.emplace(resource, failure);
}

bool ParallelTransfers::TakePagePiece(PendingPage& page, std::string_view piece)
{
    bool overBudget = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!page.Taken && !page.Body.Spilled()) {
            overBudget = m_aheadBytes + piece.size() > m_aheadBudget;
            if (overBudget) {
                m_aheadBytes -= page.BytesAhead;
                page.BytesAhead = 0;
            } else {
                m_aheadBytes += piece.size();
                page.BytesAhead += piece.size();
                m_peakAheadBytes = std::max(m_peakAheadBytes, m_aheadBytes);
            }
        }
    }
    // Only this thread touches the body while the page arrives.
    if (overBudget && !page.Body.SpillToFile()) {
        // Nowhere to keep it: it is fetched again when its turn comes.
        const std::lock_guard lock(m_mutex);
        page.Dropped = true;
        return false;
    }
    return page.Body.Take(piece);
}

bool ParallelTransfers::RestartPage(PendingPage& page)
{
    {
        const std::lock_guard lock(m_mutex);
        m_aheadBytes -= page.BytesAhead;
        page.BytesAhead = 0;
    }
    // Only the pool's thread touches the body until the page is done.
    return page.Body.Restart();
}

std::uint64_t ParallelTransfers::TransferNumberOf(const PendingPage& page) const
{
    const std::lock_guard lock(m_mutex);
    return page.Transfer;
}

bool ParallelTransfers::MarkTaken(PendingPage& page)
{
    page.Taken = true;
    m_aheadBytes -= page.BytesAhead;
    page.BytesAhead = 0;
    return page.Dropped;
}

void ParallelTransfers::DropPagesAhead()
{
    // A transfer still running counts nothing more.
    for (auto& [url, page] : m_pages)
        MarkTaken(*page);
    m_pages.clear();
}

std::size_t ParallelTransfers::PeakAheadBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_peakAheadBytes;
}

void ParallelTransfers::DownloadImage(const std::string& url, std::string_view referer,
                                      std::int64_t ordinal, std::string saveMarker)
{
    ThrowIfAnImageFailed();
    std::string wanted =
        WantedImageFile(url, m_settings.DownloadFolder, m_settings.ImageExtensions);
    if (!SettleNameIfItMayFallOnAFolder(wanted))
        return;
    {
        std::unique_lock lock(m_mutex);
        if (!WaitFor(lock, [this] { return m_images.size() < m_maxUnsettledImages; }))
            return;
    }
    auto image = std::make_shared<PendingImage>(url, std::move(wanted), ContentHeldForChecks(),
                                                ordinal, std::move(saveMarker));
    std::unique_ptr<CurlTransfer> transfer;
    try {
        transfer = std::make_unique<CurlTransfer>(
            m_settings.UserAgent, ImageIdleLimit(m_settings.ConnectionTimeoutMs),
            [image](std::string_view piece) { return image->File.Write(piece) == 0; },
            m_settings.Connection.get(), referer);
        transfer->AllowRetries([image] { return image->File.Restart() == 0; });
    } catch (const TransferError& error) {
        // A client that cannot be set up is a failed download like any other.
        image->Failure = error.what();
        image->Done = true;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_images.push_back(image);
    }
    if (!transfer)
        return;
    m_pool.Submit(TransferPool::Lane::Images, std::move(transfer), url,
                  [this, image](const TransferOutcome& outcome) {
                      const std::lock_guard lock(m_mutex);
                      image->Failure = ImageFailureOf(outcome);
                      image->Done = true;
                      // Images commit in order: only the oldest one lets the caller go on.
                      if (m_images.front() == image)
                          m_changed.notify_all();
                  });
}

bool ParallelTransfers::SettleNameIfItMayFallOnAFolder(const std::string& wanted)
{
    std::unique_lock lock(m_mutex);
    const auto earlierOnTheSameNames =
        std::count_if(m_images.begin(), m_images.end(), [&wanted](const auto& image) {
            return NamesMayMeet(wanted, image->File.Wanted());
        });
    if (!NameMayFallOnAFolder(wanted, static_cast<std::size_t>(earlierOnTheSameNames)))
        return true;
    if (!WaitFor(lock, [this] { return m_images.empty(); }))
        return false;
    StagedImageFile::ThrowIfNameIsAFolder(wanted);
    return true;
}

void ParallelTransfers::ThrowIfAnImageFailed()
{
    const std::lock_guard lock(m_mutex);
    if (m_commitError)
        throw TransferError(*m_commitError);
}

void ParallelTransfers::FinishImages()
{
    m_pool.Cancel(TransferPool::Lane::Pages);
    std::unique_lock lock(m_mutex);
    DropPagesAhead();
    WaitFor(lock, [this] { return m_images.empty(); });
}

void ParallelTransfers::CancelAll() noexcept
{
    m_pool.Cancel(TransferPool::Lane::Pages);
    m_pool.Cancel(TransferPool::Lane::Images);
    std::deque<std::shared_ptr<PendingImage>> unsettled;
    {
        const std::lock_guard lock(m_mutex);
        DropPagesAhead();
        unsettled.swap(m_images);
    }
    // The images that arrived whole before the first one cut short are kept; that one and every
    // one behind it go with their temporary files, so the folder holds what one transfer at a
    // time had saved up to there, and a resumed job gives the rest the names they would have had.
    for (const auto& image : unsettled) {
        if (!image->Done)
            break;
        try {
            Commit(*image);
        } catch (const std::exception&) {
            // Nothing more can be done for it at the end of a job.
        }
    }
}

template <typename Ready>
bool ParallelTransfers::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready,
                                bool raiseImageError)
{
    for (;;) {
        lock.unlock();
        CommitSettledImages();
        lock.lock();
        if (raiseImageError && m_commitError)
            throw TransferError(*m_commitError);
        if (ready())
            return true;
        if (m_stopAsked && m_stopAsked()) {
            lock.unlock();
            CancelAll();
            lock.lock();
            return false;
        }
        m_changed.wait_for(lock, StopCheckInterval);
    }
}

std::shared_ptr<ParallelTransfers::PendingImage> ParallelTransfers::TakeSettledImage()
{
    const std::lock_guard lock(m_mutex);
    if (m_images.empty() || !m_images.front()->Done)
        return nullptr;
    auto image = std::move(m_images.front());
    m_images.pop_front();
    return image;
}

void ParallelTransfers::CommitSettledImages()
{
    while (const auto image = TakeSettledImage()) {
        try {
            Commit(*image);
        } catch (const std::exception& error) {
            const std::lock_guard lock(m_mutex);
            if (!m_commitError)
                m_commitError = error.what();
        }
    }
}

HeldContent ParallelTransfers::ContentHeldForChecks()
{
    if (!m_settings.PassesChecks)
        return HeldContent();
    if (m_spareContentBuffers.empty())
        return HeldContent(CheckedContentHeldInMemory);
    std::string buffer = std::move(m_spareContentBuffers.back());
    m_spareContentBuffers.pop_back();
    return HeldContent(CheckedContentHeldInMemory, std::move(buffer));
}

void ParallelTransfers::Commit(PendingImage& image)
{
    // One transfer at a time would have ended the job before the images after a failed one.
    bool afterAFailure = false;
    {
        const std::lock_guard lock(m_mutex);
        afterAFailure = m_commitError.has_value();
    }
    ImageSettlement settlement =
        image.File.Commit(image.Failure.empty() && !afterAFailure, m_settings.MinimumFileSize,
                          m_settings.PassesChecks, image.SaveMarker);
    // A freed buffer would go back from whichever thread lets the image go last; kept here it
    // serves the next image without the allocator's locks and page faults.
    if (m_settings.PassesChecks && m_spareContentBuffers.size() < m_maxUnsettledImages)
        m_spareContentBuffers.push_back(image.File.TakeContentBuffer());
    if (afterAFailure || !m_onSettled)
        return;
    if (settlement.Fate == ImageFate::Failed)
        settlement.Reason = std::move(image.Failure);
    m_onSettled(image.Ordinal, image.Url, settlement);
}

} // namespace zelmora
