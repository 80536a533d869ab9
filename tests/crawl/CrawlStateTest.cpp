/*
 * Checks the state a crawl shares: a URL list and an image list that grow apart from each other,
 * and a stop request. An append answers with the list's new length, or 0 when the entry was
 * refused as already there, so one value tells a caller both things. The three ways of adding an
 * image differ in what they take for a duplicate. Contents outlast a stop request and are cleared
 * by Reset. The last test reads from one thread while another appends.
 */
#include "CrawlState.h"

#include <gtest/gtest.h>
#include <thread>

namespace zelmora {
namespace {

TEST(CrawlStateTest, ListsAppendOnlyNewEntriesAndReportTheNewCount)
{
    CrawlState state;
    EXPECT_EQ(state.AppendUrl("http://h/"), 1u);
    EXPECT_EQ(state.AppendUrl("http://h/"), 0u);
    // The fragment counts in the comparison, so this is a new entry; the answer 2 also shows that
    // the refused append before it added nothing.
    EXPECT_EQ(state.AppendUrl("http://h/#top"), 2u);
    EXPECT_TRUE(state.HasUrl("http://h/#top"));
    EXPECT_EQ(state.UrlAt(1), "http://h/#top");
    EXPECT_EQ(state.Urls(), (std::vector<std::string>{"http://h/", "http://h/#top"}));

    EXPECT_EQ(state.AppendImage("http://h/a.png"), 1u);
    EXPECT_EQ(state.AppendImage("http://h/a.png"), 0u);
    EXPECT_EQ(state.ImageCount(), 1u);
    EXPECT_EQ(state.ImageAt(0), "http://h/a.png");
    EXPECT_EQ(state.Images(), std::vector<std::string>{"http://h/a.png"});
}

TEST(CrawlStateTest, AppendImageAlwaysListsAnImageTwice)
{
    CrawlState state;
    EXPECT_EQ(state.AppendImageAlways("http://h/a.png"), 1u);
    EXPECT_EQ(state.AppendImageAlways("http://h/a.png"), 2u);
    // AppendImage also sees entries that came in through AppendImageAlways, so a.png is refused
    // here, and b.png then becomes the third row.
    EXPECT_EQ(state.AppendImage("http://h/a.png"), 0u);
    EXPECT_EQ(state.AppendImage("http://h/b.png"), 3u);
    EXPECT_EQ(state.AppendImageAlways("http://h/b.png"), 4u);
    EXPECT_EQ(state.ImageCount(), 4u);
    EXPECT_EQ(state.ImageAt(3), "http://h/b.png");
    EXPECT_EQ(state.Images(), (std::vector<std::string>{"http://h/a.png", "http://h/a.png",
                                                        "http://h/b.png", "http://h/b.png"}));
    // The crawl queue is a list of its own.
    EXPECT_EQ(state.UrlCount(), 0u);
    EXPECT_FALSE(state.HasUrl("http://h/a.png"));
}

// A rendered page's sources are listed once a job, judged by the whole source: two inline pictures
// that show alike (same first characters) are two pictures.
TEST(CrawlStateTest, AppendImageOnceListsEachSourceOnceAJob)
{
    CrawlState state;
    EXPECT_EQ(state.AppendImageOnce("http://h/logo.png", "http://h/logo.png"), 1u);
    EXPECT_EQ(state.AppendImageOnce("http://h/logo.png", "http://h/logo.png"), 0u);
    // The first argument decides whether the source is new, the second is the text that gets
    // listed. AAAA and BBBB therefore give two rows reading alike, while the second AAAA gives 0.
    EXPECT_EQ(state.AppendImageOnce("data:image/gif;base64,AAAA", "data:image/gif"), 2u);
    EXPECT_EQ(state.AppendImageOnce("data:image/gif;base64,BBBB", "data:image/gif"), 3u);
    EXPECT_EQ(state.AppendImageOnce("data:image/gif;base64,AAAA", "data:image/gif"), 0u);
    EXPECT_EQ(state.Images(),
              (std::vector<std::string>{"http://h/logo.png", "data:image/gif", "data:image/gif"}));
    // The 1 below needs both halves of the reset: a remembered source would give 0, and rows left
    // in the list would give 4.
    state.Reset();
    EXPECT_EQ(state.AppendImageOnce("http://h/logo.png", "http://h/logo.png"), 1u)
        << "a new job lists it again";
}

TEST(CrawlStateTest, KeepsItsContentsUntilReset)
{
    CrawlState state;
    state.AppendUrl("http://h/");
    state.AppendImage("http://h/a.png");
    state.RequestStop();
    EXPECT_TRUE(state.StopRequested);
    EXPECT_TRUE(state.StopAskedByUser());
    EXPECT_EQ(state.UrlCount(), 1u);
    EXPECT_EQ(state.ImageCount(), 1u);

    state.Reset();
    EXPECT_EQ(state.UrlCount(), 0u);
    EXPECT_EQ(state.ImageCount(), 0u);
    EXPECT_FALSE(state.StopRequested);
    EXPECT_FALSE(state.StopAskedByUser());
}

// The window reads rows while the worker appends; every read must see a consistent list.
TEST(CrawlStateTest, ReadsWhileAnotherThreadAppends)
{
    CrawlState state;
    constexpr std::size_t total = 20'000;
    std::thread writer([&] {
        for (std::size_t i = 0; i < total; ++i)
            state.AppendUrl("http://h/" + std::to_string(i));
    });
    std::size_t seen = 0;
    while (seen < total) {
        const std::size_t count = state.UrlCount();
        // An empty list has no last row, and count - 1 would wrap round to the largest
        // std::size_t.
        if (count > 0) {
            EXPECT_EQ(state.UrlAt(count - 1), "http://h/" + std::to_string(count - 1));
        }
        seen = count;
    }
    // The writer uses state by reference, so it has to end before state does; destroying a thread
    // that is still joinable would end the program.
    writer.join();
    EXPECT_EQ(state.UrlCount(), total);
}

} // namespace
} // namespace zelmora
