// What a job tells its record, and a job resumed from any beginning of that record: it ends with
// the lists and files of one uninterrupted run, with one connection or several.
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "GeneratedSite.h"
#include "JobMemory.h"
#include "JobRecord.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zelmora {
namespace {

using namespace testing::site;
using testing::TemporaryFolder;

constexpr std::uint32_t SiteSeed = 20261218;

struct ListedUrl
{
    std::int64_t Ordinal;
    std::string Url;
    std::string FoundOn;
};
struct DonePage
{
    std::int64_t Ordinal;
    std::string Failure;
};
struct ListedImage
{
    std::int64_t Ordinal;
    std::string Url;
    std::string Page;
};
struct SettledImage
{
    std::int64_t Ordinal;
    ImageSettlement Settlement;
};
using Told = std::variant<ListedUrl, DonePage, ListedImage, SettledImage>;

// Everything a job told, in order.
class ToldRecord : public JobRecord
{
public:
    void UrlListed(std::int64_t ordinal, std::string_view url, std::string_view foundOn) override
    {
        Add(ListedUrl{ordinal, std::string(url), std::string(foundOn)});
    }
    void PageDone(std::int64_t ordinal, std::string_view failure) override
    {
        Add(DonePage{ordinal, std::string(failure)});
    }
    void ImageListed(std::int64_t ordinal, std::string_view url, std::string_view page) override
    {
        Add(ListedImage{ordinal, std::string(url), std::string(page)});
    }
    void ImageSettled(std::int64_t ordinal, const ImageSettlement& settlement) override
    {
        Add(SettledImage{ordinal, settlement});
    }
    std::string SaveMarker(std::int64_t) const override { return {}; }
    void ThrowIfFailed() override {}

    std::vector<Told> All() const
    {
        const std::lock_guard lock(m_mutex);
        return m_told;
    }

private:
    void Add(Told told)
    {
        const std::lock_guard lock(m_mutex);
        m_told.push_back(std::move(told));
    }

    mutable std::mutex m_mutex;
    std::vector<Told> m_told;
};

// Presses STOP when the image list reaches a count, as a user would.
class StopAtImage : public CrawlEvents
{
public:
    StopAtImage(CrawlState& state, std::int64_t count) : m_state(state), m_count(count) {}

    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t count) override
    {
        if (count == m_count)
            m_state.RequestStop();
    }
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

private:
    CrawlState& m_state;
    std::int64_t m_count;
};

// The folder's files by name, with the digests of their bytes.
std::map<std::string, std::string> FolderDigests(const TemporaryFolder& folder)
{
    std::map<std::string, std::string> digests;
    for (const std::string& name : folder.Names())
        digests[name] = Sha256(folder.Read(name));
    return digests;
}

// The files one folder has and the other has not, or has with other bytes: what a failure shows.
std::string FilesApart(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& expected)
{
    std::string apart;
    for (const auto& [name, digest] : got)
        if (const auto found = expected.find(name); found == expected.end() || found->second != digest)
            apart += " +" + name;
    for (const auto& [name, digest] : expected)
        if (const auto found = got.find(name); found == got.end() || found->second != digest)
            apart += " -" + name;
    return apart;
}

struct JobRun
{
    std::vector<std::string> Urls;
    std::vector<std::string> Images;
    std::vector<Told> Record;
    std::map<std::string, std::string> Files;
};

CrawlJob SiteJob(const SiteServers& servers, const TemporaryFolder& folder, int connections,
                 std::int32_t imageLimit)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = {servers.StartUrl()};
    job.IgnoreURLS = {};
    job.DownloadFolder = folder.String();
    job.Connections = connections;
    job.ImageLimit = imageLimit;
    // Well above what an answer takes on a busy machine.
    job.ConnectionTimeoutMs = 20000;
    return job;
}

JobRun RunJob(const CrawlJob& job, const TemporaryFolder& folder,
              const ResumePoint* resume = nullptr, std::int64_t stopAtImage = 0)
{
    CrawlState state;
    StopAtImage events(state, stopAtImage);
    ToldRecord record;
    JobMemory memory;
    memory.Record = &record;
    memory.Resume = resume;
    TCollector(job, state, events, nullptr, memory).CollectNow();
    return {state.Urls(), state.Images(), record.All(), FolderDigests(folder)};
}

