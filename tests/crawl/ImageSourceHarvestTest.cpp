// The per-source rules of a rendered page's harvest, without a browser: downloads are recorded
// instead of made.
#include "ImageSourceHarvest.h"

#include "CookiesFile.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "InlineImages.h"
#include "JobConnection.h"
#include "TemporaryFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TemporaryFolder;

const std::string Page = "http://h.test/gallery.html";
const std::string Logo = "http://h.test/logo.png";
// Two inline pictures whose first 200 characters, all that the list shows, are the same.
const std::string PictureA = "data:image/jpeg;base64," + std::string(300, 'Q') + "AAAA";
// Each picture is 327 characters long and differs only in its last four, so a comparison of the
// listed text would take them for one. The 304 base64 characters decode to 228 bytes, above the
// minimum file size of 100 set below.
const std::string PictureB = "data:image/jpeg;base64," + std::string(300, 'Q') + "BBBB";

// A web address is passed to the download callback, which only records it, while an inline picture
// is decoded and written to the folder by the harvest itself. Rows, downloads and files are
// therefore checked apart.
TEST(ImageSourceHarvestTest, ListsSavesAndStopsPerSource)
{
    struct Case
    {
        std::string name;
        // When true, a source met again is passed over entirely; when false, it is listed again
        // and also downloaded or saved again.
        bool onceAJob;
        // The limit counts listed images: with 2, Logo and PictureA go through, the stop is
        // requested, and PictureB is not handled.
        std::int32_t imageLimit;
        // Sources handled before the run is abandoned; -1 for never.
        int abandonAfter;
        std::vector<std::string> sources;
        std::size_t listed;
        std::vector<std::string> downloads;
        // A file's number is its picture's position in the image list, counted from 0, and
        // downloads use up numbers too. With Logo, A, B, Logo, A all listed, the inline pictures
        // take 1, 2 and 4.
        std::set<std::string> files;
        // Reaching the image limit sets the job's stop flag; abandoning the run leaves it clear.
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"each source once a job",
         true,
         9999,
         -1,
         {Logo, PictureA, PictureB, Logo, PictureA},
         3,
         {Logo},
         {"img_1.jpg", "img_2.jpg"},
         false},
        {"every source as found",
         false,
         9999,
         -1,
         {Logo, PictureA, PictureB, Logo, PictureA},
         5,
         {Logo, Logo},
         {"img_1.jpg", "img_2.jpg", "img_4.jpg"},
         false},
        {"image limit", true, 2, -1, {Logo, PictureA, PictureB}, 2, {Logo}, {"img_1.jpg"}, true},
        {"abandoned", true, 9999, 1, {PictureA, Logo, PictureB}, 1, {}, {"img_0.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        CrawlState state;
        std::vector<std::string> listed;
        std::vector<std::string> downloads;
        std::set<std::string> told;
        ImageSourceHarvest harvest(
            state, {[&](const std::string& entry) { listed.push_back(entry); },
                    [&](const std::string& url, const ImageDownloadSettings& settings,
                        const std::string& referer) {
                        EXPECT_EQ(settings.DownloadFolder, folder.String());
                        EXPECT_EQ(referer, Page);
                        downloads.push_back(url);
                        return std::string();
                    },
                    [&](const std::string&, const std::string& file) { told.insert(file); }});
        CrawlJob job;
        job.DownloadFolder = folder.String();
        job.MinimumFileSize = 100;
        job.ImageLimit = c.imageLimit;
        // The folder, minimum size and limit come from the job, so it has to be set before sources
        // are harvested.
        harvest.SetJob(job);
        // The abandon check reads the rows recorded by the callback, so with a value of 1 it turns
        // true once the first source is listed, and the other two leave no trace.
        harvest.HarvestSources(
            c.sources, c.onceAJob,
            [&] { return c.abandonAfter >= 0 && listed.size() >= std::size_t(c.abandonAfter); },
            Page);

        EXPECT_EQ(listed.size(), c.listed);
        EXPECT_EQ(state.ImageCount(), c.listed);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_LE(listed[i].size(), 200u) << "a long source is listed cut";
        }
        EXPECT_EQ(downloads, c.downloads);
        EXPECT_EQ(folder.Names(), c.files);
        // The set holds distinct paths, so equal sizes mean that no two saved files were reported
        // under the same path.
        EXPECT_EQ(told.size(), c.files.size());
        for (const std::string& name : c.files) {
            // In these cases PictureB is only ever saved as img_2.jpg. A new case that places it
            // elsewhere has to extend this choice.
            const std::string& source = name == "img_2.jpg" ? PictureB : PictureA;
            EXPECT_EQ(ReadFileBytes(folder.Path() / name),
                      DecodeSkippingBase64(DataImagePayload(source)))
                << name;
        }
        EXPECT_EQ(state.StopRequested.load(), c.stopped);
    }
}

