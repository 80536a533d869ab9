#include "ListExport.h"

#include "TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string Bom = "\xEF\xBB\xBF";

TEST(ListExportTest, UrlListIsUtf8WithMarkAndEveryLineEnded)
{
    EXPECT_EQ(UrlListFileContent({}), Bom);
    EXPECT_EQ(UrlListFileContent({"http://a.test/", "http://b.test/x"}),
              Bom + "http://a.test/\r\nhttp://b.test/x\r\n");
    // Characters the 8-bit code page lacks stay as they are.
    EXPECT_EQ(UrlListFileContent({"http://a.test/caf\xC3\xA9/\xE6\x97\xA5"}),
              Bom + "http://a.test/caf\xC3\xA9/\xE6\x97\xA5\r\n");
}

TEST(ListExportTest, ImageListIsWindows1252WithoutMark)
{
    EXPECT_EQ(ImageListFileContent({}), "");
    EXPECT_EQ(ImageListFileContent({"http://a.test/1.png", "http://a.test/2.jpg"}),
              "http://a.test/1.png\r\nhttp://a.test/2.jpg\r\n");
    // e acute and the euro sign have a byte of their own; the CJK character has none.
    EXPECT_EQ(ImageListFileContent({"http://a.test/caf\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5.png"}),
              "http://a.test/caf\xE9\x80?.png\r\n");
}

// Expects FileCreateError with the message for the full path and the reason.
void ExpectCannotCreate(const std::string& path, const std::string& content, int reason,
                        const std::string& fullPath = {})
{
    try {
        WriteFileAtomically(path, content);
        ADD_FAILURE() << "no error for " << path;
    } catch (const FileCreateError& error) {
        EXPECT_EQ(error.what(), "Cannot create file \"" + (fullPath.empty() ? path : fullPath) +
                                    "\". " + std::strerror(reason));
    }
}

// For a death test's child: exits 0 when the write fails as a full disk would make it fail.
[[noreturn]] void WriteUnderSizeLimit(const std::string& path, rlim_t limitBytes,
                                      const std::string& content)
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ExpectCannotCreate(path, content, EFBIG);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

class WriteFileAtomicallyTest : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    std::set<std::string> Names() const { return m_folder.Names(); }
    std::string Read(const std::string& name) const { return m_folder.Read(name); }
    void Write(const std::string& name, const std::string& content) const
    {
        m_folder.Write(name, content);
    }

private:
    testing::TemporaryFolder m_folder;
};

TEST_F(WriteFileAtomicallyTest, CreatesAndReplacesWithExactBytes)
{
    const std::string content = "a\r\n\0b\xFF"s;
    WriteFileAtomically(PathOf("list.txt"), content);
    EXPECT_EQ(Read("list.txt"), content);

    WriteFileAtomically(PathOf("list.txt"), "new");
    EXPECT_EQ(Read("list.txt"), "new");

    WriteFileAtomically(PathOf("empty.txt"), "");
    EXPECT_EQ(Read("empty.txt"), "");
    EXPECT_TRUE(fs::is_regular_file(PathOf("empty.txt")));
    EXPECT_EQ(Names(), (std::set<std::string>{"empty.txt", "list.txt"}));
}

// Works in another folder for the time it lives.
class CurrentFolderChange
{
public:
    explicit CurrentFolderChange(const fs::path& folder) : m_before(fs::current_path())
    {
        fs::current_path(folder);
    }
    ~CurrentFolderChange() { fs::current_path(m_before); }
    CurrentFolderChange(const CurrentFolderChange&) = delete;
    CurrentFolderChange& operator=(const CurrentFolderChange&) = delete;

private:
    fs::path m_before;
};

TEST_F(WriteFileAtomicallyTest, RelativeTargetIsNamedByItsFullPath)
{
    {
        const CurrentFolderChange change(PathOf(""));
        WriteFileAtomically("relative.txt", "x");
        ExpectCannotCreate("missing/relative.txt", "x", ENOENT,
                           (fs::current_path() / "missing/relative.txt").string());
    }
    EXPECT_EQ(Read("relative.txt"), "x");
    EXPECT_EQ(Names(), (std::set<std::string>{"relative.txt"}));
}

TEST_F(WriteFileAtomicallyTest, FailureLeavesTargetAndFolderAsTheyWere)
{
    Write("old.txt", "old content");
    fs::create_directory(PathOf("folder"));
    Write("folder/inside.txt", "kept");

    ExpectCannotCreate(PathOf("missing/list.txt"), "new", ENOENT);
    // A folder in the target's place is not replaced.
    ExpectCannotCreate(PathOf("folder"), "new", EISDIR);
    ExpectCannotCreate(PathOf("old.txt/list.txt"), "new", ENOTDIR);

    EXPECT_EQ(Read("old.txt"), "old content");
    EXPECT_EQ(Read("folder/inside.txt"), "kept");
    EXPECT_EQ(Names(), (std::set<std::string>{"folder", "old.txt"}));
}

TEST_F(WriteFileAtomicallyTest, ReadOnlyFolderKeepsOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    fs::create_directory(PathOf("locked"));
    Write("locked/list.txt", "old content");
    fs::permissions(PathOf("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    ExpectCannotCreate(PathOf("locked/list.txt"), "new", EACCES);

    fs::permissions(PathOf("locked"), fs::perms::owner_all);
    EXPECT_EQ(Read("locked/list.txt"), "old content");
    EXPECT_EQ(fs::directory_iterator(PathOf("locked"))->path().filename(), "list.txt");
}

// A file size limit cuts the write short and then refuses it: the half-written temporary file
// must go and the old file must stay. Runs in a child process, which alone gets the limit.
TEST_F(WriteFileAtomicallyTest, FailedWriteKeepsOldFileAndLeavesNoTemporaryFile)
{
    Write("list.txt", "old content");
    const std::string target = PathOf("list.txt");
    EXPECT_EXIT(WriteUnderSizeLimit(target, 100, std::string(4096, 'n')),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Read("list.txt"), "old content");
    EXPECT_EQ(Names(), (std::set<std::string>{"list.txt"}));
}

} // namespace
} // namespace zelmora
