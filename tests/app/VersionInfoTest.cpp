/*
 * Checks the version strings reported for a path and the program's own version numbers against the
 * macros of the build. The two are tied together: FileVersion and ProductVersion must both equal
 * the four numbers of ProgramFileVersion joined by dots. The tests share no state, and those that
 * need a path on disk make a temporary folder of their own.
 */
#include "VersionInfo.h"

#include "TemporaryFolder.h"
#include "Version.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace zelmora {
namespace {

TEST(VersionInfoTest, StringsOfAnExistingFileComeFromTheBuild)
{
    const testing::TemporaryFolder folder;
    // The file is written empty, so none of the strings expected below can come from its contents.
    folder.Write("zelmora", "");
    const TEXEVersionData data = ReadVersionStrings((folder.Path() / "zelmora").string());

    EXPECT_EQ(data.CompanyName, "Kestrum");
    EXPECT_EQ(data.ProductName, "Zelmora");
    EXPECT_EQ(data.FileDescription, ZELMORA_FILE_DESCRIPTION);
    EXPECT_FALSE(data.FileDescription.empty());
    const FileVersionNumbers v = ProgramFileVersion();
    const std::string numbers = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                                std::to_string(v.Release) + "." + std::to_string(v.Build);
    EXPECT_EQ(data.FileVersion, numbers);
    EXPECT_EQ(data.ProductVersion, numbers);
    EXPECT_EQ(data.InternalName, "zelmora");
    EXPECT_EQ(data.OriginalFileName, "zelmora");
    EXPECT_EQ(data.LegalCopyright, "Copyright (C) Kestrum");
    EXPECT_EQ(data.LegalTrademarks, "");
    EXPECT_EQ(data.Comments, "");
    EXPECT_EQ(data.PrivateBuild, "");
    EXPECT_EQ(data.SpecialBuild, "");
}

TEST(VersionInfoTest, PathWithoutAFileThrowsTheSystemsError)
{
    const testing::TemporaryFolder folder;
    struct Case
    {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(folder.Path() / "missing").string(), ENOENT},
        {"", ENOENT},
        {folder.String(), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ReadVersionStrings(c.path);
            // Reached only when the call returns normally; without it a missing exception would
            // let the case pass.
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::error_code(c.error, std::generic_category()));
            // An exact match leaves no room for a message put in front of the system's text.
            EXPECT_STREQ(error.what(), std::strerror(c.error));
        }
    }
}

TEST(VersionInfoTest, ProgramVersionAndItsShortText)
{
    const FileVersionNumbers v = ProgramFileVersion();
    EXPECT_EQ(v.Major, ZELMORA_VERSION_MAJOR);
    EXPECT_EQ(v.Minor, ZELMORA_VERSION_MINOR);
    EXPECT_EQ(v.Release, ZELMORA_VERSION_PATCH);
    EXPECT_EQ(v.Build, ZELMORA_VERSION_TWEAK);
    EXPECT_EQ(AppVersionText(v), std::to_string(v.Major) + "." + std::to_string(v.Minor));
    EXPECT_EQ(AppVersionText({3, 4, 0, 0}), "3.4");
    EXPECT_EQ(AppVersionText({10, 12, 7, 9}), "10.12");
}

} // namespace
} // namespace zelmora
