/*
 * Checks the search for image URLs in page text in two ways: against written expectations, and
 * against LiteralImageReferences, a second implementation that must give the same list for the
 * same input. The written cases run through both, so the reference is itself held to known results
 * and can then judge random pages that have no written answer. Two smaller tests cover the stop
 * flag and the comparison that ignores case.
 */
#include "ImageReferences.h"

#include "CrawlJob.h"
#include "LiteralImageReferences.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using Urls = std::vector<std::string>;

// Never set, so searches given this flag run to their end; the stop test brings a flag of its own.
const std::atomic<bool> NoStop{false};

constexpr std::string_view Page = "http://site.test/dir/page.html";

Urls Find(std::string_view text, std::string_view extensions = DefaultImageExtensions)
{
    return FindImageReferences(text, Page, extensions, NoStop);
}

struct ReferenceCase
{
    std::string name;
    std::string text;
    // Extensions are written without their dot and parted by blanks. They are matched as lower
    // case against the text, so "png" finds a.PNG but "PNG" finds nothing. An empty string holds
    // no extension, whereas a leading blank adds an empty one that fits every dot.
    std::string extensions;
    Urls expected;
};

TEST(ImageReferencesTest, FindsWhatTheScanningRulesDescribe)
{
    const std::string all{DefaultImageExtensions};
    // The least obvious case is the joined one. In a.p(b.p("c the extension p(" first occurs after
    // b, and the "(" before b bounds the candidate b.p( on the left. Cutting that out leaves
    // a.p("c, where the extension now occurs after a, so a.p( is found as well. A single pass over
    // the unchanged text would miss it.
    const std::vector<ReferenceCase> cases = {
        {"quoted attribute", R"(<img src="a/b.png">)", all, {"http://site.test/dir/a/b.png"}},
        {"escaped slashes in script",
         R"(var u = "https:\/\/cdn.test\/x\/y.jpg";)",
         all,
         {"https://cdn.test/x/y.jpg"}},
        {"css url",
         "<div style=\"background:url(img/x.png)\">",
         all,
         {"http://site.test/dir/img/x.png"}},
        {"blank inside an unquoted value",
         "<img src=my photo.png alt=x>",
         all,
         {"http://site.test/dir/my photo.png"}},
        {"name going on after the extension",
         R"("x.pngx" "y.jpg.html" "z.png?w=200")",
         all,
         {"http://site.test/dir/x.pngx", "http://site.test/dir/y.jpg.html",
          "http://site.test/dir/z.png?w=200"}},
        {"tif before tiff finds each file once",
         R"("a.tiff" "b.tif")",
         all,
         {"http://site.test/dir/a.tiff", "http://site.test/dir/b.tif"}},
        {"leading space makes an empty extension that matches every dot",
         R"(<a href="https://x.test/page">go</a> 'www.site' "ab.cd")",
         " png",
         {"http://site.test/dir/ab.cd", "http://site.test/dir/www.site", "https://x.test/page"}},
        {"capital extension never matches", R"("a.PNG" "b.png")", "PNG", {}},
        {"capital file extension is found", R"("a.PNG")", "png", {"http://site.test/dir/a.PNG"}},
        {"candidate running into markup is dropped and the search goes on",
         "<b>x.png</b> \"c.png\"",
         "png",
         {"http://site.test/dir/c.png"}},
        {"absolute and root-relative",
         R"("http://o.test/1.gif" '/2.gif')",
         all,
         {"http://o.test/1.gif", "http://site.test/2.gif"}},
        {"duplicates once", R"("a.png" "a.png" 'a.png')", all, {"http://site.test/dir/a.png"}},
        {"sorted without regard to case, stable for case-only differences",
         R"("B.png" "a.png" "b.png" "A.png")",
         all,
         {"http://site.test/dir/a.png", "http://site.test/dir/A.png", "http://site.test/dir/B.png",
          "http://site.test/dir/b.png"}},
        {"candidate across a line break gives one entry per line",
         "\"http://o.test/a.png\nhttp://o.test/more\"",
         all,
         {"http://o.test/a.png", "http://o.test/more"}},
        {"last line without a stop runs to the end of the text",
         "see http://o.test/z.gif",
         all,
         {"http://site.test/dir/see http://o.test/z.gif"}},
        {"no stop before the occurrence starts after the leading space",
         "http://o.test/z.gif\n",
         all,
         {"http://o.test/z.gif"}},
        {"a cut can join a new occurrence together",
         "a.p(b.p(\"c",
         "p(\"",
         {"http://site.test/dir/a.p(", "http://site.test/dir/b.p("}},
        {"empty text", "", all, {}},
        {"no extensions", R"("a.png")", "", {}},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.text, c.extensions), c.expected);
        EXPECT_EQ(reference::LiteralImageReferences(c.text, Page, c.extensions), c.expected);
    }
}

