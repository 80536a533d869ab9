// The transfers of one crawl when several may run at once. Pages are fetched ahead and handed out
// in the order they are asked for; images download into temporary files and are committed in the
// order they were accepted, so names and files are those one transfer at a time would give.
// Memory stays bounded: the pages fetched ahead share a byte budget in memory, and the images not
// yet committed are limited in number, each holding at most CheckedContentHeldInMemory bytes.
#pragma once

#include "HeldContent.h"
#include "HttpFetcher.h"
#include "TransferPool.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelmora {

class ParallelTransfers
{
public:
    // Tells, on the caller's thread, whether the user asked to stop: a wait then ends and every
    // transfer is cancelled.
    using StopQuestion = std::function<bool()>;
    // Told on the caller's thread, in the order the images were accepted, what became of each:
    // ordinal is the one it was accepted with. An image cancelled before it arrived whole, one
    // accepted after it, or one after an image that could not be saved, is told nothing: it was
    // never settled.
    using SettledHandler = std::function<void(std::int64_t ordinal, const std::string& url,
                                              const ImageSettlement& settlement)>;

    // The bytes that the pages fetched ahead may hold together; the page asked for is not counted.
    static constexpr std::size_t DefaultAheadBudget = std::size_t{32} * 1024 * 1024;

    ParallelTransfers(int connections, ImageDownloadSettings settings, StopQuestion stopAsked,
                      SettledHandler onSettled = nullptr,
                      std::size_t aheadBudget = DefaultAheadBudget);
    // CancelAll.
    ~ParallelTransfers();
    ParallelTransfers(const ParallelTransfers&) = delete;
    ParallelTransfers& operator=(const ParallelTransfers&) = delete;

    // How many pages after the current one are worth fetching ahead.
    std::size_t AheadDepth() const noexcept { return m_aheadDepth; }

    enum class Ahead
    {
        // The page is being fetched ahead under this URL.
        Fetching,
        // Nothing to fetch: the page was taken already, or is being fetched under another
        // #fragment.
        NotNeeded,
        // The pages fetched ahead fill the budget.
        NoRoom
    };

    // Starts fetching a page that will be asked for later, unless it already is. A page that
    // would overrun the budget goes on arriving into a temporary file (where none can be made,
    // it is fetched again when it is asked for).
    // referer is the page that linked it, sent when the job's connection options ask for it.
    Ahead FetchAhead(const std::string& url, std::string_view referer = {});

    // The most bytes the pages fetched ahead held in memory together so far.
    std::size_t PeakAheadBytes() const;

    // The page, as FetchPageReporting gives it; waits for it. Nothing when a stop ended the wait.
    // Throws what FetchPageReporting throws, which is the page's failure. A URL that differs from
    // one taken before only by a #fragment that changes nothing its links resolve to is not
    // fetched again: reading the same page again adds nothing, so it gives no text, and the
    // failure the page had.
    std::optional<FetchedPage> TakePage(const std::string& url, std::string_view referer = {});

    // Throws TransferError when an image could not be saved: that ends the job, as it would one
    // transfer at a time.
    void ThrowIfAnImageFailed();

    // Names the image's file and creates its temporary file now, so an impossible file fails at
    // once, then queues the download. Waits while too many images are unsettled. Throws
    // TransferError (InvalidPathError for the folder) when the file cannot be named or created,
    // or when an earlier image could not be saved.
    // referer is the page the image was found on; ordinal is told back with its settlement.
    // saveMarker, when given, is linked to its file just before the file takes its name.
    void DownloadImage(const std::string& url, std::string_view referer = {},
                       std::int64_t ordinal = 0, std::string saveMarker = {});

    // Waits until every image is settled; pages fetched ahead are dropped. A stop cancels the rest.
    // Throws TransferError when an image could not be saved.
    void FinishImages();

    // Cancels every transfer; the images that had arrived whole before the first one that had not
    // are committed, and the temporary files of the others deleted.
    void CancelAll() noexcept;

private:
    struct PendingPage;
    struct PendingImage;

    // resource is the URL as fetched, url the one it is asked for under.
    std::shared_ptr<PendingPage> SubmitPage(const std::string& url, const std::string& resource,
                                            bool urgent, std::string_view referer);
    // On the pool's thread: one piece of a page, counted against the budget while the page is
    // only fetched ahead. False ends the transfer.
    bool TakePagePiece(PendingPage& page, std::string_view piece);
    // On the pool's thread: the page arrives again from its start.
    bool RestartPage(PendingPage& page);
    // Under the lock: the page is asked for, so its bytes leave the budget. Gives whether it was
    // dropped and must be fetched again.
    bool MarkTaken(PendingPage& page);
    void RememberTaken(const std::string& resource, const std::string& failure);
    std::uint64_t TransferNumberOf(const PendingPage& page) const;
    // Under the lock: forgets every page fetched ahead.
    void DropPagesAhead();
    // Waits for ready under the lock; false when a stop ended the wait (everything is cancelled
    // then). Throws the error of an image that could not be saved, when asked to.
    template <typename Ready>
    bool WaitFor(std::unique_lock<std::mutex>& lock, Ready ready, bool raiseImageError = true);
    // On the caller's thread, which alone commits, so the pool's thread stays with the network.
    void CommitSettledImages();
    // A name that may fall on a folder is decided as one transfer at a time decides it: with
    // every earlier image committed. Throws the error that ends the job there. False when a stop
    // ended the wait.
    bool SettleNameIfItMayFallOnAFolder(const std::string& wanted);
    // The oldest image when it is settled, off the list.
    std::shared_ptr<PendingImage> TakeSettledImage();
    // Commits a settled image and tells what became of it. Throws what the commit throws.
    void Commit(PendingImage& image);
    // The memory a new image's content is held in for its checks; none without checks.
    HeldContent ContentHeldForChecks();

    const ImageDownloadSettings m_settings;
    const StopQuestion m_stopAsked;
    const SettledHandler m_onSettled;
    const std::size_t m_aheadDepth;
    const std::size_t m_maxUnsettledImages;
    const std::size_t m_aheadBudget;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Keyed by the resource fetched: the URL without a fragment that changes nothing.
    std::unordered_map<std::string, std::shared_ptr<PendingPage>> m_pages;
    // The resources taken so far, with their failure ("" for none).
    std::unordered_map<std::string, std::string> m_pagesTaken;
    std::size_t m_aheadBytes = 0;
    std::size_t m_peakAheadBytes = 0;
    // Accepted and not yet committed, in the order they were accepted.
    std::deque<std::shared_ptr<PendingImage>> m_images;
    std::optional<std::string> m_commitError;
    // Buffers of committed images' contents, for the next ones; the caller's thread only.
    std::vector<std::string> m_spareContentBuffers;

    // Last, so its thread has ended before the records above go.
    TransferPool m_pool;
};

} // namespace zelmora
