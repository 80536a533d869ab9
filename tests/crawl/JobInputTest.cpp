/*
 * Checks how the start URL text and the download folder of a job are put in order before use. The
 * first test covers the scheme at the beginning of the text. The others build a Desktop folder
 * inside a temporary home and ask for the default folder or prepare a given one, then compare both
 * the returned path and what exists on disk, because choosing a default must not create it.
 */
#include "JobInput.h"

#include "TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;

TEST(CleanUpStartUrlSchemeTest, LowersTheFirstSchemeAndAddsOneWhenMissing)
{
    struct Case
    {
        std::string text;
        std::string cleaned;
    };
    // "httpbin.test" stays as it is because it begins with "http". A leading blank is not trimmed,
    // so it hides the scheme behind it and a second one is put in front.
    const std::vector<Case> cases = {
        {"http://a.test/", "http://a.test/"},
        {"https://a.test/", "https://a.test/"},
        {"HTTP://A.test/Path", "http://A.test/Path"},
        {"HtTpS://A.test/", "https://A.test/"},
        {"a.test", "http://a.test"},
        {"", "http://"},
        {"ftp://a.test/", "http://ftp://a.test/"},
        // Only an exact "http" at the start counts as a scheme once the prefixes are cleaned.
        {"Http:/a.test", "http://Http:/a.test"},
        {"httpbin.test", "httpbin.test"},
        {" http://a.test", "http:// http://a.test"},
        // The box may hold more URLs; only the text's beginning is touched.
        {"A.test\r\nHTTP://B.test", "http://A.test\r\nHTTP://B.test"},
        {"HTTPS://a.test\nHTTPS://b.test", "https://a.test\nHTTPS://b.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CleanUpStartUrlScheme(c.text), c.cleaned);
    }
}

class DownloadFolderTest : public ::testing::Test
{
protected:
    // The fixture does not create this folder; it appears with the first MakeFolder or MakeFile
    // call below it.
    std::string Desktop() const { return (m_home.Path() / "Desktop").string(); }
    std::string InDesktop(const std::string& name) const { return Desktop() + "/" + name; }
    void MakeFolder(const std::string& path) const { fs::create_directories(path); }
    void MakeFile(const std::string& path) const
    {
        // An ofstream creates no folders, so without this the file would silently not be made.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    std::set<std::string> DesktopNames() const
    {
        std::set<std::string> names;
        // A directory_iterator throws for a missing folder, so a Desktop not yet made gives an
        // empty set.
        if (fs::exists(Desktop())) {
            for (const auto& entry : fs::directory_iterator(Desktop()))
                names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    testing::TemporaryFolder m_home;
};

// Numbering starts at 2 and takes the first gap: with Zelmora, Zelmora2 and Zelmora4 present the
// answer is Zelmora3, and once that exists too, Zelmora5.
TEST_F(DownloadFolderTest, DefaultIsFirstNumberedNameThatIsNoFolder)
{
    EXPECT_EQ(DefaultDownloadFolder(Desktop()), InDesktop("Zelmora"));
    EXPECT_FALSE(fs::exists(Desktop())) << "nothing is created";

    MakeFolder(InDesktop("Zelmora"));
    EXPECT_EQ(DefaultDownloadFolder(Desktop()), InDesktop("Zelmora2"));
    MakeFolder(InDesktop("Zelmora2"));
    MakeFolder(InDesktop("Zelmora4"));
    EXPECT_EQ(DefaultDownloadFolder(Desktop()), InDesktop("Zelmora3"));
    MakeFolder(InDesktop("Zelmora3"));
    EXPECT_EQ(DefaultDownloadFolder(Desktop()), InDesktop("Zelmora5"));
    EXPECT_EQ(DesktopNames(),
              (std::set<std::string>{"Zelmora", "Zelmora2", "Zelmora3", "Zelmora4"}));
}

// Only a folder makes a name count as taken, so a plain file called Zelmora does not move the
// default on to Zelmora2.
TEST_F(DownloadFolderTest, FileOfTheNameIsNoFolder)
{
    MakeFile(InDesktop("Zelmora"));
    EXPECT_EQ(DefaultDownloadFolder(Desktop()), InDesktop("Zelmora"));
}

TEST_F(DownloadFolderTest, PrepareKeepsOrCreatesTheGivenFolder)
{
    MakeFolder(InDesktop("existing"));
    EXPECT_EQ(PrepareDownloadFolder(InDesktop("existing"), Desktop()), InDesktop("existing"));

    // None of the three levels exists yet, so the parents have to be created too. The listing
    // further down shows only the top one, "a".
    const std::string nested = InDesktop("a/b/c");
    EXPECT_EQ(PrepareDownloadFolder(nested, Desktop()), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(DesktopNames(), (std::set<std::string>{"a", "existing"}));
}

TEST_F(DownloadFolderTest, PrepareFallsBackToDefaultWithoutCreatingIt)
{
    MakeFile(InDesktop("file"));
    MakeFolder(InDesktop("Zelmora"));
    // None of these can become a folder: the first is a file, the second lies below a file and the
    // third is empty. Zelmora is taken, so each falls back to Zelmora2, which the final listing
    // shows was not created.
    for (const std::string& folder : {InDesktop("file"), InDesktop("file/sub"), std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(PrepareDownloadFolder(folder, Desktop()), InDesktop("Zelmora2"));
    }
    EXPECT_EQ(DesktopNames(), (std::set<std::string>{"Zelmora", "file"}));
}

} // namespace
} // namespace zelmora
