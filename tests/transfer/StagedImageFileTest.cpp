#include "StagedImageFile.h"

#include "HttpFetcher.h"
#include "TemporaryFolder.h"
#include "WholeFile.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

using ::testing::HasSubstr;
using testing::ReadFileBytes;
using testing::TemporaryFolder;
using testing::WriteFileBytes;
using Kind = StagedImageFile::Kind;

// Every pair of a kind and a case.
template <typename Case>
std::vector<std::pair<Kind, Case>> Combinations(const std::vector<Kind>& kinds,
                                                const std::vector<Case>& cases)
{
    std::vector<std::pair<Kind, Case>> pairs;
    for (const Kind kind : kinds)
        for (const Case& c : cases)
            pairs.emplace_back(kind, c);
    return pairs;
}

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

const std::vector<Kind> BothKinds = {Kind::UnnamedWhereSupported, Kind::Hidden};

std::string NameOf(Kind kind)
{
    return kind == Kind::Hidden ? "hidden file" : "unnamed file where supported";
}

// Asked of the file system directly, not of the code under test.
bool HasUnnamedFiles(const TemporaryFolder& folder)
{
    const int fd = ::open(folder.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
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
        ImageFate fate;
    };
    const std::vector<Case> cases = {
        {{}, true, "0123456789", "x.png", ImageFate::Saved},
        {{"x.png"}, true, "0123456789", "x (2).png", ImageFate::Saved},
        {{"x.png", "x (2).png"}, true, "0123456789", "x (3).png", ImageFate::Saved},
        {{}, true, "0123", "", ImageFate::TooSmall},
        {{}, false, "0123456789", "", ImageFate::Failed},
        {{}, true, "", "", ImageFate::TooSmall},
    };
    for (const auto& [kind, c] : Combinations(BothKinds, cases)) {
        SCOPED_TRACE(NameOf(kind));
        TemporaryFolder folder;
        for (const std::string& name : c.existing)
            WriteFileBytes(folder.Path() / name, "old");
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(), kind);
        ASSERT_EQ(file.Write(c.bytes), 0);
        const ImageSettlement settlement = file.Commit(c.keep, 10);
        const std::string& committed = settlement.File;
        EXPECT_EQ(settlement.Fate, c.fate);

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

// A file kept is linked under its save marker as it takes its name, over a marker a crash left;
// one not kept leaves no marker.
TEST(StagedImageFileTest, AFileKeptIsLinkedUnderItsSaveMarker)
{
    for (const auto& [kind, keep] : Combinations(BothKinds, std::vector<bool>{true, false})) {
        SCOPED_TRACE(NameOf(kind) + (keep ? " kept" : " dropped"));
        TemporaryFolder folder;
        const auto marker = folder.Path() / ".zelmora-saved-1-7";
        WriteFileBytes(marker, "left by a crash");
        WriteFileBytes(folder.Path() / "x.png", "old");
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(), kind);
        ASSERT_EQ(file.Write("0123456789"), 0);
        const ImageSettlement settlement = file.Commit(keep, 1, {}, marker.string());
        if (!keep) {
            EXPECT_EQ(settlement.File, "");
            EXPECT_EQ(ReadFileBytes(marker), "left by a crash") << "nothing was named";
            continue;
        }
        ASSERT_EQ(settlement.File, WantedIn(folder, "x (2).png"));
        EXPECT_TRUE(std::filesystem::equivalent(marker, settlement.File));
        EXPECT_EQ(ReadFileBytes(marker), "0123456789");
    }
}

// The checks see the whole file before it is named, and its content from memory when it stayed
// within the limit held (such a file is written only then); a file they refuse never takes the
// name.
TEST(StagedImageFileTest, TheChecksDecideBeforeTheFileIsNamed)
{
    struct Case
    {
        ImageFate verdict;
        std::size_t held;
        bool fromMemory;
    };
    const std::vector<Case> cases = {
        Case{ImageFate::Saved, 0, false}, Case{ImageFate::Duplicate, 0, false},
        Case{ImageFate::Saved, 10, true}, Case{ImageFate::NoPicture, 10, true},
        Case{ImageFate::Saved, 9, false}, Case{ImageFate::TooSmall, 9, false}};
    for (const auto& [kind, c] : Combinations(BothKinds, cases)) {
        SCOPED_TRACE(NameOf(kind));
        TemporaryFolder folder;
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(c.held), kind);
        ASSERT_EQ(file.Write("01234"), 0);
        ASSERT_EQ(file.Write("56789"), 0);
        EXPECT_EQ(ReadFileBytes(file.TemporaryPath()), c.fromMemory ? "" : "0123456789")
            << "a file held in memory is written when it is committed";
        std::string checked;
        std::string inMemory = "(none)";
        const ImageSettlement settlement = file.Commit(
            true, 1, [&](const std::string& path, std::optional<std::string_view> content) {
                checked = ReadFileBytes(path);
                if (content)
                    inMemory = *content;
                return c.verdict;
            });
        const bool passes = c.verdict == ImageFate::Saved;
        EXPECT_EQ(checked, "0123456789");
        EXPECT_EQ(inMemory, c.fromMemory ? "0123456789" : "(none)") << c.held;
        EXPECT_EQ(settlement.Fate, c.verdict);
        EXPECT_EQ(settlement.File, passes ? WantedIn(folder, "x.png") : "");
        EXPECT_EQ(FileNames(folder),
                  passes ? std::set<std::string>{"x.png"} : std::set<std::string>{});
    }
}

