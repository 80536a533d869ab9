/*
 * Checks the scanner that reports the links of a page through a callback. It makes two passes,
 * first for href values in double quotes and then for those in single quotes, and each pass ends
 * with the loc entries after its last href. ScannedLinks collects the callback's links so they can
 * be compared with lists written by hand and with LiteralPageLinks, a second implementation of the
 * same rules. The random pages rely on that comparison alone.
 */
#include "PageLinkScanner.h"

#include "LiteralPageLinks.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using Links = std::vector<std::string>;

using reference::LiteralPageLinks;

// Collects the links in the order they are reported and raises the stop flag once stopBefore of
// them have arrived. The default is never reached, so the scan runs to its end.
Links ScannedLinks(std::string_view text, std::size_t stopBefore = SIZE_MAX)
{
    Links links;
    // With 0 the flag is up before the scan starts, since the callback could raise it only after a
    // first link.
    std::atomic<bool> stop{stopBefore == 0};
    ScanPageLinks(text, stop, [&](std::string_view link) {
        links.emplace_back(link);
        // The flag changes during the callback, so the scanner has to look at it again before it
        // reports the next link.
        if (links.size() == stopBefore)
            stop = true;
    });
    return links;
}

struct PageCase
{
    const char* name;
    std::string page;
    Links links;
};

TEST(PageLinkScannerTest, FindsLinksAsTheScanningRulesSay)
{
    // In the page with early, late and single, the first pass finds x and then the two loc entries
    // behind it; the second finds y and then only the last entry. "early" stands before an href in
    // both passes and is never reported. An opener without its closer still counts, as an empty
    // link, which is why an unclosed loc gives one in each pass.
    const std::vector<PageCase> cases = {
        {"double quotes in the first pass, single in the second",
         R"(<a href='second.html'>x</a><a href="first.html">)",
         {"first.html", "second.html"}},
        {"attribute in capitals is found, the link keeps its case",
         R"(<A HREF="Page.HTML">)",
         {"Page.HTML"}},
        {"no blank before href, or a tab, line break or blanks around = are not links",
         "<a\thref=\"a\"><a\nhref=\"b\"><a href = \"c\"><a href=d><ahref=\"e\">",
         {}},
        {"missing closing quote gives an empty link and goes on after the opening quote",
         R"( href="abc)",
         {""}},
        {"the value runs to the next quote, whatever stands between",
         R"( href="a href="b")",
         {"a href="}},
        {"missing closing quote in the second pass after a link of the first",
         R"( href='a href="b")",
         {"b", ""}},
        {"empty value", R"( href="")", {""}},
        {"sitemap entries in document order, offered again by the second pass",
         "<urlset><url><loc>http://h/1</loc></url><url><LOC>http://h/2</LOC></url></urlset>",
         {"http://h/1", "http://h/2", "http://h/1", "http://h/2"}},
        {"sitemap entries count only after the last href of the pass",
         R"(<loc>early</loc> href="x" <loc>late</loc> href='y' <loc>single</loc>)",
         {"x", "late", "single", "y", "single"}},
        {"unclosed loc", "<loc>tail", {"", ""}},
        {"a quote at the very end", R"( href=")", {""}},
        {"nothing to find", "plain text with neither attribute nor entry", {}},
        {"links are not trimmed or decoded", R"( href=" a&amp;b c ")", {" a&amp;b c "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScannedLinks(c.page), c.links);
        // The reference loop has to meet the same lists, because the tests below take its result
        // as the expected one.
        EXPECT_EQ(LiteralPageLinks(c.page), c.links);
    }
}

TEST(PageLinkScannerTest, StopEndsBothPasses)
{
    const std::string page = R"( href="a" href="b" <loc>c</loc> href='d')";
    // The page has four links: a, b and c from the first pass, d from the second. So the values
    // stop the scan before it starts, between hrefs, before and after the loc entry and at the
    // last link, while 5 is never reached.
    for (std::size_t stopBefore = 0; stopBefore <= 5; ++stopBefore) {
        SCOPED_TRACE(stopBefore);
        const Links literal = LiteralPageLinks(page, stopBefore);
        EXPECT_EQ(literal.size(), std::min<std::size_t>(stopBefore, 4));
        EXPECT_EQ(ScannedLinks(page, stopBefore), literal);
    }
}

TEST(PageLinkScannerTest, HandlesHostileBytes)
{
    constexpr char raw[] = "\0 href=\"a\0b\" \xff\xfe<loc>\0</loc>";
    // The size is taken from the array because the text contains NULs; the 1 leaves out the
    // literal's own terminator.
    const std::string nulPage(raw, sizeof raw - 1);
    EXPECT_EQ(ScannedLinks(nulPage), LiteralPageLinks(nulPage));
    // A NUL inside a value is part of the link and does not end it.
    EXPECT_EQ(ScannedLinks(nulPage).front(), std::string("a\0b", 3));

    // Five million characters without a quote or an opener: the scanner must come through a long
    // page with nothing to report.
    const std::string noQuotes(5'000'000, 'x');
    EXPECT_TRUE(ScannedLinks(noQuotes).empty());
}

// Pages assembled from the pieces the rules react to, so quotes, openers and closers collide in
// every order; the fast scanner must give exactly the literal loop's links.
TEST(PageLinkScannerTest, AgreesWithTheLiteralLoopOnRandomPages)
{
    // Some pieces are only parts of an opener: " h" followed by "ref=\"" makes an href, and "<",
    // "lo" and "c>" make a loc. Matches can therefore also arise across the joints.
    const std::vector<std::string> pieces = {" href=\"",
                                             " HREF='",
                                             " hReF=\"",
                                             " href='",
                                             "<loc>",
                                             "<LOC>",
                                             "</loc>",
                                             "\"",
                                             "'",
                                             "<",
                                             ">",
                                             " ",
                                             "href=",
                                             "a",
                                             "/",
                                             "\r\n",
                                             std::string(1, '\0'),
                                             "\xc3\xa9",
                                             "http://h/x",
                                             " h",
                                             "ref=\"",
                                             "lo",
                                             "c>"};
    // The fixed seed makes a failing page come up again in the next run.
    std::mt19937 random(20261217);
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        // A length of 0 is possible and tests the empty page.
        const int length = std::uniform_int_distribution<int>(0, 60)(random);
        for (int i = 0; i < length; ++i)
            page +=
                pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        // Every fifth round stops early, after 0 to 6 links, so that stopping is compared on
        // random pages too.
        const std::size_t stopBefore =
            round % 5 == 0 ? std::uniform_int_distribution<std::size_t>(0, 6)(random) : SIZE_MAX;
        // The first difference ends the test, and the page that caused it is printed.
        ASSERT_EQ(ScannedLinks(page, stopBefore), LiteralPageLinks(page, stopBefore))
            << "page: " << page;
    }
}

} // namespace
} // namespace zelmora
