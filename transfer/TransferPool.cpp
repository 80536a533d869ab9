/*
 * Runs GETs on one thread that moves each entry from its lane's queue to m_running and then to its
 * completion, or back to the queue for a later attempt. Other threads only change the queues and
 * flags under m_mutex and wake libcurl's poll; m_running belongs to the pool's thread and needs no
 * lock. Each round handles cancel requests, starts what fits, lets libcurl work, collects ended
 * transfers and sleeps if nothing is left to do. Completions run with the mutex released, so they
 * may submit further transfers.
 */
#include "TransferPool.h"

#include "HttpFetcher.h"

#include <algorithm>
#include <curl/curl.h>
#include <utility>

namespace zelmora {
namespace {

// How long the thread sleeps at most while nothing happens; idle limits are checked this often.
constexpr int PollMilliseconds = 250;

CURLM* AsMulti(void* multi) noexcept
{
    return static_cast<CURLM*>(multi);
}

} // namespace

void TransferPool::MultiDeleter::operator()(void* multi) const noexcept
{
    // When the pool is destroyed the thread has already been joined, and Run has taken the running
    // handles off, as libcurl expects before this cleanup.
    curl_multi_cleanup(AsMulti(multi));
}

// A connection count of zero or less becomes 1, so the pool can always make progress.
TransferPool::TransferPool(int connections, HostPacing* pacing)
    : m_multi(curl_multi_init()), m_connections(static_cast<std::size_t>(std::max(1, connections))),
      m_pacing(pacing)
{
    if (!m_multi)
        throw TransferError("The HTTP client could not be set up");
    auto* multi = AsMulti(m_multi.get());
    const long limit = static_cast<long>(m_connections);
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, limit);
    // The host limit equals the total, so a single host may use every connection.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, limit);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, limit);
    // Started last, because Run uses the multi handle and the other members at once.
    m_thread = std::thread([this] { Run(); });
}

TransferPool::~TransferPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // A wakeup sent while the thread is not polling makes its next poll return at once, so the
    // quit flag is not left waiting for a timeout.
    curl_multi_wakeup(AsMulti(m_multi.get()));
    m_thread.join();
}

std::uint64_t TransferPool::Submit(Lane lane, std::unique_ptr<CurlTransfer> transfer,
                                   std::string url, Completion done, bool urgent)
{
    bool wake = false;
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(m_mutex);
        number = ++m_submitted;
        // The host must be read before url is moved into the entry.
        std::string host = m_pacing ? HostPacing::HostOf(url) : std::string();
        Entry entry{lane,   std::move(transfer), std::move(url), std::move(done), urgent,
                    number, std::move(host)};
        auto& queue = m_queued[LaneIndex(lane)];
        // A later urgent transfer goes ahead of an earlier urgent one.
        if (urgent)
            queue.push_front(std::move(entry));
        else
            queue.push_back(std::move(entry));
        // A thread that is not asleep looks at the queues before it sleeps again.
        wake = std::exchange(m_sleeping, false);
    }
    if (wake)
        curl_multi_wakeup(AsMulti(m_multi.get()));
    return number;
}

void TransferPool::Hurry(Lane lane, std::uint64_t number)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        auto& queue = m_queued[LaneIndex(lane)];
        const auto queued = std::find_if(queue.begin(), queue.end(),
                                         [number](const Entry& e) { return e.Number == number; });
        // The number is also missing here when the transfer was cancelled or belongs to the other
        // lane.
        if (queued == queue.end())
            return;
        // Moved out first, since erase and push_front invalidate iterators into the deque.
        Entry entry = std::move(*queued);
        queue.erase(queued);
        entry.Urgent = true;
        queue.push_front(std::move(entry));
        wake = std::exchange(m_sleeping, false);
    }
    if (wake)
        curl_multi_wakeup(AsMulti(m_multi.get()));
}

void TransferPool::Cancel(Lane lane)
{
    // Declared before the lock, so the dropped entries are destroyed after the mutex is released.
    std::deque<Entry> dropped;
    std::unique_lock lock(m_mutex);
    dropped.swap(m_queued[LaneIndex(lane)]);
    m_cancelRequested[LaneIndex(lane)] = true;
    curl_multi_wakeup(AsMulti(m_multi.get()));
    // The wait releases the mutex so the pool's thread can clear the flag. It does so between
    // rounds, when no completion is running. Calling Cancel from a completion would therefore wait
    // forever, as that same thread has to answer.
    m_cancelled.wait(lock, [&] { return !m_cancelRequested[LaneIndex(lane)]; });
}

