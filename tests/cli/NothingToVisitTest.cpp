#include "NothingToVisit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

CrawlJob UrlJob(std::vector<std::string> urls)
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    job.StartUrls = std::move(urls);
    return job;
}

CrawlJob QueryJob(std::string query, SearchEngine engine = SearchEngine::Aol)
{
    CrawlJob job;
    job.Query = std::move(query);
    job.Engine = engine;
    return job;
}

// The job's own rules are asked, as they stand: nothing more is refused than the job would
// refuse, and the rule that refuses is named with the option that sets it.
TEST(NothingToVisitTest, NamesTheRuleThatKeepsEveryStartOut)
{
    const std::string extension =
        ": its extension is in the ignored link extensions; see --ignore-extensions";
    CrawlJob noPngLinks = UrlJob({"http://a.test/page.png"});
    noPngLinks.IgnoreUrlExtensions = "gif";
    CrawlJob maskedStart = UrlJob({"http://a.test/ads/"});
    maskedStart.IgnoreURLS = {"*/ads/*"};
    CrawlJob narrowScope = UrlJob({"http://a.test/", "http://b.test/"});
    narrowScope.Scope = LinkScope::SubdomainNameOnly;
    struct Case
    {
        const char* name;
        CrawlJob job;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"an image as start URL", UrlJob({"http://a.test/big.png"}),
         "no start URL is visited: http://a.test/big.png" + extension},
        {"every start URL an image", UrlJob({"http://a.test/1.jpg", "http://a.test/2.zip"}),
         "no start URL is visited: http://a.test/1.jpg" + extension},
        {"one start URL left", UrlJob({"http://a.test/1.jpg", "http://a.test/"}), ""},
        {"a page", UrlJob({"http://a.test/"}), ""},
        {"an extension no longer ignored", noPngLinks, ""},
        // The masks spare the job's own start URLs, and each opens its own scope.
        {"a start URL the mask matches", maskedStart, ""},
        {"start URLs of two hosts", narrowScope, ""},
        {"a query that ends like an image", QueryJob("cat.jpg"),
         "the search page is not visited: https://search.aol.com/aol/images?p=cat.jpg" + extension},
        {"Google's search URL ends with the query too", QueryJob("cat.jpg", SearchEngine::Google),
         "the search page is not visited: https://www.google.com/search?tbm=isch&q=cat.jpg" +
             extension},
        {"a query", QueryJob("cats"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhyNothingIsVisited(c.job), c.why);
    }
}

} // namespace
} // namespace zelmora
