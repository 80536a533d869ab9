// Image reference search must take time linear in the page size: time per MB flat from 1 to
// 50 MB, next to one plain pass over the same text and to the literal steps.
#include "BenchPages.h"
#include "ImageReferences.h"
#include "LiteralImageReferences.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <string>

namespace zelmora::bench {
namespace {

// A page of at least `bytes` bytes with one image reference per 200 bytes or so, written the ways
// pages write them (attributes, styles, escaped script text, relative names), between markup and
// text that holds other dots. One in eight references repeats an earlier one.
const std::string& ImagePage(std::size_t bytes)
{
    static std::map<std::size_t, std::string> pages;
    std::string& page = pages[bytes];
    if (!page.empty())
        return page;
    page.reserve(bytes + 512);
    page += "<!DOCTYPE html>\r\n<html><head><title>Gallery</title></head><body>\r\n";
    for (std::size_t n = 0; page.size() < bytes; ++n) {
        const std::size_t lineStart = page.size();
        const std::string id = std::to_string(n % 8 == 7 ? n / 2 : n);
        switch (n % 5) {
        case 0:
            page += "<div class=\"item\"><img src=\"https://cdn.example.com/photos/2024/p" + id +
                    ".jpg\" alt=\"Photo " + id + "\" loading=\"lazy\"></div>\r\n";
            break;
        case 1:
            page += "<a href=\"/gallery/view.html?id=" + id +
                    "\"><span style=\"background:url(thumbs/t" + id + ".PNG)\">v1.2</span></a>\r\n";
            break;
        case 2:
            page += "<script>items.push({\"src\":\"https:\\/\\/img.example.org\\/i\\/" + id +
                    ".webp\",\"w\":640});</script>\r\n";
            break;
        case 3:
            page += "<p>See www.example.com and example.net for more. Version 3.4.0.0 here.</p>"
                    "<img src='../icons/i" +
                    id + ".gif'>\r\n";
            break;
        default:
            page += "<picture><source srcset=\"//static.example.com/s/" + id +
                    ".png 2x\"></picture><p>Lorem ipsum dolor sit amet.</p>\r\n";
            break;
        }
        // Plain text up to 200 bytes per reference.
        page += "<p>";
        while (page.size() < lineStart + 190)
            page += "text ";
        page += "</p>\r\n";
    }
    page += "</body></html>\r\n";
    return page;
}

std::size_t PageBytes(const benchmark::State& state)
{
    // In KB, so the literal steps can run on small pages too.
    return static_cast<std::size_t>(state.range(0)) * 1024;
}

void BM_FindImageReferences(benchmark::State& state)
{
    const std::string& page = ImagePage(PageBytes(state));
    const std::atomic<bool> stop{false};
    std::size_t found = 0;
    for (auto _ : state)
        found = FindImageReferences(page, PageUrl, DefaultImageExtensions, stop).size();
    ReportPageSize(state, page.size());
    state.counters["images"] = static_cast<double>(found);
}

// The floor: one memchr pass over the text for a byte it does not hold.
void BM_MemchrPass(benchmark::State& state)
{
    const std::string& page = ImagePage(PageBytes(state));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(page.data(), '\x01', page.size()));
    ReportPageSize(state, page.size());
}

// One pass that looks at every byte, as a simple scanning loop does.
void BM_CountDotsPass(benchmark::State& state)
{
    const std::string& page = ImagePage(PageBytes(state));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(page.begin(), page.end(), '.'));
    ReportPageSize(state, page.size());
}

void BM_LiteralImageReferences(benchmark::State& state)
{
    const std::string& page = ImagePage(PageBytes(state));
    std::size_t found = 0;
    for (auto _ : state)
        found = reference::LiteralImageReferences(page, PageUrl, DefaultImageExtensions).size();
    ReportPageSize(state, page.size());
    state.counters["images"] = static_cast<double>(found);
}

} // namespace

constexpr std::int64_t OneMB = 1024;

BENCHMARK(BM_FindImageReferences)
    ->Arg(OneMB)
    ->Arg(10 * OneMB)
    ->Arg(50 * OneMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrPass)
    ->Arg(OneMB)
    ->Arg(10 * OneMB)
    ->Arg(50 * OneMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountDotsPass)
    ->Arg(OneMB)
    ->Arg(10 * OneMB)
    ->Arg(50 * OneMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralImageReferences)
    ->Arg(64)
    ->Arg(256)
    ->Arg(OneMB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace zelmora::bench
