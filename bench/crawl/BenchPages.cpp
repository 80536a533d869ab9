/*
 * Generates the pages, link lists and job settings that the crawl benchmarks run on. All text
 * comes from counters, not random numbers, so a given size or count yields the same input in every
 * run. The two public getters build on the first request, keep the result in a function-local
 * static map and hand out references to it, so building can be kept out of the timed code. The
 * maps have no lock, so first requests must not come from several threads at once.
 */
#include "BenchPages.h"

#include <array>
#include <map>
#include <memory>

namespace zelmora::bench {

namespace {

// Plain text between the links; some of it looks like an attribute but must not be taken for one.
constexpr std::array<std::string_view, 6> Filler = {
    "<p>Lorem ipsum dolor sit amet, consectetur.</p>\n",
    "<span>Unquoted href=value is no link.</span>\n",
    "<div class=\"note\">Ut enim ad minim.</div>\n",
    "<p>After a tab:\thref=\"no-link\" neither.</p>\n",
    "<p>Duis aute irure dolor in velit.</p>\n",
    "<em>Excepteur sint occaecat.</em>\n"};

// One link of the body; the kind rotates so every branch of the rules is taken.
void AppendLink(std::string& page, std::size_t n)
{
    const std::string id = std::to_string(n);
    switch (n % 10) {
    case 0:
        page += "<li><a href=\"/section/" + id + ".html\">Section " + id + "</a></li>\n";
        break;
    case 1:
        page +=
            "<p>See <a href='https://www.example.com/articles/" + id + "'>this article</a>.</p>\n";
        break;
    case 2:
        // The ampersand is written as an entity, as in HTML source, so the raw attribute text
        // differs from the URL it means.
        page +=
            "<a class=\"item\" href=\"item/" + id + ".php?id=" + id + "&amp;view=full\">Item</a>\n";
        break;
    case 3:
        page += "<link rel=\"preload\" href=\"//cdn.example.net/static/" + id + "/app.css\">\n";
        break;
    case 4:
        // Upper-case attribute name, single quotes and a parent-folder path in one link.
        page += "<a HREF='../up/" + id + ".html'>Up</a>\n";
        break;
    case 5:
        // Spreads these links over 97 host names: n = 105 goes to shop8.
        page += "<a href=\"http://shop" + std::to_string(n % 97) + ".example.org/p/" + id +
                "\">Shop</a>\n";
        break;
    case 6: // rejected by the ignored extensions
        page += "<img src=\"thumb/" + id + ".jpg\"><a href=\"gallery/" + id + ".jpg\">Full</a>\n";
        break;
    case 7: // rejected by the ignore mask
        page += "<a href='https://www.example.com/private/" + id + "'>Members</a>\n";
        break;
    case 8: // a "<loc>" before the last href is never scanned
        page += "<a href=\"#part-" + id + "\">Part</a> <loc>not-scanned-" + id + "</loc>\n";
        break;
    default: // rejected as a non-web scheme
        page += "<a href='mailto:info" + id + "@example.com'>Mail</a>\n";
        break;
    }
}

std::string MakePage(std::size_t bytes)
{
    std::string page;
    // Both loops overshoot their limit by less than one round of text, so the extra 4096 bytes
    // also cover the closing tags and the string does not reallocate while it grows.
    page.reserve(bytes + 4096);
    page += "<!DOCTYPE html>\n<html><head><title>Catalog</title></head><body>\n";

    // The last fiftieth is a sitemap block, found after the last href of each quote pass.
    const std::size_t sitemapBytes = bytes / 50;
    std::size_t n = 0;
    // For 1 MiB, 1048576 / 50 leaves 20971 bytes to the sitemap, so links stop once the page
    // reaches 1027605 bytes.
    while (page.size() + sitemapBytes < bytes) {
        AppendLink(page, n);
        // Ten link kinds against six fillers: the pairing repeats every 30 links, and each kind
        // meets three different fillers.
        page += Filler[n % Filler.size()];
        ++n;
    }
    page += "</body></html>\n<urlset>\n";
    while (page.size() < bytes) {
        // n runs on from the link loop, so no sitemap entry repeats an earlier number.
        page += "<url><loc>https://www.example.com/map/" + std::to_string(n) +
                "</loc><lastmod>2024-01-01</lastmod></url>\n";
        ++n;
    }
    page += "</urlset>\n";
    return page;
}

// Each number is used once and the four shapes lead to different hosts or paths, so the links stay
// distinct after they are resolved against the page. A count of 5 ends with "item/4.html". The
// admission benchmark stops with an error if even one link is not admitted, so a new shape must
// neither collide with these nor match a reject rule.
std::vector<std::string> MakeLinks(std::size_t count)
{
    std::vector<std::string> links;
    links.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = std::to_string(i);
        switch (i % 4) {
        case 0:
            links.push_back("item/" + id + ".html");
            break;
        case 1:
            links.push_back("https://shop.example.org/p/" + id);
            break;
        case 2:
            links.push_back("/c/" + id + "/");
            break;
        default:
            links.push_back("//cdn.example.net/img/" + id + "/view");
            break;
        }
    }
    return links;
}

} // namespace

const std::string& GeneratedPage(std::size_t bytes)
{
    static std::map<std::size_t, std::unique_ptr<const std::string>> pages;
    // Indexing adds a null pointer for a size not seen before, which is the sign that the page has
    // yet to be built.
    auto& page = pages[bytes];
    if (!page) {
        page = std::make_unique<const std::string>(MakePage(bytes));
    }
    return *page;
}

const std::vector<std::string>& DistinctLinks(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<const std::vector<std::string>>> sets;
    auto& links = sets[count];
    if (!links) {
        links = std::make_unique<const std::vector<std::string>>(MakeLinks(count));
    }
    // Callers share this list, so one that moves strings out has to copy it first.
    return *links;
}

CrawlJob BenchJob()
{
    CrawlJob job;
    job.Mode = JobMode::ByUrl;
    // The generated links also point to shop and cdn hosts outside the start domain, which a
    // narrower scope could reject.
    job.Scope = LinkScope::AllDomainNames;
    job.Recursive = true;
    job.StartUrls = {std::string(PageUrl)};
    job.IgnoreURLS = {std::string(PrivateMask)};
    return job;
}

// The counter is multiplied by the iterations, divided by the elapsed time and then inverted: 10
// iterations over 50 MB in 2 s make 250 MB/s, shown as 4 ms per MB. Pass the real page length,
// since a generated page is longer than the size asked for.
void ReportPageSize(benchmark::State& state, std::size_t pageBytes)
{
    const double megabytes = static_cast<double>(pageBytes) / static_cast<double>(MiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pageBytes));
    state.counters["MB"] = megabytes;
    // Seconds per MB, printed with an SI prefix (m = ms).
    state.counters["time/MB"] = benchmark::Counter(
        megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace zelmora::bench