TEST(StagedImageFileTest, TheTemporaryFileIsHiddenAndGoesWhenNotCommitted)
{
    TemporaryFolder folder;
    {
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(), Kind::Hidden);
        const std::string name = std::filesystem::path(file.TemporaryPath()).filename().string();
        EXPECT_TRUE(name.starts_with(".zelmora-")) << name;
        EXPECT_TRUE(name.ends_with(".part")) << name;
        EXPECT_EQ(FileNames(folder), std::set<std::string>{name});
        ASSERT_EQ(file.Write("partial"), 0);
    }
    EXPECT_TRUE(FileNames(folder).empty());
}

// Where the file system has unnamed files, nothing shows in the folder until the file is
// committed, so nothing can be left behind.
TEST(StagedImageFileTest, AnUnnamedFileShowsOnlyOnceCommitted)
{
    TemporaryFolder folder;
    StagedImageFile file(WantedIn(folder, "x.png"));
    EXPECT_EQ(file.IsUnnamed(), HasUnnamedFiles(folder));
    if (!file.IsUnnamed())
        GTEST_SKIP() << "the test folder's file system has no unnamed files";
    ASSERT_EQ(file.Write("0123456789"), 0);
    EXPECT_EQ(FileNames(folder), std::set<std::string>{});
    EXPECT_EQ(ReadFileBytes(file.TemporaryPath()), "0123456789");
    EXPECT_EQ(file.Commit(true, 1).File, WantedIn(folder, "x.png"));
    EXPECT_EQ(FileNames(folder), std::set<std::string>{"x.png"});
    EXPECT_EQ(ReadFileBytes(folder.Path() / "x.png"), "0123456789");
}

// A process killed while it writes leaves no unnamed file; a hidden one it leaves is removed by
// the next job, which keeps the hidden files that a running job still writes.
TEST(StagedImageFileTest, NothingOutlivesAKilledWriter)
{
    for (const Kind kind : BothKinds) {
        SCOPED_TRACE(NameOf(kind));
        TemporaryFolder folder;
        StagedImageFile live(WantedIn(folder, "live.png"), HeldContent(), Kind::Hidden);
        ASSERT_EQ(live.Write("still being written"), 0);
        const std::string liveName =
            std::filesystem::path(live.TemporaryPath()).filename().string();

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(), kind);
            file.Write("partial");
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const bool leavesNothing = kind != Kind::Hidden && HasUnnamedFiles(folder);
        EXPECT_EQ(FileNames(folder).size(), leavesNothing ? 1u : 2u);

        StagedImageFile::RemoveLeftOvers(folder.String());
        EXPECT_EQ(FileNames(folder), std::set<std::string>{liveName});
        EXPECT_EQ(live.Commit(true, 1).File, WantedIn(folder, "live.png"));
        EXPECT_EQ(ReadFileBytes(folder.Path() / "live.png"), "still being written");
    }
}

// A folder under the image's name cannot be replaced: the job learns why, as it would from a
// file created there directly, and the temporary file goes.
TEST(StagedImageFileTest, ANameTakenByAFolderOrAMissingFolderIsAnError)
{
    for (const Kind kind : BothKinds) {
        SCOPED_TRACE(NameOf(kind));
        TemporaryFolder folder;
        std::filesystem::create_directory(folder.Path() / "x.png");
        StagedImageFile file(WantedIn(folder, "x.png"), HeldContent(), kind);
        ASSERT_EQ(file.Write("0123456789"), 0);
        try {
            file.Commit(true, 1);
            ADD_FAILURE() << "no error";
        } catch (const TransferError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot create file \"" +
                                                (folder.Path() / "x.png").string() + "\""));
        }
        EXPECT_EQ(FileNames(folder), std::set<std::string>{"x.png"});

        const std::string missing = (folder.Path() / "gone" / "y.png").string();
        try {
            StagedImageFile lost(missing, HeldContent(), kind);
            ADD_FAILURE() << "no error";
        } catch (const TransferError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot create file \"" + missing + "\""));
        }
    }
}

} // namespace
} // namespace zelmora
