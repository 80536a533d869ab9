// A disk that refuses a picture (full, or past a size the kernel allows) ends the job with the
// file and the reason, as a file that cannot be created does; nothing half-written stays, and
// every picture saved before is whole. One connection and several alike, with and without the
// checks that keep a picture in memory until it is committed.
#include "CrawlJob.h"
#include "CrawlState.h"
#include "FileSizeLimit.h"
#include "HttpFetcher.h"
#include "ListedImages.h"
#include "LocalHttpServer.h"
#include "SmallDisk.h"
#include "TCollector.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::ListedImages;
using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::TemporaryFolder;

// A page of numbered pictures, each of its own bytes. Their numbers have two digits: a page's
// pictures are listed in the order of their URLs.
class PicturePage : public ::testing::Test
{
protected:
    static std::string NameOf(std::size_t number)
    {
        return (number < 10 ? "p0" : "p") + std::to_string(number) + ".png";
    }

    void ServePictures(const std::vector<std::size_t>& sizes)
    {
        std::string page;
        for (std::size_t index = 0; index < sizes.size(); ++index) {
            const std::string name = NameOf(index + 1);
            std::string bytes(sizes[index], static_cast<char>('a' + index % 26));
            bytes.replace(0, name.size(), name);
            pictures[name] = bytes;
            page += "<img src=\"" + name + "\">\n";
            server.Routes().Get("/" + name,
                                [bytes](const httplib::Request&, httplib::Response& response) {
                                    response.set_content(bytes, "image/png");
                                });
        }
        server.Routes().Get("/", [page](const httplib::Request&, httplib::Response& response) {
            response.set_content(page, "text/html");
        });
        server.Start();
    }

    struct Outcome
    {
        std::string Error;
        std::vector<std::string> Listed;
    };

    Outcome RunInto(const std::filesystem::path& folder, int connections, bool checks)
    {
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        job.StartUrls = {server.Url("/")};
        job.DownloadFolder = folder.string();
        job.Connections = connections;
        job.SkipDuplicates = checks;
        CrawlState state;
        ListedImages events;
        Outcome outcome;
        try {
            TCollector(job, state, events).CollectNow();
        } catch (const TransferError& error) {
            outcome.Error = error.what();
        }
        outcome.Listed = events.Images();
        return outcome;
    }

    // The folder holds the first N pictures, each whole, and nothing else; gives N.
    std::size_t ExpectWholePrefix(const std::filesystem::path& folder)
    {
        std::size_t count = 0;
        while (std::filesystem::exists(folder / NameOf(count + 1)))
            ++count;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++entries;
        EXPECT_EQ(entries, count) << "only whole pictures, in order, and nothing hidden";
        for (std::size_t index = 1; index <= count; ++index) {
            const std::string name = NameOf(index);
            EXPECT_TRUE(ReadFileBytes(folder / name) == pictures[name]) << name;
        }
        return count;
    }

    std::map<std::string, std::string> pictures;
    LocalHttpServer server;
};

TEST_F(PicturePage, APictureTheDiskRefusesEndsTheJobNamingItsFile)
{
    // The third picture is larger than a file may grow.
    ServePictures({3000, 3000, 9000, 3000, 3000});
    for (const int connections : {1, 8}) {
        for (const bool checks : {false, true}) {
            SCOPED_TRACE(std::to_string(connections) + (checks ? " with checks" : ""));
            TemporaryFolder folder;
            Outcome outcome;
            {
                const testing::FileSizeLimit limit(5000);
                outcome = RunInto(folder.Path(), connections, checks);
            }
            EXPECT_EQ(outcome.Error, "Cannot write file \"" + (folder.Path() / "p03.png").string() +
                                         "\". " + std::strerror(EFBIG));
            EXPECT_EQ(ExpectWholePrefix(folder.Path()), 2u);
            ASSERT_GE(outcome.Listed.size(), 3u) << "the list keeps what was found";
            EXPECT_EQ(outcome.Listed[2], server.Url("/p03.png"));
        }
    }
}

TEST_F(PicturePage, AFullDiskEndsTheJobWithWholePicturesBeforeIt)
{
    // Twice what the disk holds.
    ServePictures(std::vector<std::size_t>(40, 50 * 1024));
    for (const int connections : {1, 8}) {
        for (const bool checks : {false, true}) {
            SCOPED_TRACE(std::to_string(connections) + (checks ? " with checks" : ""));
            TemporaryFolder root;
            const testing::SmallDisk disk(root.Path() / "disk", "1m");
            if (!disk.Mounted())
                GTEST_SKIP() << "no file system can be mounted here (" << std::strerror(errno)
                             << "); the file size limit shows the same";
            const Outcome outcome = RunInto(root.Path() / "disk", connections, checks);
            const std::size_t saved = ExpectWholePrefix(root.Path() / "disk");
            EXPECT_GT(saved, 0u);
            EXPECT_LT(saved, 40u);
            const std::string refused = (root.Path() / "disk" / NameOf(saved + 1)).string();
            EXPECT_EQ(outcome.Error,
                      "Cannot write file \"" + refused + "\". " + std::strerror(ENOSPC));
        }
    }
}

} // namespace
} // namespace zelmora
