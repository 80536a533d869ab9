// GETs run on a thread of their own, up to a fixed number at once over kept-alive connections,
// all driven by one libcurl multi handle.
#pragma once

#include "CurlTransfer.h"
#include "HostPacing.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelmora {

class TransferPool
{
public:
    // Pages and images queue apart, so neither kind can keep the other from every connection.
    enum class Lane
    {
        Pages,
        Images
    };

    // Runs on the pool's thread once a transfer has ended, after its last attempt; never for a
    // cancelled one.
    using Completion = std::function<void(const TransferOutcome&)>;

    // Throws TransferError when the multi handle cannot be set up. pacing, when given, must
    // outlive the pool: a transfer then starts only when its host's turn has come, and one that
    // is to be tried again goes back to the head of its queue, its host paused meanwhile.
    explicit TransferPool(int connections, HostPacing* pacing = nullptr);
    // Cancels whatever is left.
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // Queues a GET of url; an urgent one goes before the others of its lane, and a page takes a
    // connection then even where pages have their share. Gives the transfer's number for Hurry.
    std::uint64_t Submit(Lane lane, std::unique_ptr<CurlTransfer> transfer, std::string url,
                         Completion done, bool urgent = false);

    // Makes a transfer still queued urgent, as Submit would have; nothing when it has started.
    void Hurry(Lane lane, std::uint64_t number);

    // Drops the lane's queued transfers and stops its running ones. Once it returns, no
    // completion of the lane runs any more.
    void Cancel(Lane lane);

private:
    struct Entry
    {
        Lane Kind = Lane::Pages;
        std::unique_ptr<CurlTransfer> Transfer;
        std::string Url;
        Completion Done;
        bool Urgent = false;
        std::uint64_t Number = 0;
        // Kept only when the pool paces its hosts.
        std::string Host;
    };

    void Run();
    // Whether there is nothing to do but wait, and for how long at most; marks the thread asleep
    // then.
    bool MaySleep(int& timeoutMs);
    // Under the lock: the queued transfers that free connections can take now.
    std::vector<Entry> TakeStartable();
    // Under the lock: the first of the queue whose host's turn has come, taken off it.
    std::optional<Entry> TakeFirstReady(std::deque<Entry>& queue,
                                        HostPacing::Clock::time_point now);
    // Under the lock: milliseconds until a queued transfer's host has its turn; 0 when one has.
    int UntilNextTurn(HostPacing::Clock::time_point now) const;
    // A transfer that took its host's turn is over.
    void EndTurn(const Entry& entry);
    // Under the lock.
    void HandleCancelRequests();
    void StartTransfer(Entry entry);
    // Each gives how many transfers ended.
    std::size_t CollectFinishedHops();
    std::size_t ExpireIdleTransfers();
    bool EndHop(std::size_t running, int curlCode);
    // A transfer over that is to be tried again: its host pauses and it is queued again first.
    // False when it is not to be.
    bool QueueAgainLater(Entry& entry);
    void DropRunning(Lane lane);
    std::size_t RunningIn(Lane lane) const;
    static std::size_t LaneIndex(Lane lane) { return static_cast<std::size_t>(lane); }

    struct MultiDeleter
    {
        void operator()(void* multi) const noexcept;
    };
    std::unique_ptr<void, MultiDeleter> m_multi;
    const std::size_t m_connections;
    HostPacing* const m_pacing;

    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    std::array<std::deque<Entry>, 2> m_queued;
    std::array<bool, 2> m_cancelRequested{};
    bool m_quit = false;
    std::uint64_t m_submitted = 0;
    // The thread waits in the multi handle's poll and must be woken for new work.
    bool m_sleeping = false;

    // The pool's thread alone touches these.
    std::vector<Entry> m_running;

    std::thread m_thread;
};

} // namespace zelmora
