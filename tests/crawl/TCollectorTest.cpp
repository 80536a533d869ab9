/*
 * Checks which links are admitted to the crawl's URL list and in what form they are stored. Most
 * tests build a Fixture, which joins one collector to its own state and event recorder, then offer
 * links and judge admission by whether the URL count grew. MemoSatir must be set before a link is
 * offered, because scope is judged against it. The last two tests feed whole markup through
 * ExtractPageLinks instead of single links.
 */
#include "TCollector.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "IgnoreMask.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

// Keeps the reported counts in call order, so a test can check both how often UrlsAdded fired and
// which number each call carried.
class RecordingEvents : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t count) override { urlCounts.push_back(count); }
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}

    std::vector<std::int64_t> urlCounts;
};

struct Fixture
{
    explicit Fixture(CrawlJob job, std::vector<std::string> masks = {})
        : collector(std::move(job), state, events)
    {
        collector.IgnoreURLS = std::move(masks);
    }

    // Offers link as found on page, with page as the scope reference, as the crawl loop does.
    bool Offer(const std::string& link, const std::string& page)
    {
        collector.MemoSatir = page;
        // Growth of the list is the sign of admission. A duplicate and a link refused by a rule
        // therefore both come back as false.
        const std::size_t before = state.UrlCount();
        collector.ListeyeEkle(link, page, false);
        return state.UrlCount() > before;
    }

    // A seed has no page, so the base is empty and the URL serves as its own scope reference. With
    // no base to resolve against, "relative/start" is stored unchanged.
    bool Seed(const std::string& url)
    {
        collector.MemoSatir = url;
        const std::size_t before = state.UrlCount();
        collector.ListeyeEkle(url, "", true);
        return state.UrlCount() > before;
    }

    // state and events must stay above collector: members are constructed in declaration order,
    // and the collector receives both in its constructor.
    CrawlState state;
    RecordingEvents events;
    TCollector collector;
};

// The default scope admits every domain, so tests of other rules are not disturbed by scope.
CrawlJob UrlJob(LinkScope scope = LinkScope::AllDomainNames)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.Scope = scope;
    return job;
}

struct AdmissionCase
{
    std::string link;
    std::string admittedAs; // empty: rejected
};

// The cases share one fixture, so their order matters: a URL admitted by one row makes the same
// resolved URL a duplicate in a later row.
void ExpectAdmissions(Fixture& fixture, const std::string& page,
                      const std::vector<AdmissionCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::size_t before = fixture.state.UrlCount();
        EXPECT_EQ(fixture.Offer(c.link, page), !c.admittedAs.empty());
        // The old count is the index of the newly added URL. The count is tested again because a
        // failed EXPECT_EQ does not stop the loop, and UrlAt would then be asked for an entry that
        // was never added.
        if (!c.admittedAs.empty() && fixture.state.UrlCount() > before) {
            EXPECT_EQ(fixture.state.UrlAt(before), c.admittedAs);
        }
    }
}

