/*
 * Passes page text and single URLs to a TCollector whose job only lists images, then compares the
 * events sent with the list kept in CrawlState. ExtractImageReferences finds and resolves the
 * references of a page, while AcceptImage takes one finished URL. Both end in the same state, so
 * duplicates, masks, the image limit and the stop flag can be checked by counting what was added.
 */
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "IgnoreMask.h"
#include "TCollector.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

using Added = std::vector<std::pair<std::string, std::int64_t>>;

class ImageEvents : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        added.emplace_back(url, count);
    }
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    Added added;
};

// A job that only lists images, so nothing touches the network or the disk.
struct ListingFixture
{
    // The masks are set on the collector after it is built, so they replace whatever the job
    // brought, even when the list is empty.
    explicit ListingFixture(std::int32_t imageLimit = 9999, std::vector<std::string> masks = {})
        : collector(ListingJob(imageLimit), state, events)
    {
        collector.IgnoreURLS = std::move(masks);
    }

    static CrawlJob ListingJob(std::int32_t imageLimit)
    {
        CrawlJob job;
        job.Mode = JobMode::ByUrl;
        job.DownloadToFolder = false;
        job.ImageLimit = imageLimit;
        return job;
    }

    // Members are built in this order and the collector is given the other two, so it has to stay
    // last.
    CrawlState state;
    ImageEvents events;
    TCollector collector;
};

constexpr std::string_view Page = "http://site.test/a/page.html";

TEST(AcceptImageTest, ListsEachNewWebImageOnceInSortedOrder)
{
    ListingFixture fixture(9999, {"*/private/*"});
    fixture.collector.ExtractImageReferences(
        R"(<img src="b.png"><img src="A.gif"><img src="b.png"><img src="private/c.jpg">)", Page);
    fixture.collector.ExtractImageReferences(R"(<img src="b.png"> "http://o.test/z.jpg")",
                                             "http://site.test/a/other.html");

    // Sorting is within one call: "A.gif" precedes "b.png" because capitals come first in byte
    // order. The second page repeats b.png, so only z.jpg is new there and gets the running count
    // 3. The private image resolves to a path that the mask matches.
    const Added expected = {{"http://site.test/a/A.gif", 1},
                            {"http://site.test/a/b.png", 2},
                            {"http://o.test/z.jpg", 3}};
    EXPECT_EQ(fixture.events.added, expected);
    EXPECT_EQ(fixture.state.Images(),
              (std::vector<std::string>{"http://site.test/a/A.gif", "http://site.test/a/b.png",
                                        "http://o.test/z.jpg"}));
    EXPECT_FALSE(fixture.state.StopRequested);
}

// The test is on the leading letters alone, in either case: "httpx/c.png" is listed although it is
// no web address.
TEST(AcceptImageTest, TakesOnlyUrlsThatBeginWithHttp)
{
    struct UrlCase
    {
        std::string url;
        bool listed;
    };
    const std::vector<UrlCase> cases = {
        {"http://x.test/a.png", true},
        {"HTTPS://x.test/b.png", true},
        {"httpx/c.png", true},
        {"ftp://x.test/d.png", false},
        {"d.png", false},
        {"", false},
    };
    ListingFixture fixture;
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = fixture.state.ImageCount();
        fixture.collector.AcceptImage(c.url);
        EXPECT_EQ(fixture.state.ImageCount(), before + (c.listed ? 1 : 0));
    }
    // A relative reference on a page whose address is no web address stays relative.
    fixture.collector.ExtractImageReferences(R"("e.png")", "file:///home/page.html");
    // Three table entries were listed, so a total of 3 means "e.png" added nothing.
    EXPECT_EQ(fixture.state.ImageCount(), 3u);
}

TEST(AcceptImageTest, TheLimitStopsTheJobAtTheImageThatReachesIt)
{
    ListingFixture fixture(2);
    // With a limit of 2, the second image sets the stop flag and "3.png" from the same page is
    // left out.
    fixture.collector.ExtractImageReferences(R"("1.png" "2.png" "3.png")", Page);
    EXPECT_EQ(fixture.state.ImageCount(), 2u);
    EXPECT_TRUE(fixture.state.StopRequested);
    ASSERT_EQ(fixture.events.added.size(), 2u);
    EXPECT_EQ(fixture.events.added.back().second, 2);
}

TEST(AcceptImageTest, NothingIsTakenOnceStopIsRequested)
{
    ListingFixture fixture;
    fixture.state.StopRequested = true;
    fixture.collector.ExtractImageReferences(R"("1.png")", Page);
    fixture.collector.ExtractImageReferences("", Page);
    EXPECT_EQ(fixture.state.ImageCount(), 0u);
    EXPECT_TRUE(fixture.events.added.empty());
}

// Masks are read only when there is an image to test: the page without one passes, and the other
// throws before its image is listed.
TEST(AcceptImageTest, AnInvalidMaskFailsOnTheFirstImageOfAPage)
{
    ListingFixture fixture(9999, {"["});
    EXPECT_NO_THROW(fixture.collector.ExtractImageReferences("<p>no images here</p>", Page));
    EXPECT_THROW(fixture.collector.ExtractImageReferences(R"("1.png")", Page), InvalidMaskError);
    EXPECT_EQ(fixture.state.ImageCount(), 0u);
}

} // namespace
} // namespace zelmora
