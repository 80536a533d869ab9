// How long a job of 100,000 URLs and 100,000 images, killed before its last page, takes to resume:
// from opening its journal to the first page it starts, its lists restored. Also how long the
// journal takes to write such a job, told as fast as a crawl can tell it.
//
// Usage: build/bin/journal_bench [URLS] [RUNS]
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "FolderJournal.h"
#include "JobJournal.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zelmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Nothing listens on the discard port: the one page left fails at once.
const std::string Site = "http://127.0.0.1:9";

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stops the job at its first page, noting when that came.
class FirstPage : public CrawlEvents
{
public:
    explicit FirstPage(CrawlState& state) : m_state(state) {}

    void PageStarted(const std::string&, std::int64_t ordinal) override
    {
        if (m_started)
            return;
        m_started = Clock::now();
        m_ordinal = ordinal;
        m_state.RequestStop();
    }
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    std::optional<Clock::time_point> Started() const { return m_started; }
    std::int64_t Ordinal() const { return m_ordinal; }

private:
    CrawlState& m_state;
    std::optional<Clock::time_point> m_started;
    std::int64_t m_ordinal = 0;
};

CrawlJob BenchJob(const testing::TemporaryFolder& folder)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = {Site + "/page/0.html"};
    job.DownloadFolder = folder.String();
    job.ImageLimit = 999999999;
    return job;
}

// A job killed before its last page: every URL listed, all but the last page done, every image
// settled.
double WriteKilledJob(const testing::TemporaryFolder& folder, std::int64_t urls)
{
    const auto start = Clock::now();
    FolderJournal journal(folder.String(), true);
    JobRecord& record = journal.Begin(BenchJob(folder), false);
    for (std::int64_t ordinal = 1; ordinal <= urls; ++ordinal) {
        const std::string page = Site + "/page/" + std::to_string(ordinal - 1) + ".html";
        record.UrlListed(ordinal, page, ordinal == 1 ? "" : Site + "/page/0.html");
        const std::string image = Site + "/img/" + std::to_string(ordinal) + ".png";
        record.ImageListed(ordinal, image, page);
        record.ImageSettled(ordinal, {ImageFate::Failed, {}, "HTTP 404"});
        if (ordinal < urls)
            record.PageDone(ordinal, {});
    }
    // Left unended, as a kill leaves it; the journal writes what it was told as it closes.
    return SecondsSince(start);
}

struct Resume
{
    double Opened = 0;
    double FirstPage = 0;
    std::int64_t Ordinal = 0;
};

Resume ResumeOnce(const testing::TemporaryFolder& folder)
{
    const auto start = Clock::now();
    const auto journal = JobJournal::ForLastJob(folder.String());
    Resume resume;
    resume.Opened = SecondsSince(start);
    CrawlState state;
    FirstPage events(state);
    TCollector(journal->Job(), state, events, nullptr, journal->Memory()).CollectNow();
    journal->End(std::nullopt, true);
    resume.FirstPage = std::chrono::duration<double>(*events.Started() - start).count();
    resume.Ordinal = events.Ordinal();
    return resume;
}

} // namespace
} // namespace zelmora::bench

int main(int argc, char** argv)
{
    using namespace zelmora::bench;
    const std::int64_t urls = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const zelmora::testing::TemporaryFolder folder;
    const double written = WriteKilledJob(folder, urls);
    std::printf("a job of %lld URLs and %lld images told and written in %.2f s\n",
                static_cast<long long>(urls), static_cast<long long>(urls), written);
    std::vector<double> first;
    for (int run = 0; run < runs; ++run) {
        const Resume resume = ResumeOnce(folder);
        first.push_back(resume.FirstPage);
        std::printf("resume %d: journal opened in %.3f s, first page (%lld) started after %.3f s\n",
                    run + 1, resume.Opened, static_cast<long long>(resume.Ordinal),
                    resume.FirstPage);
    }
    std::sort(first.begin(), first.end());
    std::printf("median time to the first page of the resumed job: %.3f s\n",
                first[first.size() / 2]);
    return 0;
}