TEST(TCollectorTest, AppliesExtensionSchemeAndDuplicateRules)
{
    Fixture fixture(UrlJob());
    const std::string page = "http://h/a/page.html";
    ExpectAdmissions(fixture, page,
                     {
                         {"pic.jpg", ""},
                         {"setup.exe", ""},
                         {"report.pdf", ""},
                         {"http://other/x.docx", ""},
                         {"pic.JPG", "http://h/a/pic.JPG"},
                         {"pic.jpg?download=1", "http://h/a/pic.jpg?download=1"},
                         {"pic.jpg#large", "http://h/a/pic.jpg#large"},
                         {"javascript:void(0)", ""},
                         {"mailto:me@h", ""},
                         {"data:text/html,x", ""},
                         {"JavaScript:go()", "http://h/a/JavaScript:go()"},
                         {"next.html", "http://h/a/next.html"},
                         {"next.html", ""},
                         {"http://h/a/next.html", ""},
                         {"next.html#top", "http://h/a/next.html#top"},
                         {"/a/next.html/", "http://h/a/next.html/"},
                         {"", "http://h/a/"},
                         {"//cdn.h/lib", "http://cdn.h/lib"},
                         {"//cdn.h/app.js", ""},
                     });
    // Nine rows are admitted, and each reports the running total rather than an increment. Refused
    // links report nothing.
    EXPECT_EQ(fixture.events.urlCounts, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(TCollectorTest, SchemeRelativeLinksFollowTheSchemeOfTheirPage)
{
    Fixture fixture(UrlJob());
    EXPECT_TRUE(fixture.Offer("//h2/x", "https://h/p"));
    EXPECT_EQ(fixture.state.UrlAt(0), "https://h2/x");
}

TEST(TCollectorTest, SeedsSkipTheMasksButNotTheOtherRules)
{
    Fixture fixture(UrlJob(), {"*.example.com/private/*"});
    EXPECT_TRUE(fixture.Seed("http://www.example.com/private/start"));
    // The repeat fails as a duplicate and the PDF by its extension, so being a seed lifts the
    // masks alone.
    EXPECT_FALSE(fixture.Seed("http://www.example.com/private/start"));
    EXPECT_FALSE(fixture.Seed("http://www.example.com/paper.pdf"));
    EXPECT_TRUE(fixture.Seed("relative/start"));
    EXPECT_EQ(fixture.state.UrlAt(1), "relative/start");

    const std::string page = "http://www.example.com/index.html";
    // Masks are matched against the resolved URL, since this link has no host of its own, and
    // without regard to case, as the next link shows.
    EXPECT_FALSE(fixture.Offer("/private/other", page));
    EXPECT_FALSE(fixture.Offer("http://cdn.EXAMPLE.com/PRIVATE/x", page));
    EXPECT_TRUE(fixture.Offer("/public/other", page));
}

TEST(TCollectorTest, MasksAreTestedInOrderAndAnInvalidOneEndsAdmission)
{
    Fixture fixture(UrlJob(), {"http://h/skip*", "bad[mask"});
    const std::string page = "http://h/";
    EXPECT_FALSE(fixture.Offer("skip-me", page)); // the first mask matches; the bad one unread
    try {
        fixture.Offer("keep-me", page);
        FAIL() << "expected an invalid mask error";
    } catch (const InvalidMaskError& error) {
        EXPECT_STREQ(error.what(), "'bad[mask' is an invalid mask at (9)");
    }
    // The exception leaves before anything is stored, so the list is still empty.
    EXPECT_EQ(fixture.state.UrlCount(), 0u);
}

TEST(TCollectorTest, AdmitsNothingOnceStopIsRequested)
{
    Fixture fixture(UrlJob());
    EXPECT_TRUE(fixture.Offer("a.html", "http://h/"));
    // The flag blocks seeds as well as found links, but URLs already listed stay.
    fixture.state.StopRequested = true;
    EXPECT_FALSE(fixture.Offer("b.html", "http://h/"));
    EXPECT_FALSE(fixture.Seed("http://h/c.html"));
    EXPECT_EQ(fixture.state.UrlCount(), 1u);
}

struct ScopeCase
{
    LinkScope scope;
    std::string page;
    std::string link;
    bool admitted;
};

TEST(TCollectorTest, ScopeIsJudgedAgainstThePageTheLinkWasFoundOn)
{
    using enum LinkScope;
    // DomainNameOnly compares the last two host labels: shop.example.com and cdn.example.com both
    // give example.com, and both numeric addresses give 0.1. A port stays part of the key, so
    // example.com:8080 differs. SubdomainNameOnly compares the whole host with its port, case
    // included, but ignores the scheme.
    const std::vector<ScopeCase> cases = {
        {DomainNameOnly, "http://shop.example.com/", "https://cdn.example.com/x", true},
        {DomainNameOnly, "http://shop.example.com/", "http://example.org/", false},
        {DomainNameOnly, "http://example.com/", "http://shop.example.com/y", true},
        {DomainNameOnly, "http://shop.example.com/", "http://example.com/y", true},
        {DomainNameOnly, "http://shop.example.com/", "http://shop.example.com:8080/y", false},
        {DomainNameOnly, "http://a.co.uk/", "http://b.co.uk/", true},
        {DomainNameOnly, "http://10.0.0.1/", "http://192.168.0.1/", true},
        {SubdomainNameOnly, "http://shop.example.com/", "https://shop.example.com/a", true},
        {SubdomainNameOnly, "http://shop.example.com/", "http://example.com/a", false},
        {SubdomainNameOnly, "http://shop.example.com/", "http://shop.example.com:8080/a", false},
        {SubdomainNameOnly, "http://shop.example.com:8080/", "http://shop.example.com:8080/b",
         true},
        {SubdomainNameOnly, "http://shop.example.com/", "http://SHOP.example.com/a", false},
        {AllDomainNames, "http://shop.example.com/", "http://anything.org/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + " -> " + c.link);
        // The scope is fixed when the job is handed over, so each row needs a fresh fixture.
        Fixture fixture(UrlJob(c.scope));
        EXPECT_EQ(fixture.Offer(c.link, c.page), c.admitted);
    }
}

TEST(TCollectorTest, QueryJobsAdmitEveryDomain)
{
    CrawlJob job;
    job.Mode = JobMode::ByQuery;
    // In a URL job this scope would refuse the link below, as the hosts differ. The query mode
    // overrides it.
    job.Scope = LinkScope::SubdomainNameOnly;
    Fixture fixture(job);
    EXPECT_TRUE(fixture.Offer("http://elsewhere.org/", "https://search.example.com/?q=x"));
}

TEST(TCollectorTest, ExtractPageLinksAdmitsEachLinkOnceInPageOrder)
{
    Fixture fixture(UrlJob(LinkScope::SubdomainNameOnly), {"*/unwanted/*"});
    const std::string page = "http://h/dir/index.html";
    // Set by hand because this test bypasses Offer.
    fixture.collector.MemoSatir = page;
    fixture.collector.ExtractPageLinks(
        R"(<a href='../up.html'>  <a href="b.html"> <a HREF="b.html"> <a href="http://x/"> )"
        R"(<a href="/unwanted/y"> <img src="logo.png"> <a href="logo.png"> )"
        "<url><loc>http://h/s1</loc></url><url><loc>http://h/s2</loc></url>",
        page);
    EXPECT_EQ(fixture.state.Urls(), (std::vector<std::string>{"http://h/dir/b.html", "http://h/s1",
                                                              "http://h/s2", "http://h/up.html"}));
    EXPECT_EQ(fixture.events.urlCounts, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(TCollectorTest, ExtractPageLinksStopsWhenStopIsRequested)
{
    // Raises the stop flag from inside the callback, so the request arrives in the middle of an
    // extraction, right after the first admission.
    class StopAfterFirst : public RecordingEvents
    {
    public:
        explicit StopAfterFirst(CrawlState& state) : m_state(state) {}
        void UrlsAdded(std::int64_t count) override
        {
            RecordingEvents::UrlsAdded(count);
            m_state.StopRequested = true;
        }

    private:
        CrawlState& m_state;
    };
    // Built without Fixture, whose recorder type is fixed. state comes first because events keeps
    // a reference to it.
    CrawlState state;
    StopAfterFirst events(state);
    TCollector collector(UrlJob(), state, events);
    collector.MemoSatir = "http://h/";
    collector.ExtractPageLinks(R"( href="a" href="b" href='c')", "http://h/");
    EXPECT_EQ(state.Urls(), std::vector<std::string>{"http://h/a"});
}

} // namespace
} // namespace zelmora
