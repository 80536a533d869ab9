#include "DialogSeam.h"

#include "FilesBeingWritten.h"
#include "TemporaryFolder.h"

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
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

// The password box shows no typed character; Cancel gives no password, not an empty one.
TEST(DialogSeamTest, APasswordIsTypedUnseenAndCancelGivesNone)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "OK" : "Cancel");
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            shown = true;
            EXPECT_EQ(box->textEchoMode(), QLineEdit::Password);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Proxy password"));
            EXPECT_EQ(box->labelText(), QStringLiteral("Password for the proxy:"));
            box->setTextValue(QStringLiteral("typed"));
            if (accepted)
                box->accept();
            else
                box->reject();
        });
        const std::optional<QString> answer = DialogSeam().AskPassword(
            nullptr, QStringLiteral("Proxy password"), QStringLiteral("Password for the proxy:"));
        EXPECT_TRUE(shown);
        EXPECT_EQ(answer,
                  accepted ? std::optional<QString>(QStringLiteral("typed")) : std::nullopt);
    }
}

} // namespace
} // namespace zelmora