// What a journal keeps of the first told entries of a record, as the resumed job reads it, in a
// folder that holds the files saved so far (copied there from another folder, unless it is that).
ResumePoint PointAfter(const std::vector<Told>& record, std::size_t told,
                       const std::filesystem::path& from, const TemporaryFolder& folder)
{
    ResumePoint point;
    for (std::size_t index = 0; index < told; ++index) {
        if (const auto* url = std::get_if<ListedUrl>(&record[index])) {
            EXPECT_EQ(url->Ordinal, static_cast<std::int64_t>(point.Urls.size()) + 1);
            point.Urls.push_back({url->Url, url->FoundOn, false});
        } else if (const auto* page = std::get_if<DonePage>(&record[index])) {
            point.Urls.at(static_cast<std::size_t>(page->Ordinal) - 1).Done = true;
        } else if (const auto* image = std::get_if<ListedImage>(&record[index])) {
            EXPECT_EQ(image->Ordinal, static_cast<std::int64_t>(point.Images.size()) + 1);
            point.Images.push_back({image->Url, image->Page, false, ImageFate::NotDownloaded, {}});
        } else if (const auto* settled = std::get_if<SettledImage>(&record[index])) {
            auto& listed = point.Images.at(static_cast<std::size_t>(settled->Ordinal) - 1);
            listed.Settled = true;
            listed.Fate = settled->Settlement.Fate;
            if (!settled->Settlement.File.empty()) {
                const auto name = std::filesystem::path(settled->Settlement.File).filename();
                if (from != folder.Path())
                    std::filesystem::copy_file(from / name, folder.Path() / name);
                listed.File = (folder.Path() / name).string();
            }
        }
    }
    return point;
}

std::vector<std::int64_t> SettledOrdinals(const std::vector<Told>& record)
{
    std::vector<std::int64_t> ordinals;
    for (const Told& told : record)
        if (const auto* settled = std::get_if<SettledImage>(&told))
            ordinals.push_back(settled->Ordinal);
    return ordinals;
}

// Each list entry is told once, in order, before anything is told of it; every image is settled
// exactly once, in the order the images were listed.
void ExpectWellFormed(const JobRun& run)
{
    std::int64_t urls = 0;
    std::int64_t images = 0;
    std::set<std::int64_t> done;
    for (const Told& told : run.Record) {
        if (const auto* url = std::get_if<ListedUrl>(&told)) {
            EXPECT_EQ(url->Ordinal, ++urls);
            EXPECT_EQ(run.Urls.at(static_cast<std::size_t>(url->Ordinal) - 1), url->Url);
        } else if (const auto* page = std::get_if<DonePage>(&told)) {
            EXPECT_LE(page->Ordinal, urls);
            EXPECT_TRUE(done.insert(page->Ordinal).second);
        } else if (const auto* image = std::get_if<ListedImage>(&told)) {
            EXPECT_EQ(image->Ordinal, ++images);
            EXPECT_EQ(run.Images.at(static_cast<std::size_t>(image->Ordinal) - 1), image->Url);
        } else if (const auto* settled = std::get_if<SettledImage>(&told)) {
            EXPECT_LE(settled->Ordinal, images);
        }
    }
    EXPECT_EQ(urls, static_cast<std::int64_t>(run.Urls.size()));
    EXPECT_EQ(images, static_cast<std::int64_t>(run.Images.size()));
    std::vector<std::int64_t> everyImage(run.Images.size());
    std::iota(everyImage.begin(), everyImage.end(), 1);
    EXPECT_EQ(SettledOrdinals(run.Record), everyImage);
}

// The fates told of a whole run, by name, with the files saved.
std::map<std::string, int> FateCounts(const std::vector<Told>& record)
{
    std::map<std::string, int> counts;
    for (const Told& told : record)
        if (const auto* settled = std::get_if<SettledImage>(&told))
            ++counts[std::string(ImageFateName(settled->Settlement.Fate))];
    return counts;
}

