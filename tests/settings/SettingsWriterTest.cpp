/*
 * Checks how a writer that saves settings in the background gathers changes, answers reads
 * meanwhile, reports failures and ends. The fixture pairs a file in a temporary folder with a disk
 * that can hold a write or make writes fail, which fixes the order of events instead of leaving it
 * to timing. Tests that hold a write hand over one value, wait until its write is held, hand over
 * more, then release.
 */
#include "SettingsWriter.h"

#include "TemporaryFolder.h"
#include "TestDisk.h"
#include "WaitUntil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelmora {
namespace {

using testing::TestDisk;
using testing::WaitUntil;

class SettingsWriterTest : public ::testing::Test
{
protected:
    std::string FilePath() const { return (m_folder.Path() / "settings.ini").string(); }
    std::string FileBytes() const { return m_folder.Read("settings.ini"); }

    std::vector<SettingsWriteFailure> Failures() const
    {
        const std::lock_guard lock(m_failuresMutex);
        return m_failures;
    }

    testing::TemporaryFolder m_folder;
    TestDisk m_disk;
    mutable std::mutex m_failuresMutex;
    std::vector<SettingsWriteFailure> m_failures;
    // Declared last because it is built from m_folder and m_disk, and its callback uses the mutex
    // and the list. Members are destroyed in reverse order, so the writer ends while all of these
    // still exist.
    SettingsWriter m_writer{FilePath(),
                            [this](const SettingsWriteFailure& failure) {
                                const std::lock_guard lock(m_failuresMutex);
                                m_failures.push_back(failure);
                            },
                            m_disk.Sync()};
};

TEST_F(SettingsWriterTest, ChangesMadeDuringAWriteGoIntoTheNextWriteTogether)
{
    m_disk.HoldNextWrite();
    m_writer.WriteText("A", "1");
    ASSERT_TRUE(m_disk.WaitUntilHeld());
    // The value under way is what reads see, though the file does not hold it yet.
    EXPECT_EQ(m_writer.ReadText("A"), "1");
    EXPECT_EQ(FileBytes(), "");

    m_writer.WriteText("B", "2");
    m_writer.WriteText("a", "3");
    m_writer.WriteText("C", "line\r\nbreak");
    m_writer.WriteInteger("B", -4);
    // Counts calls, not distinct keys: A, B, a, C and B again make 5.
    EXPECT_EQ(m_writer.HandedOver(), 5u);
    EXPECT_EQ(m_writer.ReadText("A"), "3");
    EXPECT_EQ(m_writer.ReadInteger("B", 0), -4);
    EXPECT_EQ(m_writer.ReadText("C"), "line#13#10break") << "as the file will give it back";
    EXPECT_EQ(m_writer.ReadText("Missing"), "");

    m_disk.Release();
    EXPECT_FALSE(m_writer.Flush());
    // Five hand-overs make two writes: the first took A=1 alone, the second the last value of each
    // waiting key. Writing "a" changed the value of A and kept its spelling; B went from 2 to -4.
    EXPECT_EQ(m_disk.Writes(),
              (std::vector<std::string>{"[Settings]\r\nA=1\r\n",
                                        "[Settings]\r\nA=3\r\nB=-4\r\nC=line#13#10break\r\n"}));
    EXPECT_EQ(FileBytes(), m_disk.Writes().back());
    EXPECT_EQ(m_writer.ReadText("A"), "3");
    EXPECT_TRUE(Failures().empty());
}

TEST_F(SettingsWriterTest, AFailedWriteIsReportedOnceAndReadsFallBackToTheFile)
{
    m_writer.WriteText("A", "old");
    ASSERT_FALSE(m_writer.Flush());

    m_disk.HoldNextWrite();
    m_disk.FailFromNowOn();
    m_writer.WriteText("A", "new");
    // Without this wait B and C could join the write of A, and the first failure would not end at
    // hand-over 2.
    ASSERT_TRUE(m_disk.WaitUntilHeld());
    m_writer.WriteText("B", "1");
    m_writer.WriteText("C", "2");
    m_disk.Release();

    // "old" was hand-over 1, "new" is 2, B and C are 3 and 4. Both later writes fail and reach the
    // callback; this Flush gives the first of the two.
    const std::optional<SettingsWriteFailure> failure = m_writer.Flush();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message, "Unable to write to " + FilePath());
    EXPECT_EQ(failure->LastHandOver, 2u) << "the first failed write held hand-over 2 only";
    const std::vector<SettingsWriteFailure> reported = Failures();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].LastHandOver, 2u);
    EXPECT_EQ(reported[1].LastHandOver, 4u);
    EXPECT_EQ(reported[1].Message, failure->Message);
    EXPECT_FALSE(m_writer.Flush()) << "a failure is given by one Flush only";

    EXPECT_EQ(FileBytes(), "[Settings]\r\nA=old\r\n");
    EXPECT_EQ(m_writer.ReadText("A"), "old");
    EXPECT_EQ(m_writer.ReadText("B"), "");
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"settings.ini"}));
}

TEST_F(SettingsWriterTest, ClosingDropsWhatIsWaitingAndNothingRecreatesADeletedFile)
{
    m_disk.HoldNextWrite();
    m_writer.WriteText("A", "1");
    ASSERT_TRUE(m_disk.WaitUntilHeld());
    m_writer.WriteText("B", "2");
    // Let the write under way finish only once the close has dropped B.
    std::thread release([this] {
        WaitUntil([this] { return m_writer.ReadText("B").empty(); });
        m_disk.Release();
    });
    m_writer.Close();
    release.join();
    EXPECT_EQ(FileBytes(), "[Settings]\r\nA=1\r\n");

    std::filesystem::remove(FilePath());
    // After Close a hand-over is dropped without an error: C reads as empty and the count of
    // writes stays at 1.
    m_writer.WriteText("C", "3");
    EXPECT_FALSE(m_writer.Flush());
    EXPECT_EQ(m_writer.ReadText("C"), "");
    EXPECT_EQ(m_disk.Writes().size(), 1u);
    EXPECT_TRUE(m_folder.Names().empty());
}

TEST_F(SettingsWriterTest, UnusableKeysAreRefusedOnTheCallersThread)
{
    EXPECT_THROW(m_writer.WriteText("a=b", "x"), std::invalid_argument);
    EXPECT_THROW(m_writer.WriteText("", "x"), std::invalid_argument);
    EXPECT_EQ(m_writer.HandedOver(), 0u);
    EXPECT_FALSE(m_writer.Flush());
    EXPECT_TRUE(m_folder.Names().empty());
}

TEST(SettingsWriterLifetimeTest, EndingTheWriterWritesEverythingHandedOver)
{
    testing::TemporaryFolder folder;
    const std::string path = (folder.Path() / "settings.ini").string();
    {
        // Nothing calls Flush, so the file is complete only if the destructor writes what is still
        // waiting, which Close would drop.
        SettingsWriter writer(path, {});
        for (int i = 0; i < 200; ++i)
            writer.WriteInteger("K" + std::to_string(i % 10), i);
    }
    std::string expected = "[Settings]\r\n";
    // Each key is written 20 times and the last value wins: K7 gets 7, 17 and so on up to 197,
    // which is 190 + 7.
    for (int k = 0; k < 10; ++k)
        expected += "K" + std::to_string(k) + "=" + std::to_string(190 + k) + "\r\n";
    EXPECT_EQ(folder.Read("settings.ini"), expected);
}

} // namespace
} // namespace zelmora
