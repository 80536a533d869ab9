#include "ProgramLayout.h"

#include "InstalledPaths.h"
#include "StartupFolders.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace zelmora {
namespace {

namespace fs = std::filesystem;

// A prefix laid out as the install rules lay it out, with the licence in place or not.
class ProgramLayoutTest : public ::testing::Test
{
protected:
    ProgramLayoutTest()
    {
        fs::create_directories(BinFolder());
        fs::create_directories(DataFolder());
    }

    fs::path BinFolder() const { return m_prefix.Path() / "bin"; }
    fs::path DataFolder() const { return (BinFolder() / InstalledDataFolder).lexically_normal(); }
    fs::path ModuleFolder() const
    {
        return (BinFolder() / InstalledModuleFolder).lexically_normal();
    }
    void PlaceInstalledLicence() const
    {
        m_prefix.Write(fs::relative(DataFolder() / LicenseFileName, m_prefix.Path()), "licence");
    }

    testing::TemporaryFolder m_prefix;
};

TEST_F(ProgramLayoutTest, AProgramInAFolderOfItsOwnFindsEverythingBesideItself)
{
    // The build folder, or a copy unpacked anywhere: nothing in the installed places.
    const std::string folder = BinFolder().string();
    const ProgramLayout layout = FindProgramLayout(folder);
    EXPECT_EQ(layout.OwnFolder, folder);
    EXPECT_EQ(layout.LicenseFolder, folder);
    EXPECT_EQ(layout.BrowserModulePath, folder + "/zelmora_browser.so");
}

TEST_F(ProgramLayoutTest, AnInstalledProgramFindsItsCompanionsInTheSharedFolders)
{
    PlaceInstalledLicence();
    for (const std::string& folder : {BinFolder().string(), BinFolder().string() + "/"}) {
        SCOPED_TRACE(folder);
        const ProgramLayout layout = FindProgramLayout(folder);
        EXPECT_EQ(layout.OwnFolder, "");
        EXPECT_EQ(layout.LicenseFolder, DataFolder().string());
        EXPECT_EQ(layout.BrowserModulePath, (ModuleFolder() / "zelmora_browser.so").string());
    }
    // The paths say where an installed tree keeps them, below the same prefix.
    EXPECT_EQ(fs::relative(DataFolder(), m_prefix.Path()).begin()->string(), "share");
    EXPECT_EQ(fs::relative(ModuleFolder(), m_prefix.Path()).begin()->string(), "lib");
}

TEST_F(ProgramLayoutTest, AnInstalledProgramKeepsItsSettingsInTheUserFolderEvenWhereItMayWrite)
{
    PlaceInstalledLicence();
    ASSERT_TRUE(IsFolderWritable(BinFolder().string()));
    const ProgramLayout layout = FindProgramLayout(BinFolder().string());
    const std::string user = (m_prefix.Path() / "config").string();

    EXPECT_EQ(ChooseSettingsFolder(layout.OwnFolder, user, "Kestrum", "Zelmora"),
              user + "/Kestrum/Zelmora/");
    EXPECT_TRUE(fs::is_empty(BinFolder()));
}

TEST_F(ProgramLayoutTest, ALicenceFolderWithoutTheLicenceIsNoInstallation)
{
    // A stray share/zelmora folder, or one whose licence is a folder, changes nothing.
    fs::create_directories(DataFolder() / LicenseFileName);
    EXPECT_EQ(FindProgramLayout(BinFolder().string()).OwnFolder, BinFolder().string());
}

} // namespace
} // namespace zelmora