TEST(ResumedJobTest, AJobTellsItsRecordEveryEntryAndWhatBecameOfEachImage)
{
    const GeneratedSite site(SiteSeed);
    const SiteServers servers(site, {"plain", true, false, false});
    std::map<int, JobRun> runs;
    for (const int connections : {1, 8}) {
        SCOPED_TRACE(connections);
        TemporaryFolder folder;
        runs[connections] = RunJob(SiteJob(servers, folder, connections, 9999), folder);
        ExpectWellFormed(runs[connections]);
    }
    EXPECT_EQ(runs[1].Images, runs[8].Images);
    EXPECT_EQ(SettledOrdinals(runs[1].Record), SettledOrdinals(runs[8].Record));
    const std::map<std::string, int> fates = FateCounts(runs[1].Record);
    EXPECT_EQ(fates, FateCounts(runs[8].Record));
    for (const char* fate : {"saved", "too small", "failed"})
        EXPECT_GT(fates.count(fate) != 0 ? fates.at(fate) : 0, 0) << fate;
}

// A crash can come after any call: whatever beginning of the record outlived it, with the files
// saved so far, the resumed job ends where the uninterrupted one did.
TEST(ResumedJobTest, AJobResumedFromAnyPointEndsWithTheListsAndFilesOfOneUninterruptedRun)
{
    const GeneratedSite site(SiteSeed);
    const SiteServers servers(site, {"plain", true, false, false});
    std::mt19937 random(SiteSeed);
    for (const int connections : {1, 8}) {
        for (const std::int32_t imageLimit : {9999, 90}) {
            SCOPED_TRACE(std::to_string(connections) + " connections, image limit " +
                         std::to_string(imageLimit));
            TemporaryFolder whole;
            const JobRun uninterrupted =
                RunJob(SiteJob(servers, whole, connections, imageLimit), whole);
            ASSERT_GT(uninterrupted.Record.size(), 100u);
            std::vector<std::size_t> points = {0, 1, uninterrupted.Record.size()};
            for (int i = 0; i < 5; ++i)
                points.push_back(random() % uninterrupted.Record.size());
            for (const std::size_t told : points) {
                SCOPED_TRACE("resumed after " + std::to_string(told) + " of " +
                             std::to_string(uninterrupted.Record.size()));
                TemporaryFolder folder;
                const ResumePoint point =
                    PointAfter(uninterrupted.Record, told, whole.Path(), folder);
                const JobRun resumed =
                    RunJob(SiteJob(servers, folder, connections, imageLimit), folder, &point);
                EXPECT_EQ(resumed.Urls, uninterrupted.Urls);
                EXPECT_EQ(resumed.Images, uninterrupted.Images);
                EXPECT_EQ(resumed.Files, uninterrupted.Files)
                    << FilesApart(resumed.Files, uninterrupted.Files);
            }
        }
    }
}

// STOP cuts a page short and, with several connections, cancels the images under way: the job
// resumed from its record asks for them again and deals with that page once more.
TEST(ResumedJobTest, AJobStoppedAndResumedEndsWithTheListsAndFilesOfOneUninterruptedRun)
{
    const GeneratedSite site(SiteSeed);
    const SiteServers servers(site, {"plain", true, false, false});
    for (const int connections : {1, 8}) {
        SCOPED_TRACE(connections);
        TemporaryFolder whole;
        const JobRun uninterrupted = RunJob(SiteJob(servers, whole, connections, 9999), whole);
        for (const std::int64_t stopAt : {1, 37, 120}) {
            SCOPED_TRACE("stopped at image " + std::to_string(stopAt));
            TemporaryFolder folder;
            const CrawlJob job = SiteJob(servers, folder, connections, 9999);
            const JobRun stopped = RunJob(job, folder, nullptr, stopAt);
            ASSERT_LT(stopped.Images.size(), uninterrupted.Images.size());
            const ResumePoint point =
                PointAfter(stopped.Record, stopped.Record.size(), folder.Path(), folder);
            const JobRun resumed = RunJob(job, folder, &point);
            EXPECT_EQ(resumed.Urls, uninterrupted.Urls);
            EXPECT_EQ(resumed.Images, uninterrupted.Images);
            EXPECT_EQ(resumed.Files, uninterrupted.Files)
                << FilesApart(resumed.Files, uninterrupted.Files);
        }
    }
}

} // namespace
} // namespace zelmora
