// Jobs whose saved files go through the image checks: what stays in the folder, with one
// connection and with several, and a job run twice into one folder.
#include "CrawlEvents.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "LocalHttpServer.h"
#include "SampleImages.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;

// Tells how many files were told of as saved; nothing else matters here.
class SavedCount : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void ImageSaved(const std::string&, const std::string& file) override
    {
        Files.insert(std::filesystem::path(file).filename().string());
    }
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    std::set<std::string> Files;
};

struct Sample
{
    std::string Path;
    std::string Bytes;
};

// A picture, a small one, an error page under an image's name, a copy of the first under another
// name, an SVG (no size to read) and a GIF.
const std::vector<Sample>& Samples()
{
    static const std::vector<Sample> samples = {
        {"/a/big.png", testing::Png(800, 600)},
        {"/b/small.png", testing::Png(10, 10)},
        {"/c/page.png", "<html><body>Not found</body></html>"},
        {"/d/copy.png", testing::Png(800, 600)},
        {"/e/logo.svg", testing::Svg()},
        {"/f/other.gif", testing::Gif(300, 300)},
    };
    return samples;
}

class CheckedJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string page;
        for (const Sample& sample : Samples()) {
            page += "<img src=\"" + sample.Path + "\">";
            const std::string bytes = sample.Bytes;
            server.Routes().Get(sample.Path,
                                [bytes](const httplib::Request&, httplib::Response& response) {
                                    response.set_content(bytes, "image/png");
                                });
        }
        server.Routes().Get("/", [page](const httplib::Request&, httplib::Response& response) {
            response.set_content(page, "text/html");
        });
        server.Start();
    }

    CrawlJob Job(const TemporaryFolder& folder, std::int32_t connections) const
    {
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        job.StartUrls = {server.Url("/")};
        job.Recursive = false;
        job.IgnoreURLS = {};
        job.MinimumFileSize = 1;
        job.DownloadFolder = folder.String();
        job.Connections = connections;
        return job;
    }

    // Runs the job; gives the names in the folder, keeps the names told of as saved in LastSaved
    // and checks that the image list is whole.
    std::set<std::string> Run(const CrawlJob& job, const TemporaryFolder& folder)
    {
        CrawlState state;
        SavedCount events;
        TCollector(job, state, events).CollectNow();
        std::vector<std::string> listed;
        for (const Sample& sample : Samples())
            listed.push_back(server.Url(sample.Path));
        EXPECT_EQ(state.Images(), listed) << "the image list keeps every accepted URL";
        const std::set<std::string> names = folder.Names();
        for (const std::string& name : names)
            EXPECT_FALSE(name.starts_with(".")) << name;
        LastSaved = events.Files;
        return names;
    }

    LocalHttpServer server;
    // The files the last run told of as saved.
    std::set<std::string> LastSaved;
};

TEST_F(CheckedJobTest, EachCheckDeletesWhatFailsIt)
{
    struct Case
    {
        const char* name;
        bool onlyImages;
        std::int32_t width;
        std::int32_t height;
        bool skipDuplicates;
        std::set<std::string> kept;
    };
    const std::set<std::string> all = {"big.png",  "small.png", "page.png",
                                       "copy.png", "logo.svg",  "other.gif"};
    const Case cases[] = {
        {"no check", false, 0, 0, false, all},
        {"only real images",
         true,
         0,
         0,
         false,
         {"big.png", "small.png", "copy.png", "logo.svg", "other.gif"}},
        {"at least 100x100",
         false,
         100,
         100,
         false,
         {"big.png", "page.png", "copy.png", "logo.svg", "other.gif"}},
        {"at least 500 wide",
         false,
         500,
         0,
         false,
         {"big.png", "page.png", "copy.png", "logo.svg"}},
        {"no duplicates",
         false,
         0,
         0,
         true,
         {"big.png", "small.png", "page.png", "logo.svg", "other.gif"}},
        {"all three", true, 100, 100, true, {"big.png", "logo.svg", "other.gif"}},
    };
    for (const Case& c : cases) {
        for (const std::int32_t connections : {1, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(connections) + " connections");
            TemporaryFolder folder;
            CrawlJob job = Job(folder, connections);
            job.OnlyRealImages = c.onlyImages;
            job.MinimumWidth = c.width;
            job.MinimumHeight = c.height;
            job.SkipDuplicates = c.skipDuplicates;
            EXPECT_EQ(Run(job, folder), c.kept);
            EXPECT_EQ(LastSaved, c.kept) << "every file kept is told of, no other";
        }
    }
}

// The second run finds every picture in the folder already: the folder stays as it was.
TEST_F(CheckedJobTest, TheSameJobTwiceWithoutDuplicatesLeavesTheFolderAsAfterTheFirst)
{
    for (const std::int32_t connections : {1, 8}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        TemporaryFolder folder;
        CrawlJob job = Job(folder, connections);
        job.SkipDuplicates = true;
        const std::set<std::string> first = Run(job, folder);
        EXPECT_EQ(first.size(), 5u);
        EXPECT_EQ(Run(job, folder), first);
        EXPECT_TRUE(LastSaved.empty());
    }
}

} // namespace
} // namespace zelmora
