// After a crash, a save marker tells which file an image took when its fate was not written:
// going on with the job records it, and every marker that tells nothing more goes.
#include "SaveMarkers.h"

#include "FolderJournal.h"
#include "SampleImages.h"
#include "Sha256Hex.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unordered_map>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

TEST(SaveMarkersTest, OnlyTheNamesOfMarkersAreMarkers)
{
    const auto marker = SaveMarkers::Parse(".zelmora-saved-12-345");
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->Job, 12);
    EXPECT_EQ(marker->Ordinal, 345);
    for (const char* other :
         {".zelmora-saved-12-345.part", ".zelmora-saved-12", ".zelmora-saved--3",
          ".zelmora-saved-1-+3", ".zelmora-saved-01-3", ".zelmora-saved-1-0", ".zelmora-saved-a-1",
          ".zelmora-saved-1-99999999999999999999", "zelmora-saved-1-2", ".zelmora-1-2.part", ""})
        EXPECT_FALSE(SaveMarkers::Parse(other).has_value()) << other;
    EXPECT_EQ(SaveMarkers::PathOf("/f", 3, 7), "/f/.zelmora-saved-3-7");
}

// A job that stopped with images 1 to 6 listed, 1 saved and 4 too small, as a crash leaves it,
// with the markers the crawl had made.
class CrashedJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            FolderJournal journal(folder.String(), true);
            JobRecord& record = journal.Begin(CrawlJob{}, false);
            for (std::int64_t ordinal = 1; ordinal <= 6; ++ordinal)
                record.ImageListed(ordinal, "http://a.test/" + std::to_string(ordinal) + ".png",
                                   "http://a.test/");
            folder.Write("one.png", "one");
            Mark(1, "one.png");
            record.ImageSettled(1, {ImageFate::Saved, Path("one.png"), ""});
            record.ImageSettled(4, {ImageFate::TooSmall, "", ""});
        }
        // Image 2 took its name; image 3's file was linked but never named; image 4 has a fate;
        // image 5 has a hidden link only; image 9 was never written as listed.
        folder.Write("two.png", picture);
        Mark(2, "two.png");
        folder.Write(".zelmora-saved-1-3", "unnamed");
        Mark(4, "two.png");
        folder.Write(".hidden.png", "hidden");
        Mark(5, ".hidden.png");
        folder.Write("nine.png", "nine");
        Mark(9, "nine.png");
        // Of another job; then files that are no markers.
        folder.Write(".zelmora-saved-7-2", "other job");
        folder.Write(".zelmora-a1b2.part", "being written");
        folder.Write(".zelmora-saved-1-6.part", "being written");
    }

    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }

    void Mark(std::int64_t ordinal, const std::string& name) const
    {
        fs::create_hard_link(folder.Path() / name,
                             SaveMarkers::PathOf(folder.String(), 1, ordinal));
    }

    const TemporaryFolder folder;
    const std::string picture = testing::Gif(7, 9);
};

TEST_F(CrashedJob, GoingOnRecordsTheNamedFileAndRemovesEveryMarker)
{
    FolderJournal journal(folder.String(), false);
    const auto job = journal.LastJob();
    ASSERT_TRUE(job.has_value());
    ASSERT_TRUE(job->CanResume());
    const ResumePoint point = journal.PointOf(*job);

    ASSERT_EQ(point.Images.size(), 6u);
    const bool settled[] = {true, true, false, true, false, false};
    for (std::size_t index = 0; index < 6; ++index)
        EXPECT_EQ(point.Images[index].Settled, settled[index]) << index + 1;
    const std::vector<ReportRow> report = journal.Report(job->Id);
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[1].Outcome, "saved");
    EXPECT_EQ(report[1].File, "two.png");
    EXPECT_EQ(report[1].Bytes, static_cast<std::int64_t>(picture.size()));
    EXPECT_EQ(report[1].Sha256, testing::Sha256Hex(picture));
    EXPECT_EQ(report[1].Width, 7);
    EXPECT_EQ(report[1].Height, 9);
    EXPECT_EQ(report[3].Outcome, "too small");
    EXPECT_EQ(journal.EarlierImages().at("http://a.test/2.png").File, Path("two.png"));

    // Image 9, listed after the record ended, is told by its file; its marker stays until the
    // job goes on past it.
    EXPECT_EQ(point.FilesBeyondRecord,
              (std::unordered_map<std::int64_t, std::string>{{9, Path("nine.png")}}));

    // The files stay; the other markers go, those that are not markers stay.
    std::set<std::string> names = folder.Names();
    names.erase(std::string(JournalFileName) + "-wal");
    EXPECT_EQ(names,
              (std::set<std::string>{std::string(JournalFileName), ".hidden.png",
                                     ".zelmora-a1b2.part", ".zelmora-saved-1-6.part",
                                     ".zelmora-saved-1-9", "nine.png", "one.png", "two.png"}));
}

TEST_F(CrashedJob, TheWriterRemovesTheMarkerOfASavedImageOnceWritten)
{
    EXPECT_FALSE(fs::exists(SaveMarkers::PathOf(folder.String(), 1, 1)));
    EXPECT_TRUE(fs::exists(folder.Path() / "one.png"));
}

// A job killed just after its end was written keeps markers its writer had not removed yet: the
// next look at the finished job removes them, and so does the next job's start; files stay.
TEST_F(CrashedJob, AFinishedJobsMarkersGoWhenItIsReadAndWhenTheNextJobBegins)
{
    const auto markersIn = [this] {
        std::set<std::string> markers;
        for (const std::string& name : folder.Names())
            if (SaveMarkers::Parse(name))
                markers.insert(name);
        return markers;
    };
    FolderJournal journal(folder.String(), false);
    JournaledJob job = journal.LastJob().value();
    journal.Continue(job);
    journal.End(JobEnd::Finished);
    ASSERT_FALSE(markersIn().empty());
    journal.PointOf(journal.LastJob().value());
    EXPECT_TRUE(markersIn().empty());
    EXPECT_TRUE(fs::exists(folder.Path() / "two.png"));

    fs::create_hard_link(folder.Path() / "two.png", SaveMarkers::PathOf(folder.String(), 1, 2));
    journal.Begin(CrawlJob{}, false);
    EXPECT_TRUE(markersIn().empty());
    journal.End(JobEnd::Finished);
}

TEST_F(CrashedJob, TheMarkersOfTheJobBeingRecordedStay)
{
    FolderJournal journal(folder.String(), false);
    const JournaledJob crashed = journal.LastJob().value();
    journal.Continue(crashed);
    // Asked for again while the job runs, its own markers are live; another job's are not.
    journal.PointOf(crashed);
    EXPECT_TRUE(fs::exists(SaveMarkers::PathOf(folder.String(), 1, 2)));
    EXPECT_FALSE(fs::exists(folder.Path() / ".zelmora-saved-7-2"));
    journal.End(JobEnd::Stopped);
    journal.PointOf(journal.LastJob().value());
    EXPECT_FALSE(fs::exists(SaveMarkers::PathOf(folder.String(), 1, 2)));
}

} // namespace
} // namespace zelmora
