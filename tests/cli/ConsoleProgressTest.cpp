/*
 * Checks what progress output writes to a descriptor, byte for byte. Each test hands the pipe's
 * write end to the object, calls it as a job would, and reads back what came out. Reading also
 * empties the pipe, so each expectation covers only the calls since the previous read.
 */
#include "ConsoleProgress.h"

#include "FormatCount.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace zelmora {
namespace {

// Progress drawn into a pipe, which has no width of its own: the line is fitted to 80 columns.
class ConsoleProgressTest : public ::testing::Test
{
protected:
    // Without O_NONBLOCK the last read in Drawn would wait forever, because the write end stays
    // open for the whole test and no end of file arrives.
    ConsoleProgressTest() { EXPECT_EQ(::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0); }
    ~ConsoleProgressTest() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }

    int WriteEnd() const { return m_pipe[1]; }

    std::string Drawn()
    {
        std::string text;
        char buffer[4096];
        for (;;) {
            const auto got = ::read(m_pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int m_pipe[2] = {-1, -1};
};

TEST_F(ConsoleProgressTest, DrawsCountsAndPageOnOneLineRewrittenInPlace)
{
    ConsoleProgress progress(WriteEnd(), true);
    const std::string separator = UserThousandsSeparator();
    progress.UrlsAdded(1234567);
    progress.PageStarted("http://a.test/", 1000);
    // Two calls give two full drawings. Each starts with a carriage return and ends with the
    // erase-to-end-of-line sequence, so a shorter line leaves nothing of a longer one behind.
    EXPECT_EQ(Drawn(), "\rTotal URLs: " + FormatCount(1234567, separator) +
                           "   Total Images: 0\x1B[K" +
                           "\rTotal URLs: " + FormatCount(1234567, separator) +
                           "   Total Images: 0   Loading http://a.test/... (" +
                           FormatCount(1000, separator) + ")\x1B[K");

    progress.ShowStopping();
    EXPECT_TRUE(Drawn().starts_with("\rStopping... Total URLs: "));

    progress.Finish(ConsoleProgress::JobEnd::Stopped);
    EXPECT_EQ(Drawn(), "\r\x1B[KStopped. Total URLs: " + FormatCount(1234567, separator) +
                           "   Total Images: 0\n");
}

TEST_F(ConsoleProgressTest, AJobThatSavesImagesCountsTheFilesThatStay)
{
    ConsoleProgress progress(WriteEnd(), true, true);
    progress.ImageAdded("http://a.test/1.png", 1);
    progress.ImageAdded("http://a.test/2.png", 2);
    progress.ImageSaved("http://a.test/2.png", "/folder/2.png");
    // Throws away the lines drawn so far, leaving only the closing summary to compare.
    Drawn();
    progress.Finish(ConsoleProgress::JobEnd::Done);
    EXPECT_EQ(Drawn(), "\r\x1B[KDone. Total URLs: 0   Total Images: 2   Saved: 1\n");
}

TEST_F(ConsoleProgressTest, PageAddressesCannotSteerTheTerminalOrWrapTheLine)
{
    ConsoleProgress progress(WriteEnd(), true);
    // The literal is split after \x9B because a hex escape would otherwise swallow the digits 31.
    // The two bytes C2 9B are one control character in UTF-8, so they become one question mark.
    progress.PageStarted("http://a.test/\x1B[2J\x07\xC2\x9B"
                         "31m/" +
                             std::string(200, 'x'),
                         1);
    const std::string drawn = Drawn();
    ASSERT_TRUE(drawn.starts_with("\r")) << drawn;
    ASSERT_TRUE(drawn.ends_with("\x1B[K")) << drawn;
    // Takes off the carriage return in front and the three bytes of the erase sequence behind.
    const std::string line = drawn.substr(1, drawn.size() - 4);
    EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
    EXPECT_NE(line.find("Loading http://a.test/?[2J??31m/xxx"), std::string::npos) << line;
    // One column less than the 80 assumed for a pipe.
    EXPECT_EQ(line.size(), 79u);
}

TEST_F(ConsoleProgressTest, HiddenProgressWritesNothing)
{
    ConsoleProgress progress(WriteEnd(), false);
    progress.UrlsAdded(1);
    progress.PageStarted("http://a.test/", 1);
    progress.ImageAdded("http://a.test/1.png", 1);
    progress.ShowStopping();
    progress.JobFinished();
    progress.PlayDefaultAlert();
    progress.Finish(ConsoleProgress::JobEnd::Failed);
    progress.Abandon();
    EXPECT_EQ(Drawn(), "");
}

} // namespace
} // namespace zelmora
