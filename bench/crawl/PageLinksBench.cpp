// Link extraction must take time linear in the page size: time per MB stays flat from 1 to 50 MB.
#include "BenchPages.h"
#include "PageLinkScanner.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace zelmora::bench {

namespace {

// The whole extraction of one page: scanning plus admission of every link into a fresh list.
void BM_ExtractPageLinks(benchmark::State& state)
{
    const std::string& page = GeneratedPage(static_cast<std::size_t>(state.range(0)) * MiB);
    const CrawlJob job = BenchJob();
    SilentEvents events;
    std::unique_ptr<BenchCrawl> bench;

    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        bench = std::make_unique<BenchCrawl>(job, events);
        state.ResumeTiming();

        bench->collector.ExtractPageLinks(page, PageUrl);
    }

    ReportPageSize(state, page.size());
    state.counters["admitted"] = static_cast<double>(bench ? bench->crawl.UrlCount() : 0);
}

// The scanner alone, without admission.
void BM_ScanPageLinks(benchmark::State& state)
{
    const std::string& page = GeneratedPage(static_cast<std::size_t>(state.range(0)) * MiB);
    const std::atomic<bool> stop{false};
    std::size_t links = 0;
    const std::function<void(std::string_view)> onLink = [&links](std::string_view link) {
        benchmark::DoNotOptimize(link.data());
        ++links;
    };

    for (auto _ : state) {
        links = 0;
        ScanPageLinks(page, stop, onLink);
    }

    ReportPageSize(state, page.size());
    state.counters["links"] = static_cast<double>(links);
    state.counters["bytes/link"] = static_cast<double>(page.size()) / static_cast<double>(links);
}

BENCHMARK(BM_ExtractPageLinks)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ScanPageLinks)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

} // namespace zelmora::bench
