/*
 * Tests the list of files still being written and the image file class that enters itself there. A
 * path is listed when its file is created and leaves the list when it is finished; RemoveAll
 * deletes what is still listed and closes the list for good. The first tests use lists of their
 * own, because a closed list would refuse the later tests' files, while the NewImageFile tests
 * look at the list shared by the whole process.
 */
#include "FilesBeingWritten.h"

#include "HttpFetcher.h"
#include "NewImageFile.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TemporaryFolder;

// O_EXCL makes the call fail when the name exists, so the descriptor always belongs to a file made
// here. The path isn't const because that is the form Create hands to its callback.
int CreateFile(std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// What the remover finds: only the files still open; a finished file, kept or deleted, is never
// touched, and nothing is created once it has run.
TEST(FilesBeingWrittenTest, RemoveAllDeletesOnlyTheFilesStillBeingWritten)
{
    TemporaryFolder folder;
    FilesBeingWritten list;
    std::string open = (folder.Path() / "open.png").string();
    std::string kept = (folder.Path() / "kept.png").string();
    std::string dropped = (folder.Path() / "dropped.png").string();
    const int openFd = list.Create(open, CreateFile);
    const int keptFd = list.Create(kept, CreateFile);
    const int droppedFd = list.Create(dropped, CreateFile);
    // The paths come in the order of their creation.
    EXPECT_THAT(list.Paths(), ElementsAre(open, kept, dropped));

    bool keptListed = false;
    // Finish tells its callback whether the file was still listed. The callback closes the
    // descriptor, and for a dropped file also deletes it.
    list.Finish(kept, [&](bool listed) {
        keptListed = listed;
        ::close(keptFd);
    });
    list.Finish(dropped, [&](bool) {
        ::close(droppedFd);
        ::unlink(dropped.c_str());
    });
    EXPECT_TRUE(keptListed);
    EXPECT_THAT(list.Paths(), ElementsAre(open));

    // Of the three files only "open.png" is still listed, so it alone is deleted, although its
    // descriptor is still open.
    list.RemoveAll();
    EXPECT_THAT(folder.Names(), ElementsAre("kept.png"));
    EXPECT_THAT(list.Paths(), IsEmpty());

    // The writer of the removed file finds it gone and must leave its name alone.
    bool openListed = true;
    list.Finish(open, [&](bool listed) {
        openListed = listed;
        ::close(openFd);
    });
    EXPECT_FALSE(openListed);

    std::string late = (folder.Path() / "late.png").string();
    bool created = false;
    // After RemoveAll the list refuses before it calls the callback. Otherwise a file could appear
    // that no remover would ever find; the flag proves that the callback didn't run.
    EXPECT_THROW(list.Create(late,
                             [&](std::string& path) {
                                 created = true;
                                 return CreateFile(path);
                             }),
                 TransferError);
    EXPECT_FALSE(created);
    EXPECT_THAT(folder.Names(), ElementsAre("kept.png"));
}

TEST(FilesBeingWrittenTest, AFailedCreateListsNothing)
{
    FilesBeingWritten list;
    std::string path = "/nonexistent-folder/x.png";
    // The callback's exception passes through Create, and the path must not stay behind as an
    // entry without a file.
    EXPECT_THROW(list.Create(path, [](std::string&) -> int { throw TransferError("no"); }),
                 TransferError);
    EXPECT_THAT(list.Paths(), IsEmpty());
}

class NewImageFileTest : public ::testing::Test
{
protected:
    // Gives the wanted name together with a name that is free now. Another writer can still take
    // it before the file is created.
    ImageFileChoice Choice(const std::string& name) const
    {
        const std::string wanted = (m_folder.Path() / name).string();
        return {wanted, UniqueFileName(wanted)};
    }
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    TemporaryFolder m_folder;
};

TEST_F(NewImageFileTest, IsListedAsBeingWrittenUntilFinished)
{
    // The list is shared by the process and may hold other entries, so the checks ask for single
    // paths and not for the exact content.
    const auto& list = FilesBeingWritten::OfProcess();
    {
        NewImageFile kept(Choice("kept.png"));
        NewImageFile dropped(Choice("dropped.png"));
        NewImageFile abandoned(Choice("abandoned.png"));
        EXPECT_THAT(list.Paths(),
                    ::testing::IsSupersetOf({kept.Path(), dropped.Path(), abandoned.Path()}));
        EXPECT_EQ(kept.Write("12345"), 0);
        EXPECT_EQ(dropped.Write("12345"), 0);
        EXPECT_EQ(kept.Finish(true, 5), 0);
        // With false the file is deleted although all its bytes were written; the result of 0
        // means that this isn't an error.
        EXPECT_EQ(dropped.Finish(false, 0), 0);
        EXPECT_THAT(list.Paths(), ::testing::Contains(abandoned.Path()));
        EXPECT_THAT(list.Paths(), ::testing::Not(::testing::Contains(kept.Path())));
    }
    // An abandoned file goes as a failed one does.
    EXPECT_THAT(m_folder.Names(), ElementsAre("kept.png"));
    EXPECT_EQ(m_folder.Read("kept.png"), "12345");
    EXPECT_THAT(list.Paths(), ::testing::Not(::testing::Contains(PathOf("abandoned.png"))));
}

TEST_F(NewImageFileTest, KeepsOnlyAFileOfTheMinimumSize)
{
    // Five bytes are written, so a minimum of 4 or 5 keeps the file and 6 deletes it. The unlink
    // at the end frees the name, so each round starts with an empty folder. The first element
    // names its type because the braces after it can't.
    for (const auto& [minimum, stays] : {std::pair{4, true}, {5, true}, {6, false}}) {
        NewImageFile file(Choice("x.png"));
        file.Write("12345");
        file.Finish(true, minimum);
        EXPECT_EQ(m_folder.Names().size(), stays ? 1u : 0u) << minimum;
        ::unlink(PathOf("x.png").c_str());
    }
}

// Another writer took the chosen name after the choice: the next free name is made from the
// wanted one ("cat (3).png"), not from the taken one ("cat (2) (2).png").
TEST_F(NewImageFileTest, ChoosesAgainFromTheWantedNameWhenTheChosenOneWasTaken)
{
    m_folder.Write("cat.png", "first");
    const ImageFileChoice choice = Choice("cat.png");
    ASSERT_EQ(choice.Chosen, PathOf("cat (2).png"));
    m_folder.Write("cat (2).png", "second");

    // The constructor creates the file, so the name is final from here on and Path can differ from
    // the choice.
    NewImageFile file(choice);
    EXPECT_EQ(file.Path(), PathOf("cat (3).png"));
    file.Write("third");
    file.Finish(true, 0);
    EXPECT_THAT(m_folder.Names(), ElementsAre("cat (2).png", "cat (3).png", "cat.png"));
    EXPECT_EQ(m_folder.Read("cat (2).png"), "second");
    EXPECT_EQ(m_folder.Read("cat (3).png"), "third");
}

TEST_F(NewImageFileTest, AFolderOfTheChosenNameIsAnError)
{
    std::filesystem::create_directory(m_folder.Path() / "cat.png");
    const std::string wanted = PathOf("cat.png");
    // Both names are set by hand so that the folder stands exactly at the chosen name. It can't be
    // replaced by a file, and the failed attempt must leave no entry in the list.
    EXPECT_THROW(NewImageFile({wanted, wanted}), TransferError);
    EXPECT_THAT(FilesBeingWritten::OfProcess().Paths(),
                ::testing::Not(::testing::Contains(wanted)));
}

} // namespace
} // namespace zelmora