void TransferPool::Run()
{
    auto* multi = AsMulti(m_multi.get());
    for (;;) {
        std::vector<Entry> startable;
        {
            const std::lock_guard lock(m_mutex);
            // Comes before the quit check, so a caller waiting in Cancel is released even when the
            // pool is ending.
            HandleCancelRequests();
            if (m_quit)
                break;
            startable = TakeStartable();
        }
        // Done without the lock: a transfer that fails to start runs its completion here, and that
        // may call Submit, which takes the mutex.
        for (Entry& entry : startable)
            StartTransfer(std::move(entry));
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        const bool freedConnections = CollectFinishedHops() + ExpireIdleTransfers() > 0;
        // A freed connection goes to the next queued transfer at once.
        int timeoutMs = PollMilliseconds;
        if (!freedConnections && MaySleep(timeoutMs)) {
            // Returns early on traffic, on a libcurl timer or on a wakeup.
            curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
            const std::lock_guard lock(m_mutex);
            // After a timeout nobody else has cleared the flag.
            m_sleeping = false;
        }
    }
    DropRunning(Lane::Pages);
    DropRunning(Lane::Images);
}

bool TransferPool::MaySleep(int& timeoutMs)
{
    const std::lock_guard lock(m_mutex);
    // These may have been set since the top of the round, by another thread.
    if (m_quit || m_cancelRequested[0] || m_cancelRequested[1])
        return false;
    const bool queued = !m_queued[0].empty() || !m_queued[1].empty();
    // With all connections taken, queued transfers have to wait for one to end, so the thread may
    // sleep.
    if (queued && m_running.size() < m_connections) {
        // Paced hosts may keep every queued transfer waiting for its turn.
        const int untilTurn = m_pacing ? UntilNextTurn(HostPacing::Clock::now()) : 0;
        if (untilTurn == 0)
            return false;
        // A turn due in 80 ms shortens the sleep from 250 to 80.
        timeoutMs = std::min(timeoutMs, untilTurn);
    }
    // Set under the same lock as the checks above, so a Submit that follows sees it and wakes the
    // thread.
    m_sleeping = true;
    return true;
}

int TransferPool::UntilNextTurn(HostPacing::Clock::time_point now) const
{
    auto next = HostPacing::Clock::time_point::max();
    for (const auto& queue : m_queued) {
        for (const Entry& entry : queue) {
            // A host with a transfer under way is woken by its end.
            if (const auto ready = m_pacing->ReadyAt(entry.Host, now))
                next = std::min(next, *ready);
        }
    }
    // No queued host has a known time, so the usual interval applies.
    if (next == HostPacing::Clock::time_point::max())
        return PollMilliseconds;
    // Rounded up, because 0.4 ms cut to 0 would tell MaySleep that a turn has come and keep the
    // thread spinning. A time already past gives 0, and 300 ms gives 250.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, PollMilliseconds));
}

std::optional<TransferPool::Entry> TransferPool::TakeFirstReady(std::deque<Entry>& queue,
                                                                HostPacing::Clock::time_point now)
{
    auto first = queue.begin();
    if (m_pacing)
        first = std::find_if(queue.begin(), queue.end(), [&](const Entry& entry) {
            // The search stops at the first entry that may start, so one call takes at most one
            // turn, which EndTurn must later give back.
            return m_pacing->TryStart(entry.Host, now);
        });
    if (first == queue.end())
        return std::nullopt;
    Entry entry = std::move(*first);
    queue.erase(first);
    return entry;
}

// Each way out of a started transfer must pass here once: failure to start, normal end, retry and
// cancellation.
void TransferPool::EndTurn(const Entry& entry)
{
    if (m_pacing)
        m_pacing->Ended(entry.Host, HostPacing::Clock::now());
}

std::vector<TransferPool::Entry> TransferPool::TakeStartable()
{
    std::vector<Entry> startable;
    auto& pages = m_queued[LaneIndex(Lane::Pages)];
    auto& images = m_queued[LaneIndex(Lane::Images)];
    std::size_t runningPages = RunningIn(Lane::Pages);
    // Pages keep at least one connection and take at most half while images wait; the page the
    // crawl waits for goes at once.
    const std::size_t pageShare = std::max<std::size_t>(1, m_connections / 2);
    const auto now = HostPacing::Clock::now();
    // The entries picked in this call are not in m_running yet, so they are counted separately.
    while (m_running.size() + startable.size() < m_connections &&
           (!pages.empty() || !images.empty())) {
        // With 4 connections the page share is 2: while images wait, a third page goes first only
        // if it is urgent.
        const bool pageFirst =
            !pages.empty() && (images.empty() || runningPages < pageShare || pages.front().Urgent);
        // Without pacing the lane chosen always has one ready; with it, the other lane may.
        std::optional<Entry> entry = TakeFirstReady(pageFirst ? pages : images, now);
        bool page = pageFirst;
        if (!entry) {
            // Trying the other lane can take pages past their share, rather than leave a
            // connection unused.
            entry = TakeFirstReady(pageFirst ? images : pages, now);
            page = !pageFirst;
        }
        // Neither lane has a host whose turn has come; without this the loop would not end while
        // entries are queued.
        if (!entry)
            break;
        startable.push_back(std::move(*entry));
        if (page)
            ++runningPages;
    }
    return startable;
}