TEST(ImageSourceHarvestTest, NothingIsHandledAfterStop)
{
    TemporaryFolder folder;
    CrawlState state;
    int calls = 0;
    ImageSourceHarvest harvest(
        state, {[&](const std::string&) { ++calls; },
                [&](const std::string&, const ImageDownloadSettings&, const std::string&) {
                    ++calls;
                    return std::string();
                },
                {}});
    CrawlJob job;
    job.DownloadFolder = folder.String();
    harvest.SetJob(job);
    // Set after SetJob, so the harvest has to look at the flag before its first source. The
    // sources are one of each kind, since a download and an inline save are separate paths.
    state.StopRequested = true;
    harvest.HarvestSources(
        {Logo, PictureA}, true, [] { return false; }, Page);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state.ImageCount(), 0u);
    EXPECT_TRUE(folder.Names().empty());
}

// The job's connection reaches each download, made once, on the first; at the defaults there is
// none, and the request profile stays the fixed one.
TEST(ImageSourceHarvestTest, DownloadsTakeTheJobsConnection)
{
    TemporaryFolder folder;
    folder.Write("broken.txt", "not a cookie line\n");
    struct Case
    {
        const char* Name;
        ConnectionOptions Options;
        bool Connected;
    };
    ConnectionOptions referring;
    referring.SendReferer = true;
    for (const auto& [name, options, connected] :
         {Case{"defaults", {}, false}, Case{"referrer", referring, true}}) {
        SCOPED_TRACE(name);
        CrawlState state;
        // The addresses are kept to compare identity: two equal pointers show one shared
        // connection, which equal options alone would not.
        std::vector<const JobConnection*> seen;
        ImageSourceHarvest harvest(
            state,
            {[](const std::string&) {},
             [&](const std::string&, const ImageDownloadSettings& settings, const std::string&) {
                 seen.push_back(settings.Connection.get());
                 return std::string();
             },
             {}});
        CrawlJob job;
        job.DownloadFolder = folder.String();
        job.Connection = options;
        harvest.SetJob(job);
        // The "?2" makes the second source a different one; the same address twice would be passed
        // over, leaving a single download to look at.
        harvest.HarvestSources(
            {Logo, Logo + "?2"}, true, [] { return false; }, Page);
        // An ASSERT, because the lines below index both entries.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0] != nullptr, connected);
        // At the defaults this holds as well, with both pointers null.
        EXPECT_EQ(seen[1], seen[0]);
        if (connected) {
            EXPECT_EQ(seen[0]->Options(), options);
        }
    }

    // A cookies file that no longer reads ends the run at its first download.
    CrawlState state;
    ImageSourceHarvest harvest(state, {[](const std::string&) {},
                                       [](const std::string&, const ImageDownloadSettings&,
                                          const std::string&) { return std::string(); },
                                       {}});
    CrawlJob job;
    job.DownloadFolder = folder.String();
    // Setting the job does not report the unreadable file. The error comes with the first
    // download, so SetJob stays outside the expected throw.
    job.Connection.CookiesFile = (folder.Path() / "broken.txt").string();
    harvest.SetJob(job);
    // An inline picture needs no connection, so this call passes with the broken file in place,
    // and the throw below is tied to the web address.
    harvest.HarvestSources(
        {PictureA}, true, [] { return false; }, Page);
    EXPECT_THROW(harvest.HarvestSources(
                     {Logo}, true, [] { return false; }, Page),
                 CookiesFileError);
}

} // namespace
} // namespace zelmora
