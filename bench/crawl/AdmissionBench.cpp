// Admitting a URL must take constant time however long the list is, and an entry of the URL list
// must cost little beyond its own characters.
#include "BenchPages.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelmora::bench {

namespace {

void BM_ListeyeEkle(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string>& links = DistinctLinks(count);
    const CrawlJob job = BenchJob();
    SilentEvents events;
    std::unique_ptr<BenchCrawl> bench;
    std::vector<std::string> batch;

    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        bench = std::make_unique<BenchCrawl>(job, events);
        // The links are handed over as the scanner would: as fresh strings, moved in.
        batch = links;
        state.ResumeTiming();

        for (std::string& link : batch) {
            bench->collector.ListeyeEkle(std::move(link), PageUrl, false);
        }

        state.PauseTiming();
        if (bench->crawl.UrlCount() != count) {
            state.SkipWithError("not every link was admitted");
            break;
        }
        state.ResumeTiming();
    }
    if (!bench || bench->crawl.UrlCount() == 0) {
        return;
    }

    std::size_t urlBytes = 0;
    for (const std::string& url : bench->crawl.Urls()) {
        urlBytes += url.size();
    }
    const auto admitted = static_cast<double>(bench->crawl.UrlCount());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
    // Seconds per admitted URL, printed with an SI prefix (n = ns).
    state.counters["time/url"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["url_bytes/url"] = static_cast<double>(urlBytes) / admitted;
    state.counters["overhead_bytes/url"] =
        static_cast<double>(bench->crawl.UrlListOverheadBytes()) / admitted;
}

BENCHMARK(BM_ListeyeEkle)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

} // namespace zelmora::bench
