/*
 * Keeps the job's URLs, images and listed sources behind one mutex, each access being a short
 * lambda run by Locked. The mutex is not recursive, so such a lambda must not call another locking
 * method of this class. Results leave as counts or copies, so callers hold nothing that a later
 * append could change.
 */
#include "CrawlState.h"

namespace zelmora {
namespace {

std::size_t AppendIfNew(OrderedStringSet& list, std::string_view entry)
{
    // A new entry makes the count at least 1, so 0 can only mean a repeat: a third new entry gives
    // 3, the same one again 0.
    return list.Append(entry) ? list.Count() : 0;
}

std::vector<std::string> CopyOf(const OrderedStringSet& list)
{
    std::vector<std::string> copy;
    copy.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i)
        copy.emplace_back(list.At(i));
    return copy;
}

} // namespace

void CrawlState::Reset()
{
    Locked([this] {
        UrlList.Clear();
        ImageList.Clear();
        ListedSources.Clear();
    });
    // The flags are atomics cleared outside the lock, so another thread can briefly see empty
    // lists with a stop still set.
    m_stopAskedByUser = false;
    StopRequested = false;
}

bool CrawlState::HasUrl(std::string_view url) const
{
    return Locked([&] { return UrlList.Contains(url); });
}

std::size_t CrawlState::AppendUrl(std::string_view url)
{
    return Locked([&] { return AppendIfNew(UrlList, url); });
}

std::size_t CrawlState::UrlCount() const
{
    return Locked([this] { return UrlList.Count(); });
}

std::string CrawlState::UrlAt(std::size_t index) const
{
    return Locked([&] { return std::string(UrlList.At(index)); });
}

std::vector<std::string> CrawlState::Urls() const
{
    return Locked([this] { return CopyOf(UrlList); });
}

std::size_t CrawlState::UrlListOverheadBytes() const
{
    return Locked([this] { return UrlList.OverheadBytes(); });
}

std::size_t CrawlState::AppendImage(std::string_view url)
{
    return Locked([&] { return AppendIfNew(ImageList, url); });
}

std::size_t CrawlState::AppendImageAlways(std::string_view url)
{
    return Locked([&] {
        ImageList.AppendAlways(url);
        return ImageList.Count();
    });
}

std::size_t CrawlState::AppendImageOnce(std::string_view source, std::string_view entry)
{
    // The return type is spelled out because the literal 0 would otherwise be deduced as int.
    return Locked([&]() -> std::size_t {
        // Sources A and B both shown as X add two entries; A again adds none and gives 0.
        if (!ListedSources.Append(source))
            return 0;
        ImageList.AppendAlways(entry);
        return ImageList.Count();
    });
}

std::size_t CrawlState::ImageCount() const
{
    return Locked([this] { return ImageList.Count(); });
}

std::string CrawlState::ImageAt(std::size_t index) const
{
    return Locked([&] { return std::string(ImageList.At(index)); });
}

std::vector<std::string> CrawlState::Images() const
{
    return Locked([this] { return CopyOf(ImageList); });
}

} // namespace zelmora
