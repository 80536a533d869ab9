// Everything one job needs, filled by the front end at Start and only read by the worker.
#pragma once

#include "ConnectionOptions.h"
#include "MakerSite.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

inline constexpr std::int32_t MinConnections = 1;
inline constexpr std::int32_t MaxConnections = 16;
// The largest width or height a saved image can be asked to have.
inline constexpr std::int32_t MaxImageDimension = 100000;

enum class JobMode
{
    ByQuery,
    ByUrl
};

// Item index of the engine list; values outside 0..6 build no search URL.
enum class SearchEngine : int
{
    Aol = 0,
    Brave,
    Yahoo,
    Bing,
    Google,
    DuckDuckGo,
    Yandex
};

enum class LinkScope
{
    DomainNameOnly,
    SubdomainNameOnly,
    AllDomainNames
};

inline constexpr std::array<std::string_view, 7> SearchEngineNames = {
    "Aol", "Brave", "Yahoo", "Bing", "Google", "DuckDuckGo", "Yandex"};

inline constexpr std::array<std::string_view, 6> AgentPresets = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/100.0.4896.127 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/87.0.4280.88 Safari/537.36",
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/41.0.2228.0 Safari/537.36",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)"};

inline constexpr std::string_view DefaultQuery = "Kestrum";
inline constexpr std::string_view DefaultImageExtensions =
    "ico jpg jpeg png gif bmp svg tif tiff webp";
inline constexpr std::string_view DefaultIgnoreUrlExtensions =
    "ico jpg jpeg png gif bmp svg tif tiff webp js exe zip rar 7z apk dmg pdf doc docx xls xlsx "
    "ppt pptx";

// A snapshot of the window's controls; the defaults are what a first start shows.
struct CrawlJob
{
    JobMode Mode = JobMode::ByQuery;
    std::vector<std::string> StartUrls{MakerHomePage()};
    std::string Query{DefaultQuery};
    SearchEngine Engine = SearchEngine::Aol;
    bool CreativeCommons = false;
    bool UseBrowser = false;
    bool Recursive = true;
    LinkScope Scope = LinkScope::AllDomainNames;
    std::string IgnoreUrlExtensions{DefaultIgnoreUrlExtensions};
    std::string ImageExtensions{DefaultImageExtensions};
    std::vector<std::string> IgnoreURLS{DefaultIgnoreMask()};
    std::int32_t ConnectionTimeoutMs = 5000;
    std::int32_t ResponseTimeoutMs = 5000;
    std::string UserAgent{AgentPresets[0]};
    std::int32_t MinimumFileSize = 1024;
    std::int32_t ImageLimit = 9999;
    bool DownloadToFolder = true;
    // Transfers at once; 1 keeps one request at a time on a new connection each.
    std::int32_t Connections = 1;
    // Checks on each file saved, after the size rule; a file that fails one is deleted like a
    // file too small. Off by default. A dimension of 0 is not checked.
    bool OnlyRealImages = false;
    std::int32_t MinimumWidth = 0;
    std::int32_t MinimumHeight = 0;
    bool SkipDuplicates = false;
    // Chosen by the front end: the window falls back to a folder on the desktop, the command line
    // to the current folder.
    std::string DownloadFolder;
    // Referrer, cookies and proxy; the defaults keep the fixed request profile.
    ConnectionOptions Connection;
};

} // namespace zelmora
