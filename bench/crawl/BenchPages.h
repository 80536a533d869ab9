// Inputs shared by the crawl benchmarks: generated pages, link sets and a quiet front end.
#pragma once

#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "TCollector.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora::bench {

inline constexpr std::size_t MiB = 1024 * 1024;

// The page every generated page and link set pretends to come from.
inline constexpr std::string_view PageUrl = "https://www.example.com/catalog/index.html";

// The one ignore mask of the benchmark job; some generated links match it.
inline constexpr std::string_view PrivateMask = "*.example.com/private/*";

// A page of at least `bytes` bytes with about one link per 100 bytes: double- and single-quoted
// href attributes, relative and absolute links, links the rules reject, plain text, and a
// sitemap block at the end. Built once per size and kept for the rest of the run.
const std::string& GeneratedPage(std::size_t bytes);

// count distinct links as a page offers them (relative, root-relative, scheme-relative and
// absolute), none of which the benchmark job rejects. Built once per count and kept.
const std::vector<std::string>& DistinctLinks(std::size_t count);

// Reports the page size with the time per MB, the figure that must stay flat as pages grow.
void ReportPageSize(benchmark::State& state, std::size_t pageBytes);

// A recursive by-URL job over all domains with PrivateMask as its only ignore mask.
CrawlJob BenchJob();

// A front end that ignores every notification, so only the engine is measured.
class SilentEvents final : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}
};

// A fresh crawl state and a collector on it, set up as the crawl loop sets one up for a page
// of PageUrl; one per benchmark iteration.
struct BenchCrawl
{
    BenchCrawl(const CrawlJob& job, CrawlEvents& events) : collector(job, crawl, events)
    {
        collector.IgnoreURLS = job.IgnoreURLS;
        collector.MemoSatir = std::string(PageUrl);
    }

    CrawlState crawl;
    TCollector collector;
};

} // namespace zelmora::bench