void TransferPool::HandleCancelRequests()
{
    for (const Lane lane : {Lane::Pages, Lane::Images}) {
        if (!m_cancelRequested[LaneIndex(lane)])
            continue;
        DropRunning(lane);
        // A transfer may have been queued again to be tried later since the queue was emptied.
        m_queued[LaneIndex(lane)].clear();
        m_cancelRequested[LaneIndex(lane)] = false;
        // The waiting caller continues only once Run releases the mutex, by which time the lane is
        // empty.
        m_cancelled.notify_all();
    }
}

void TransferPool::StartTransfer(Entry entry)
{
    if (!entry.Transfer->Begin(entry.Url)) {
        EndTurn(entry);
        entry.Done(entry.Transfer->Result());
        return;
    }
    auto* multi = AsMulti(m_multi.get());
    if (curl_multi_add_handle(multi, static_cast<CURL*>(entry.Transfer->Handle())) != CURLM_OK) {
        // Tells the transfer of the failure before its result is read for the completion.
        entry.Transfer->EndHop(CURLE_FAILED_INIT);
        EndTurn(entry);
        entry.Done(entry.Transfer->Result());
        return;
    }
    // Growing or erasing moves the entries, but each CurlTransfer stays at its address behind its
    // unique_ptr.
    m_running.push_back(std::move(entry));
}

std::size_t TransferPool::CollectFinishedHops()
{
    std::size_t ended = 0;
    auto* multi = AsMulti(m_multi.get());
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto running = std::find_if(m_running.begin(), m_running.end(), [&](const Entry& e) {
            return e.Transfer->Handle() == message->easy_handle;
        });
        // Copied now, because removing the handle in EndHop invalidates the message.
        const CURLcode code = message->data.result;
        if (running != m_running.end() &&
            EndHop(static_cast<std::size_t>(running - m_running.begin()), code))
            ++ended;
    }
    return ended;
}

std::size_t TransferPool::ExpireIdleTransfers()
{
    std::size_t ended = 0;
    const auto now = CurlTransfer::Clock::now();
    for (std::size_t index = 0; index < m_running.size();) {
        // When an entry is erased the next one moves into its index, so the index advances only if
        // the entry stays.
        if (m_running[index].Transfer->IsIdleTooLong(now) &&
            EndHop(index, CurlTransfer::AbortedCode))
            ++ended;
        else
            ++index;
    }
    return ended;
}

// Removes the handle from the multi handle; a redirect puts it back for the next hop, else the
// transfer is over and leaves m_running. Gives whether it is over.
bool TransferPool::EndHop(std::size_t running, int curlCode)
{
    auto* multi = AsMulti(m_multi.get());
    Entry& entry = m_running[running];
    auto* handle = static_cast<CURL*>(entry.Transfer->Handle());
    // libcurl starts another transfer on a handle only after it has been removed and added again.
    curl_multi_remove_handle(multi, handle);
    if (entry.Transfer->EndHop(curlCode)) {
        if (curl_multi_add_handle(multi, handle) == CURLM_OK)
            return false;
        entry.Transfer->EndHop(CURLE_FAILED_INIT);
    }
    // Taken out before the erase, which would leave the reference pointing at another entry or
    // past the end.
    Entry finished = std::move(entry);
    m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(running));
    // Must precede QueueAgainLater, which moves the entry away and pauses the host for its next
    // attempt.
    EndTurn(finished);
    if (!QueueAgainLater(finished))
        finished.Done(finished.Transfer->Result());
    return true;
}

bool TransferPool::QueueAgainLater(Entry& entry)
{
    const auto wait = entry.Transfer->RetryWait();
    // Restart is tried last, only when a wait is given and hosts are paced; a pool without pacing
    // reports the result at once.
    if (!wait || m_pacing == nullptr || !entry.Transfer->Restart())
        return false;
    const auto until = HostPacing::Clock::now() + *wait;
    m_pacing->Pause(entry.Host, until);
    // After a redirect the answer may come from a host other than the one first asked, so both are
    // paused.
    m_pacing->Pause(HostPacing::HostOf(entry.Transfer->AnsweringUrl()), until);
    const std::lock_guard lock(m_mutex);
    // Goes ahead even of urgent entries and keeps its number, so Hurry can find it again.
    m_queued[LaneIndex(entry.Kind)].push_front(std::move(entry));
    return true;
}

void TransferPool::DropRunning(Lane lane)
{
    auto* multi = AsMulti(m_multi.get());
    for (Entry& entry : m_running) {
        if (entry.Kind != lane)
            continue;
        // The handle has to leave the multi handle before the erase below destroys its transfer.
        curl_multi_remove_handle(multi, static_cast<CURL*>(entry.Transfer->Handle()));
        // The pacing outlives the pool, so a turn not given back would leave the host marked as
        // busy.
        EndTurn(entry);
    }
    std::erase_if(m_running, [lane](const Entry& entry) { return entry.Kind == lane; });
}

// Sees only transfers already started, which is why TakeStartable adds the pages it picks to the
// count itself.
std::size_t TransferPool::RunningIn(Lane lane) const
{
    return static_cast<std::size_t>(std::count_if(
        m_running.begin(), m_running.end(), [lane](const Entry& e) { return e.Kind == lane; }));
}

} // namespace zelmora
