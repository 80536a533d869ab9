#include "CrawlState.h"

namespace zelmora {
namespace {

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
    {
        const std::scoped_lock lock(CrawlStateLock);
        UrlList.Clear();
        ImageList.Clear();
    }
    StopRequested = false;
}

bool CrawlState::HasUrl(std::string_view url) const
{
    const std::scoped_lock lock(CrawlStateLock);
    return UrlList.Contains(url);
}

std::size_t CrawlState::AppendUrl(std::string_view url)
{
    const std::scoped_lock lock(CrawlStateLock);
    return UrlList.Append(url) ? UrlList.Count() : 0;
}

std::size_t CrawlState::UrlCount() const
{
    const std::scoped_lock lock(CrawlStateLock);
    return UrlList.Count();
}

std::string CrawlState::UrlAt(std::size_t index) const
{
    const std::scoped_lock lock(CrawlStateLock);
    return std::string(UrlList.At(index));
}

std::vector<std::string> CrawlState::Urls() const
{
    const std::scoped_lock lock(CrawlStateLock);
    return CopyOf(UrlList);
}

std::size_t CrawlState::UrlListOverheadBytes() const
{
    const std::scoped_lock lock(CrawlStateLock);
    return UrlList.OverheadBytes();
}

std::size_t CrawlState::AppendImage(std::string_view url)
{
    const std::scoped_lock lock(CrawlStateLock);
    return ImageList.Append(url) ? ImageList.Count() : 0;
}

std::size_t CrawlState::ImageCount() const
{
    const std::scoped_lock lock(CrawlStateLock);
    return ImageList.Count();
}

std::string CrawlState::ImageAt(std::size_t index) const
{
    const std::scoped_lock lock(CrawlStateLock);
    return std::string(ImageList.At(index));
}

std::vector<std::string> CrawlState::Images() const
{
    const std::scoped_lock lock(CrawlStateLock);
    return CopyOf(ImageList);
}

} // namespace zelmora
