// Looking for a copy of a new file in a folder of 100,000 files must cost little more than
// listing the folder once, and each later file almost nothing: contents are read only for equal
// sizes. The files are sparse, of distinct sizes, so the folder costs no disk space.
#include "DuplicateIndex.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace zelmora::bench {
namespace {

constexpr int FolderFiles = 100000;
constexpr std::uintmax_t FirstSize = 4096;

void Fill(const testing::TemporaryFolder& folder)
{
    for (int i = 0; i < FolderFiles; ++i) {
        const auto path = folder.Path() / ("image" + std::to_string(i) + ".jpg");
        testing::WriteFileBytes(path, "");
        std::filesystem::resize_file(path, FirstSize + static_cast<std::uintmax_t>(i));
    }
}

const testing::TemporaryFolder& FullFolder()
{
    static const testing::TemporaryFolder folder;
    static const bool filled = (Fill(folder), true);
    benchmark::DoNotOptimize(filled);
    return folder;
}

// A new file of the given size outside the folder.
std::string Candidate(const testing::TemporaryFolder& elsewhere, std::uintmax_t size)
{
    const auto path = elsewhere.Path() / "candidate.jpg";
    testing::WriteFileBytes(path, "x");
    std::filesystem::resize_file(path, size);
    return path.string();
}

void BM_ListFolderOnly(benchmark::State& state)
{
    const auto& folder = FullFolder();
    for (auto _ : state) {
        std::uintmax_t total = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            total += entry.file_size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ListFolderOnly)->Unit(benchmark::kMillisecond);

void BM_FirstCheckListsTheFolder(benchmark::State& state)
{
    const auto& folder = FullFolder();
    const testing::TemporaryFolder elsewhere;
    const std::string candidate = Candidate(elsewhere, FirstSize + FolderFiles);
    for (auto _ : state) {
        DuplicateIndex index(folder.String());
        benchmark::DoNotOptimize(index.HoldsCopyOf(candidate));
    }
}
BENCHMARK(BM_FirstCheckListsTheFolder)->Unit(benchmark::kMillisecond);

// Later checks: a size no file has, and a size one file shares (both read once, then the
// folder's file is known).
void BM_LaterCheck(benchmark::State& state)
{
    const auto& folder = FullFolder();
    const testing::TemporaryFolder elsewhere;
    const bool sharedSize = state.range(0) != 0;
    const std::string candidate =
        Candidate(elsewhere, sharedSize ? FirstSize + FolderFiles / 2 : FirstSize + FolderFiles);
    DuplicateIndex index(folder.String());
    index.HoldsCopyOf(candidate);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.HoldsCopyOf(candidate));
}
BENCHMARK(BM_LaterCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zelmora::bench

BENCHMARK_MAIN();
