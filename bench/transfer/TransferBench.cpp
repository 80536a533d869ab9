// Per-request cost of FetchPage and DownloadImage against a local server, next to the curl
// command line fetching the same URLs in one process; and the memory of a 1 GiB download.
//
// The server closes every connection after one response, so the command line cannot reuse
// connections either: both sides pay one connect per request, as the program does.
#include "CurlGlobal.h"
#include "HttpFetcher.h"
#include "LocalHttpServer.h"
#include "PageText.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;

constexpr std::size_t BodyBytes = 16 * 1024;
constexpr std::size_t HugeBytes = std::size_t{1} << 30;
constexpr int CommandLineBatch = 500;

// The constructor registers its routes before Start, so no request can arrive ahead of its
// handler. The number in a URL only has to match the pattern: pages and images all answer with the
// same 16 KiB body.
class BenchServer
{
public:
    BenchServer()
    {
        m_server.Routes().set_keep_alive_max_count(1);
        const std::string body(BodyBytes, 'x');
        m_server.Routes().Get(R"(/page/\d+)",
                              [body](const httplib::Request&, httplib::Response& response) {
                                  response.set_content(body, "text/html");
                              });
        m_server.Routes().Get(R"(/image/\d+\.png)",
                              [body](const httplib::Request&, httplib::Response& response) {
                                  response.set_content(body, "image/png");
                              });
        m_server.Routes().Get(
            "/huge.png", [](const httplib::Request&, httplib::Response& response) {
                // Handlers run in this process, so a 1 GiB body held as one string would count in
                // the peak memory measured below. This one is produced block by block.
                response.set_content_provider(
                    HugeBytes, "image/png",
                    [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        static const std::string block(64 * 1024, 'z');
                        // The smallest of what is asked for, one block and what remains. Full
                        // blocks of 64 KiB divide 1 GiB evenly into 16384, the last one starting
                        // at HugeBytes - 65536.
                        const auto size = std::min({length, block.size(), HugeBytes - offset});
                        return sink.write(block.data(), size);
                    });
            });
        m_server.Start();
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }

private:
    LocalHttpServer m_server;
};

// Built on the first call and shared by the benchmarks. The order of the statics matters: curl is
// set up before the server and, as statics end in reverse, outlives it.
BenchServer& Server()
{
    static CurlGlobal curl;
    static BenchServer server;
    return server;
}

ImageDownloadSettings SettingsFor(const TemporaryFolder& folder)
{
    return {folder.String(), "ico jpg jpeg png gif bmp svg tif tiff webp", "Bench/1.0", 5000, 0, {},
            nullptr};
}

void BM_FetchPage(benchmark::State& state)
{
    auto& server = Server();
    // Counts up so that each iteration asks for another address: /page/0, /page/1 and so on.
    std::size_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FetchPage(server.Url("/page/" + std::to_string(index++))));
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, because a request spends time waiting on sockets, which CPU time would leave
// out.
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DownloadImage(benchmark::State& state)
{
    auto& server = Server();
    TemporaryFolder folder;
    const auto settings = SettingsFor(folder);
    std::size_t index = 0;
    for (auto _ : state)
        DownloadImage(server.Url("/image/" + std::to_string(index++) + ".png"), settings);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownloadImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One curl process fetches a batch of URLs listed in a config file, into files or /dev/null.
void RunCurlCommandLine(benchmark::State& state, const std::string& kind, bool toFiles)
{
    auto& server = Server();
    TemporaryFolder folder;
    const auto config = folder.Path() / "urls.conf";
    // Runs on across iterations: the first batch covers 0 to 499, the second 500 to 999, so no
    // batch overwrites the files of another.
    std::size_t index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner block closes the stream, which writes out the list before curl reads it.
            std::ofstream list(config);
            for (int i = 0; i < CommandLineBatch; ++i, ++index) {
                const auto name = std::to_string(index) + (toFiles ? ".png" : "");
                list << "url = \"" << server.Url("/" + kind + "/" + name) << "\"\n";
                list << "output = \""
                     << (toFiles ? (folder.Path() / name).string() : std::string("/dev/null"))
                     << "\"\n";
            }
        }
        const std::string command = "curl --silent --config '" + config.string() + "'";
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    // Counting requests, not processes, makes the rate comparable with the in-process benchmarks:
    // four iterations give 2000 items.
    state.SetItemsProcessed(state.iterations() * CommandLineBatch);
}

void BM_CurlCommandLinePages(benchmark::State& state)
{
    RunCurlCommandLine(state, "page", false);
}
BENCHMARK(BM_CurlCommandLinePages)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_CurlCommandLineImages(benchmark::State& state)
{
    RunCurlCommandLine(state, "image", true);
}
BENCHMARK(BM_CurlCommandLineImages)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Page-like text: lines of about 80 bytes ending in LF, a few non-ASCII characters.
std::string PageBody(std::size_t bytes)
{
    const std::string line =
        "<div class=\"item\"><img src=\"/pics/caf\xC3\xA9-42.jpg\" alt=\"x\"></div>\n";
    std::string body;
    // Whole lines are appended, so the text may pass the size asked for by less than one line; the
    // extra room avoids a reallocation.
    body.reserve(bytes + line.size());
    while (body.size() < bytes)
        body += line;
    return body;
}

void BM_DecodePageText(benchmark::State& state)
{
    const std::string body = PageBody(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodePageText(body));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodePageText)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_DecodePageTextFallback(benchmark::State& state)
{
    std::string body = PageBody(static_cast<std::size_t>(state.range(0)) << 20);
    // Replaces the last LF. In UTF-8 this byte opens a three-byte sequence, and with nothing after
    // it the text turns invalid only at its end.
    body.back() = '\xE9'; // one Latin-1 byte at the very end: the whole page is read again
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodePageText(body));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodePageTextFallback)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// Peak resident memory in KiB since the last reset.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // From a line such as "VmHWM: 5120 kB", dropping six characters leaves the number; stol
        // skips the blanks before it and stops at the unit, giving 5120.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void ResetPeakResident()
{
    // On Linux, writing 5 here sets the peak back to the current resident size. The temporary
    // stream closes at the end of the statement, so the write is done when the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DownloadImage1GiB(benchmark::State& state)
{
    auto& server = Server();
    TemporaryFolder folder;
    const auto settings = SettingsFor(folder);
    ResetPeakResident();
    // Read after the reset and with the server already running, so start-up memory is not counted
    // as growth.
    const long before = PeakResidentKiB();
    for (auto _ : state) {
        DownloadImage(server.Url("/huge.png"), settings);
        state.PauseTiming();
        std::filesystem::remove(folder.Path() / "huge.png");
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(PeakResidentKiB() - before);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(HugeBytes));
}
BENCHMARK(BM_DownloadImage1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace zelmora

// Expands to main, so it stands outside the namespaces.
BENCHMARK_MAIN();
