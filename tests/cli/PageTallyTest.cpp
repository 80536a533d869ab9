/*
 * Feeds crawl events into a PageTally that sits in front of a recording receiver, then looks at
 * what came out on both sides. The first test checks that each event reaches the receiver
 * unchanged and in order. The second checks the tally's own answers, which depend on how
 * PageStarted and PageFailed calls are paired. A page counts as fetched when it was started and no
 * failure followed.
 */
#include "PageTally.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

// Writes each event with its arguments as one line, so a single vector comparison covers content
// and order together.
class RecordingEvents : public CrawlEvents
{
public:
    void PageStarted(const std::string& url, std::int64_t ordinal) override
    {
        seen.push_back("started " + url + " " + std::to_string(ordinal));
    }
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        seen.push_back("failed " + url + " " + reason);
    }
    void UrlsAdded(std::int64_t count) override { seen.push_back("urls " + std::to_string(count)); }
    void ImageAdded(const std::string& url, std::int64_t count) override
    {
        seen.push_back("image " + url + " " + std::to_string(count));
    }
    void JobFinished() override { seen.push_back("finished"); }
    void PlayDefaultAlert() override { seen.push_back("alert"); }

    std::vector<std::string> seen;
};

TEST(PageTallyTest, PassesEveryEventOn)
{
    RecordingEvents next;
    PageTally tally(next);
    tally.UrlsAdded(1);
    tally.PageStarted("http://a/", 1);
    tally.PageFailed("http://a/", "HTTP 404");
    tally.ImageAdded("http://a/x.png", 1);
    tally.JobFinished();
    tally.PlayDefaultAlert();
    EXPECT_EQ(next.seen, (std::vector<std::string>{"urls 1", "started http://a/ 1",
                                                   "failed http://a/ HTTP 404",
                                                   "image http://a/x.png 1", "finished", "alert"}));
}

TEST(PageTallyTest, NoPageFetchedOnlyWhenEveryVisitedPageFailed)
{
    struct Case
    {
        std::string name;
        std::vector<bool> pagesFailed;
        bool noPageFetched;
        std::string firstFailure;
    };
    const Case cases[] = {
        {"no page visited", {}, false, ""},
        {"one fetched", {false}, false, ""},
        {"one failed", {true}, true, "http://host/1: reason 1"},
        {"all failed", {true, true, true}, true, "http://host/1: reason 1"},
        {"the last one fetched", {true, true, false}, false, "http://host/1: reason 1"},
        {"the first one fetched", {false, true}, false, "http://host/2: reason 2"},
    };
    for (const Case& c : cases) {
        RecordingEvents next;
        PageTally tally(next);
        for (std::size_t i = 0; i < c.pagesFailed.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            tally.PageStarted("http://host/" + number, static_cast<std::int64_t>(i + 1));
            if (c.pagesFailed[i])
                tally.PageFailed("http://host/" + number, "reason " + number);
        }
        EXPECT_EQ(tally.NoPageFetched(), c.noPageFetched) << c.name;
        EXPECT_EQ(tally.FirstFailure(), c.firstFailure) << c.name;
    }
}

} // namespace
} // namespace zelmora