// Pages made of the characters the rules react to, so cuts, joins and line breaks meet often.
std::string RandomPage(std::mt19937& random, std::size_t length)
{
    // Fragments such as "p" and "ng", or "." and "png", can meet and form an extension that no
    // single piece holds.
    static const std::vector<std::string> pieces = {
        ".", ".png", ".PnG", ".tif", ".tiff", ".jpg", "png",   "\"", "'",  "(",   ")", "=", " ",
        ">", "<",    "\r",   "\n",   "\r\n",  "\\/",  "http:", "//", "/",  "../", "a", "Z", "x",
        "é", "\t",   "..",   "p",    "ng",    ".p",   "\"ng",  "p(", ".=", ".(",  "=)"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string page;
    // The length is a lower bound, as whole pieces are added: with at most 119 bytes so far and a
    // longest piece of 5, a page asked for at 120 can reach 124. A length of 0 gives an empty
    // page.
    while (page.size() < length)
        page += pieces[pick(random)];
    return page;
}

TEST(ImageReferencesTest, MatchesTheLiteralStepsOnRandomPages)
{
    // The lists put stop characters, a line break and doubled blanks inside the extensions
    // themselves, besides prefixes such as tif and tiff, because there the order of cutting and
    // matching affects the result.
    const std::vector<std::string> extensionLists = {std::string(DefaultImageExtensions),
                                                     "png",
                                                     " png jpg",
                                                     "tif tiff",
                                                     "p\"ng png",
                                                     "ng p",
                                                     "png\"  (",
                                                     "PNG png",
                                                     "",
                                                     "x",
                                                     "g\r ng",
                                                     " ",
                                                     "p(\" png",
                                                     "=) ('",
                                                     "('\r"};
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> length(0, 120);
    for (int round = 0; round < 20000; ++round) {
        const std::string page = RandomPage(random, length(random));
        const std::string& extensions = extensionLists[round % extensionLists.size()];
        // Every third round uses a page address without any path, which Page with its directory
        // cannot stand for.
        const std::string pageUrl = round % 3 == 0 ? "https://h.test" : std::string(Page);
        // An ASSERT ends the test at the first difference, so one page and its extensions are
        // printed instead of possibly thousands.
        ASSERT_EQ(FindImageReferences(page, pageUrl, extensions, NoStop),
                  reference::LiteralImageReferences(page, pageUrl, extensions))
            << "page: " << page << "\nextensions: " << extensions;
    }
}

TEST(ImageReferencesTest, AStopEndsTheSearch)
{
    // The flag is set before the search begins, and the text holds a name that would otherwise be
    // found, so the empty result comes from the stop.
    const std::atomic<bool> stopped{true};
    EXPECT_TRUE(FindImageReferences(R"("a.png")", Page, "png", stopped).empty());
}

TEST(ImageReferencesTest, FoldedOrderComparesLowerCasedCodePoints)
{
    struct OrderCase
    {
        std::string a;
        std::string b;
        bool less;
    };
    // "A" and "a" are less in neither direction, so a stable sort leaves them in the order they
    // came. "Z" against "_" shows that folding goes to lower case: z (0x7A) comes after _ (0x5F),
    // while a capital Z (0x5A) would come before it.
    const std::vector<OrderCase> cases = {
        {"a", "B", true},   {"B", "a", false}, {"A", "a", false}, {"a", "A", false},
        {"ab", "a", false}, {"a", "ab", true}, {"_", "a", true},  {"Z", "_", false},
        {"z", "é", true},   {"", "a", true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.a + " < " + c.b);
        EXPECT_EQ(FoldedLess(c.a, c.b), c.less);
    }
}

} // namespace
} // namespace zelmora
