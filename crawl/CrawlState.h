#pragma once

#include "OrderedStringSet.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// The state one job shares with the window: the crawl queue of admitted URLs, the accepted image
// URLs and the stop flag. Every list operation holds CrawlStateLock for that one operation only.
class CrawlState
{
public:
    // Set by STOP, by the image limit and by the browser harvest; cleared only at Start.
    std::atomic<bool> StopRequested{false};

    // The user's STOP: sets StopRequested and, unlike the image limit, also cancels the
    // transfers under way.
    void RequestStop() noexcept
    {
        m_stopAskedByUser = true;
        StopRequested = true;
    }
    bool StopAskedByUser() const noexcept { return m_stopAskedByUser; }

    // Empties both lists and clears the stop flag: the state a new job starts from.
    void Reset();

    bool HasUrl(std::string_view url) const;
    // Appends url when it is new; gives the new count, or 0 when it was already there.
    std::size_t AppendUrl(std::string_view url);
    std::size_t UrlCount() const;
    std::string UrlAt(std::size_t index) const;
    std::vector<std::string> Urls() const;
    std::size_t UrlListOverheadBytes() const;

    // Same contract as AppendUrl, for ImageList.
    std::size_t AppendImage(std::string_view url);
    // Appends url even when it is already listed, as the browser harvest lists what it finds;
    // gives the new count.
    std::size_t AppendImageAlways(std::string_view url);
    // Lists entry (what shows of source) unless source was listed this way before in the job; gives
    // the new count, or 0 when source was there. Two sources that show alike still count as two.
    std::size_t AppendImageOnce(std::string_view source, std::string_view entry);
    std::size_t ImageCount() const;
    std::string ImageAt(std::size_t index) const;
    std::vector<std::string> Images() const;

private:
    std::atomic<bool> m_stopAskedByUser{false};

    // Runs one operation on the lists under the lock.
    template <typename Operation> auto Locked(Operation operation) const
    {
        const std::scoped_lock lock(CrawlStateLock);
        return operation();
    }

    mutable std::mutex CrawlStateLock;
    OrderedStringSet UrlList;
    OrderedStringSet ImageList;
    // The full sources behind the entries of AppendImageOnce.
    OrderedStringSet ListedSources;
};

} // namespace zelmora
