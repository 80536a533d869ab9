#include "StagedImageFile.h"

#include "HttpFetcher.h"
#include "TemporaryFolder.h"
#include "WholeFile.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using ::testing::HasSubstr;
using testing::ReadFileBytes;
using testing::TemporaryFolder;
using testing::WriteFileBytes;

std::set<std::string> FileNames(const TemporaryFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

std::string WantedIn(const TemporaryFolder& folder, const std::string& name)
{
    return (folder.Path() / name).string();
}

// The name is chosen when the file is committed, from what the folder holds then; a file that
// is not kept leaves nothing, not even its temporary file.
TEST(StagedImageFileTest, CommitsUnderTheFirstFreeNameOrDeletes)
{
    struct Case
    {
        std::vector<std::string> existing;
        bool keep;
        std::string bytes;
        std::string committed;
    };
    const Case cases[] = {
        {{}, true, "0123456789", "x.png"},
        {{"x.png"}, true, "0123456789", "x (2).png"},
        {{"x.png", "x (2).png"}, true, "0123456789", "x (3).png"},
        {{}, true, "0123", ""},
        {{}, false, "0123456789", ""},
        {{}, true, "", ""},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        for (const std::string& name : c.existing)
            WriteFileBytes(folder.Path() / name, "old");
        StagedImageFile file(WantedIn(folder, "x.png"));
        EXPECT_EQ(FolderOf(file.TemporaryPath()), folder.Path().string());
        ASSERT_EQ(file.Write(c.bytes), 0);
        const std::string committed = file.Commit(c.keep, 10);

        std::set<std::string> expected(c.existing.begin(), c.existing.end());
        if (!c.committed.empty()) {
            EXPECT_EQ(committed, (folder.Path() / c.committed).string());
            EXPECT_EQ(ReadFileBytes(folder.Path() / c.committed), c.bytes);
            expected.insert(c.committed);
        } else {
            EXPECT_EQ(committed, "");
        }
        EXPECT_EQ(FileNames(folder), expected) << c.bytes << " keep " << c.keep;
        for (const std::string& name : c.existing)
            EXPECT_EQ(ReadFileBytes(folder.Path() / name), "old") << name;
    }
}

// The checks see the whole file before it is named, and its content from memory when it stayed
// within the limit held (such a file is written only then); a file they refuse never takes the
// name.
TEST(StagedImageFileTest, TheChecksDecideBeforeTheFileIsNamed)
{
    struct Case
    {
        bool passes;
        std::size_t held;
        bool fromMemory;
    };
    for (const Case c : {Case{true, 0, false}, Case{false, 0, false}, Case{true, 10, true},
                         Case{false, 10, true}, Case{true, 9, false}}) {
        TemporaryFolder folder;
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(c.held));
        ASSERT_EQ(file.Write("01234"), 0);
        ASSERT_EQ(file.Write("56789"), 0);
        EXPECT_EQ(ReadFileBytes(file.TemporaryPath()), c.fromMemory ? "" : "0123456789")
            << "a file held in memory is written when it is committed";
        std::string checked;
        std::string inMemory = "(none)";
        const std::string committed = file.Commit(
            true, 1, [&](const std::string& path, std::optional<std::string_view> content) {
                checked = ReadFileBytes(path);
                if (content)
                    inMemory = *content;
                return c.passes;
            });
        EXPECT_EQ(checked, "0123456789");
        EXPECT_EQ(inMemory, c.fromMemory ? "0123456789" : "(none)") << c.held;
        EXPECT_EQ(committed, c.passes ? WantedIn(folder, "x.png") : "");
        EXPECT_EQ(FileNames(folder),
                  c.passes ? std::set<std::string>{"x.png"} : std::set<std::string>{});
    }
}

TEST(StagedImageFileTest, TheTemporaryFileIsHiddenAndGoesWhenNotCommitted)
{
    TemporaryFolder folder;
    {
        StagedImageFile file(WantedIn(folder, "x.png"));
        const std::string name = std::filesystem::path(file.TemporaryPath()).filename().string();
        EXPECT_TRUE(name.starts_with(".zelmora-")) << name;
        EXPECT_TRUE(name.ends_with(".part")) << name;
        EXPECT_EQ(FileNames(folder), std::set<std::string>{name});
        ASSERT_EQ(file.Write("partial"), 0);
    }
    EXPECT_TRUE(FileNames(folder).empty());
}

// A folder under the image's name cannot be replaced: the job learns why, as it would from a
// file created there directly, and the temporary file goes.
TEST(StagedImageFileTest, ANameTakenByAFolderOrAMissingFolderIsAnError)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.Path() / "x.png");
    StagedImageFile file(WantedIn(folder, "x.png"));
    ASSERT_EQ(file.Write("0123456789"), 0);
    try {
        file.Commit(true, 1);
        ADD_FAILURE() << "no error";
    } catch (const TransferError& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("Cannot create file \"" + (folder.Path() / "x.png").string() + "\""));
    }
    EXPECT_EQ(FileNames(folder), std::set<std::string>{"x.png"});

    const std::string missing = (folder.Path() / "gone" / "y.png").string();
    try {
        StagedImageFile lost(missing);
        ADD_FAILURE() << "no error";
    } catch (const TransferError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot create file \"" + missing + "\""));
    }
}

} // namespace
} // namespace zelmora
