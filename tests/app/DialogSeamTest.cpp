#include "DialogSeam.h"

#include "FilesBeingWritten.h"
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace zelmora {
namespace {

using testing::TemporaryFolder;

// Exit during a job ends the process at once; the picture the job was writing must not stay
// behind cut off under an image's name.
TEST(DialogSeamTest, EndingAtOnceRemovesTheImageBeingWritten)
{
    // The child must see this test's folder, so it is forked rather than started afresh.
    GTEST_FLAG_SET(death_test_style, "fast");
    TemporaryFolder folder;
    const std::string path = (folder.Path() / "cut.png").string();

    EXPECT_EXIT(
        {
            std::string writing = path;
            const int fd = FilesBeingWritten::OfProcess().Create(writing, [](std::string& named) {
                return ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            });
            if (fd < 0 || ::write(fd, "half", 4) != 4)
                std::_Exit(3);
            DialogSeam().EndProcess();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace zelmora
