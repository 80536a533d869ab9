/*
 * Settles where the settings live at start-up, on real folders below a temporary one.
 * IsFolderWritable answers by trying to make a probe file, and ChooseSettingsFolder builds on it:
 * a program folder that takes the probe holds the settings itself, and otherwise organisation and
 * application folders are made below the user's folder. The tests look at the folder's contents
 * after the calls, since the answers must leave neither probes nor needless folders behind.
 */
#include "StartupFolders.h"

#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

namespace zelmora {
namespace {

namespace fs = std::filesystem;

class StartupFoldersTest : public ::testing::Test
{
protected:
    // Only names a place below the temporary folder; nothing is made there, so a test can use it
    // for a missing folder too.
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    testing::TemporaryFolder m_folder;
};

TEST_F(StartupFoldersTest, WritableFolderLeavesNoProbeBehind)
{
    EXPECT_TRUE(IsFolderWritable(m_folder.String()));
    EXPECT_TRUE(IsFolderWritable(m_folder.String() + "/"));
    EXPECT_TRUE(m_folder.Names().empty());
}

TEST_F(StartupFoldersTest, FolderThatCannotTakeTheProbeIsNotWritable)
{
    m_folder.Write("file", "content");
    // Three ways for the probe to fail: no such folder, a plain file in the folder's place, and an
    // empty name.
    for (const std::string& folder : {PathOf("missing"), PathOf("file"), std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(IsFolderWritable(folder));
    }
    EXPECT_EQ(m_folder.Read("file"), "content");
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"file"}));
}

TEST_F(StartupFoldersTest, ReadOnlyFolderIsNotWritable)
{
    // Permission bits do not hold root back, so the check below would fail for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    fs::create_directory(PathOf("locked"));
    fs::permissions(PathOf("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(IsFolderWritable(PathOf("locked")));
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
}

// A probe left behind by a crash, or by another program, is not ours to remove.
TEST_F(StartupFoldersTest, StaleProbeIsKeptAndMakesTheFolderUnwritable)
{
    // The name is the probe's own, so the probe finds its place taken.
    m_folder.Write("chk.tmp", "stale");
    EXPECT_FALSE(IsFolderWritable(m_folder.String()));
    EXPECT_EQ(m_folder.Read("chk.tmp"), "stale");
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"chk.tmp"}));
}

TEST_F(StartupFoldersTest, WritableProgramFolderHoldsTheSettings)
{
    fs::create_directory(PathOf("program"));
    const std::string user = PathOf("user");
    // With or without a slash at the end of the folder given, the answer ends in exactly one.
    EXPECT_EQ(ChooseSettingsFolder(PathOf("program"), user, "Kestrum", "Zelmora"),
              PathOf("program") + "/");
    EXPECT_EQ(ChooseSettingsFolder(PathOf("program") + "/", user, "Kestrum", "Zelmora"),
              PathOf("program") + "/");
    // The per-user folders are only made when they are used.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"program"}));
    EXPECT_TRUE(fs::is_empty(PathOf("program")));
}

TEST_F(StartupFoldersTest, UnwritableProgramFolderSendsTheSettingsToTheUserFolder)
{
    fs::create_directory(PathOf("program"));
    // Blocks the folder for root as well, which removing the write permission would not.
    m_folder.Write("program/chk.tmp", "stale");
    fs::create_directory(PathOf("user"));
    const std::string expected = PathOf("user") + "/Kestrum/Zelmora/";

    EXPECT_EQ(ChooseSettingsFolder(PathOf("program"), PathOf("user"), "Kestrum", "Zelmora"),
              expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // Existing folders are fine the next time.
    EXPECT_EQ(ChooseSettingsFolder(PathOf("program"), PathOf("user") + "/", "Kestrum", "Zelmora"),
              expected);
    EXPECT_EQ(m_folder.Read("program/chk.tmp"), "stale");
}

TEST_F(StartupFoldersTest, UserFoldersAreMadeWhereTheyAreMissing)
{
    const std::string missingProgram = PathOf("missing-program");
    // A fresh account without its configuration folder.
    EXPECT_EQ(ChooseSettingsFolder(missingProgram, PathOf("config"), "Kestrum", "Zelmora"),
              PathOf("config") + "/Kestrum/Zelmora/");
    EXPECT_TRUE(fs::is_directory(PathOf("config/Kestrum/Zelmora")));

    // Folders that cannot be made are no error here; writing the settings reports it later.
    m_folder.Write("blocked", "file");
    // The path comes back although a plain file stands where its first folder should be.
    EXPECT_EQ(ChooseSettingsFolder(missingProgram, PathOf("blocked"), "Kestrum", "Zelmora"),
              PathOf("blocked") + "/Kestrum/Zelmora/");
    EXPECT_EQ(m_folder.Read("blocked"), "file");
    EXPECT_FALSE(fs::exists(missingProgram));
}

} // namespace
} // namespace zelmora
