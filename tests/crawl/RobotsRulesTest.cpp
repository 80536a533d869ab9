/*
 * Checks how a robots.txt body decides which paths a crawler may fetch and what crawl delay it
 * yields. Most checks are tables: the body of a row goes to RobotsRules::Parse with one fixed
 * product token, and the resulting rule set is asked about a path or for its delay. Further checks
 * build bodies around the size cap, patterns that are costly to match, and bodies of arbitrary
 * bytes. The last one writes a list of bodies and paths to a child process running protego and
 * compares its answers by position, so both sides must walk the same list in the same order.
 */
#include "RobotsRules.h"

#include "TemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace zelmora {
namespace {

using namespace std::string_view_literals;

// The tables spell this name out in their user-agent lines, and near misses such as "Zel" and
// "ZelmoraBot" are built around it, so a change here has to be carried through all of them.
constexpr std::string_view ProductToken = "Zelmora";

// For rows where the user-agent lines themselves are under test, so the body is given whole. The
// views point at string literals, which outlive the table.
struct RobotsCase
{
    std::string_view robots;
    std::string_view path;
    bool allowed;
};

// Rules for a group that names this crawler.
struct RuleCase
{
    std::string_view rules;
    std::string_view path;
    bool allowed;
};

// The pattern becomes the value of a single Disallow line. With no other rule present, false means
// that pattern and path were found to match, and true that they stayed different.
struct EncodingCase
{
    std::string_view pattern;
    std::string_view path;
    bool allowed;
};

// Bytes outside printable ASCII as \xNN, so that traces show line ends and binary input.
std::string Printable(std::string_view text)
{
    // The digits are lower case, so the octet 0xE3 prints as \xe3. The output is for reading only:
    // a backslash already in the text is not escaped.
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE3 would be negative and the shift below would
        // give a negative index into Hex. As an unsigned value it yields 14 and 3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0f];
        }
    }
    return out;
}

// Parses the body anew for each call, so no row can influence another. The expectation is not
// fatal, which lets the rest of a table run after a row has failed.
void ExpectAllows(std::string_view robots, std::string_view path, bool allowed)
{
    // Every row fails at the same source line, so only this trace tells which body and path were
    // at fault.
    SCOPED_TRACE(::testing::Message() << "robots.txt \"" << Printable(robots) << "\" path \""
                                      << Printable(path) << "\"");
    EXPECT_EQ(RobotsRules::Parse(robots, ProductToken).Allows(path), allowed);
}

// Puts the user-agent line in front of each row's rules, so that a row holds nothing but the rules
// being weighed against each other.
void ExpectRuleCases(std::initializer_list<RuleCase> cases)
{
    for (const auto& c : cases) {
        ExpectAllows("User-agent: Zelmora\n" + std::string(c.rules), c.path, c.allowed);
    }
}

// Rows with a star group beside a named one show that the choice is made once for the whole body:
// "/b" stays allowed under "User-agent: *" with "Disallow: /b" as soon as any group names the
// crawler, even one without rules. There is no falling back to the star group for paths the named
// group leaves open.
TEST(RobotsRulesGroupTest, KeepsTheGroupsThatNameTheCrawlerElseTheStarGroups)
{
    const RobotsCase cases[] = {
        {"User-agent: Zelmora\nDisallow: /a", "/a", false},
        {"User-agent: Zelmora\nDisallow: /a", "/b", true},
        // The product token is compared ignoring case, and ends where a token may not go on.
        {"User-agent: zelmora\nDisallow: /a", "/a", false},
        {"User-agent: ZELMORA\nDisallow: /a", "/a", false},
        {"User-agent: Zelmora/1.0\nDisallow: /a", "/a", false},
        {"User-agent: Zelmora (+https://zelmora.example/bot)\nDisallow: /a", "/a", false},
        {"User-agent: ZelmoraBot\nDisallow: /a", "/a", true},
        {"User-agent: Zelmora-Images\nDisallow: /a", "/a", true},
        {"User-agent: Zel\nDisallow: /a", "/a", true},
        {"User-agent: Other\nDisallow: /a", "/a", true},
        // The star groups apply only when no group names the crawler, wherever they stand.
        {"User-agent: *\nDisallow: /a", "/a", false},
        {"User-agent: * # everyone\nDisallow: /a", "/a", false},
        {"User-agent: *bot\nDisallow: /a", "/a", true},
        {"User-agent: Zelmora\nDisallow: /a\n\nUser-agent: *\nDisallow: /b", "/b", true},
        {"User-agent: *\nDisallow: /b\n\nUser-agent: Zelmora\nDisallow: /a", "/b", true},
        {"User-agent: *\nDisallow: /b\n\nUser-agent: Zelmora\nDisallow: /a", "/a", false},
        // A group naming the crawler with no rules still wins over the star group.
        {"User-agent: Zelmora\nDisallow:\n\nUser-agent: *\nDisallow: /", "/a", true},
        {"User-agent: *\nDisallow: /\n\nUser-agent: Zelmora", "/a", true},
        // Consecutive user-agent lines, blank lines among them, share one group.
        {"User-agent: Other\nUser-agent: Zelmora\nDisallow: /a", "/a", false},
        {"User-agent: Zelmora\nUser-agent: Other\nDisallow: /a", "/a", false},
        {"User-agent: Zelmora\n\nUser-agent: *\nDisallow: /", "/a", false},
        // Any member line closes the run of user-agent lines.
        {"User-agent: Zelmora\nCrawl-delay: 1\nUser-agent: Other\nDisallow: /a", "/a", true},
        {"User-agent: Zelmora\nAllow: /b\nUser-agent: Other\nDisallow: /a", "/a", true},
        // Lines unknown to the matcher do not.
        {"User-agent: Zelmora\nSitemap: https://h/s.xml\nUser-agent: Other\nDisallow: /a", "/a",
         false},
        // No group for the crawler and none for everyone: no rules at all.
        {"User-agent: Other\nDisallow: /", "/a", true},
        {"Disallow: /a\nUser-agent: Other\nDisallow: /b", "/a", true},
        {"", "/a", true},
    };
    for (const auto& c : cases) {
        ExpectAllows(c.robots, c.path, c.allowed);
    }
}

// The first and the last group both name the crawler, with other groups between them. For
// "/c/open" the last group's Disallow of 2 octets meets the first group's Allow of 7, and the
// longer one wins although it stands earlier and in another group. "/d" is allowed because the
// star group's "Disallow: /" has no say.
TEST(RobotsRulesGroupTest, MergesEveryGroupThatNamesTheCrawler)
{
    constexpr std::string_view robots = "User-agent: Zelmora\nDisallow: /a\nAllow: /c/open\n\n"
                                        "User-agent: Other\nDisallow: /b\n\n"
                                        "User-agent: *\nDisallow: /\n\n"
                                        "User-agent: zelmora/2\nDisallow: /c\n";
    const RobotsCase cases[] = {
        {robots, "/a", false},
        {robots, "/b", true},
        {robots, "/c", false},
        // Precedence runs across the merged groups.
        {robots, "/c/open", true},
        {robots, "/d", true},
    };
    for (const auto& c : cases) {
        ExpectAllows(c.robots, c.path, c.allowed);
    }
}

// The order of the lines must not matter, so several pairs appear both ways round. "/pag" and
// "/p*g" are both 4 octets long, which makes "/page" a tie that Allow wins. "/p*" beats "/p" by 3
// octets to 2 though both match the same paths, and "/$" beats "/" by 2 to 1, but only for the
// root itself.
TEST(RobotsRulesMatchTest, MostSpecificRuleWinsAndAllowWinsATie)
{
    ExpectRuleCases({
        {"Disallow: /a\nAllow: /a/b", "/a/b/c", true},
        {"Disallow: /a\nAllow: /a/b", "/a/c", false},
        {"Allow: /a/b\nDisallow: /a", "/a/b", true},
        {"Allow: /a\nDisallow: /a/b", "/a/bc", false},
        {"Allow: /a\nDisallow: /a/b", "/a/c", true},
        {"Disallow: /a/\nAllow: /a/b/\nDisallow: /a/b/c", "/a/b/cx", false},
        {"Disallow: /a/\nAllow: /a/b/\nDisallow: /a/b/c", "/a/b/x", true},
        {"Disallow: /page\nAllow: /page", "/page", true},
        {"Allow: /page\nDisallow: /page", "/page", true},
        {"Disallow: /pag\nAllow: /p*g", "/page", true},
        // Specificity counts the octets of the rule, wildcards included.
        {"Allow: /p\nDisallow: /p*", "/page", false},
        {"Allow: /p*\nDisallow: /p", "/page", true},
        {"Allow: /$\nDisallow: /", "/", true},
        {"Allow: /$\nDisallow: /", "/page", false},
        {"Disallow: /\nAllow: /%7E", "/~", true},
        // No rule matches: allowed.
        {"Disallow: /a", "/b/a", true},
    });
}

// A rule without an end anchor is a prefix match, so "/a" covers "/ab". The pieces between stars
// must be found one after another without overlapping: in "/xaba" the first "ab" leaves only "a"
// for the second. With an anchor the last piece must sit at the end, so "/a*b*c$" has to match
// "/abcbc" although an earlier "c" is followed by more text.
TEST(RobotsRulesMatchTest, MatchesFromTheFirstOctetWithStarAndEndAnchor)
{
    ExpectRuleCases({
        {"Disallow: /a", "/a", false},
        {"Disallow: /a", "/a?x=1", false},
        {"Disallow: /a", "/ab", false},
        {"Disallow: /a", "/A", true},
        {"Disallow: /fish*.php", "/fish.php", false},
        {"Disallow: /fish*.php", "/fishheads/catfish.php?id=1", false},
        {"Disallow: /fish*.php", "/Fish.PHP", true},
        {"Disallow: /*.gif$", "/a.gif", false},
        {"Disallow: /*.gif$", "/d/e.gif", false},
        {"Disallow: /*.gif$", "/a.gif?x", true},
        {"Disallow: /*.gif$", "/a.gifs", true},
        {"Disallow: /*/private/", "/a/b/private/x", false},
        {"Disallow: /*/private/", "/private/", true},
        {"Disallow: /a*.png", "/ab/c.png", false},
        {"Disallow: /a*.png", "/b/a.png", true},
        {"Disallow: /*", "/", false},
        {"Disallow: /*$", "/anything", false},
        {"Disallow: /a*b*c$", "/abcbc", false},
        {"Disallow: /a*b*c$", "/abcx", true},
        {"Disallow: /a*b*c$", "/acb", true},
        {"Disallow: /*ab*ab", "/xabab", false},
        {"Disallow: /*ab*ab", "/xaba", true},
        {"Disallow: /x**y", "/xy", false},
        // Pieces long enough for the other search.
        {"Disallow: /*/download-archive/*/original-size", "/a/download-archive/b/original-size",
         false},
        {"Disallow: /*/download-archive/*/original-size", "/a/download-archive/original-size",
         true},
        {"Disallow: /*download-archive-download-archive", "/download-archive-download-archiv",
         true},
        {"Disallow: /*?sessionid=*&page=", "/list?sessionid=1&sort=2&page=3", false},
        {"Disallow: /*?sessionid=*&page=", "/list?page=3&sessionid=1", true},
        // "$" anchors only at the end; inside a rule it is a plain character.
        {"Disallow: /a$b", "/a$b", false},
        {"Disallow: /a$b", "/a", true},
        {"Disallow: /$$", "/$", false},
        {"Disallow: /$$", "/", true},
        // A rule is matched from the first octet of the path, which is "/".
        {"Disallow: *.pdf", "/docs/a.pdf", false},
        {"Disallow: docs", "/docs", true},
        // An empty value matches nothing, for Disallow and Allow alike.
        {"Disallow:", "/a", true},
        {"Disallow:\nDisallow: /b", "/b", false},
        {"Allow:\nDisallow: /", "/a", false},
        // An empty path is the root.
        {"Disallow: /$", "", false},
        {"Disallow: /b", "", true},
    });
}

// The exemption holds for exactly this path, after normalisation and with case respected. A query
// string, a longer name or another folder brings the ordinary rules back, while a rule that names
// the file itself has no effect.
TEST(RobotsRulesMatchTest, RobotsTxtItselfIsAlwaysAllowed)
{
    ExpectRuleCases({
        {"Disallow: /", "/robots.txt", true},
        {"Disallow: /robots.txt", "/robots.txt", true},
        {"Disallow: /", "/robots%2Etxt", true},
        {"Disallow: /", "/robots.txt?x=1", false},
        {"Disallow: /", "/robots.txtx", false},
        {"Disallow: /", "/Robots.txt", false},
        {"Disallow: /", "/dir/robots.txt", false},
    });
}

// Both sides are brought to one form before they are compared, which is why many pairs appear in
// both directions. In "/a%2" the percent sign starts no escape and becomes "%25", so the rule
// reads "/a%252" and is longer than the path "/a%25", which stays allowed. An escaped star is a
// plain character and not a wildcard, so "/a%2Ab" does not match "/a*b".
TEST(RobotsRulesEncodingTest, ComparesRuleAndPathInOnePercentEncoding)
{
    // The row with a zero byte needs the sv suffix: a view made from a plain literal would end at
    // that byte and lose it.
    const EncodingCase cases[] = {
        // Escaped unreserved characters are the characters themselves, in any hex case.
        {"/%7Efoo", "/~foo", false},
        {"/~foo", "/%7Efoo", false},
        {"/~foo", "/%7efoo", false},
        {"/%62%61%7A", "/baz", false},
        {"/baz", "/%62%61%7a", false},
        // Escaped reserved characters stay apart from the characters.
        {"/a%2Fb", "/a/b", true},
        {"/a/b", "/a%2Fb", true},
        {"/a%2fb", "/a%2Fb", false},
        {"/a%3Fb", "/a?b", true},
        {"/a?b", "/a%3fb", true},
        {"/a%2Ab", "/a*b", true},
        {"/a%2Ab", "/a%2ab", false},
        // Octets that may not stand bare are escaped, on either side.
        {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84", false},
        {"/foo/bar/%e3%83%84", "/foo/bar/\xE3\x83\x84", false},
        {"/foo/bar/%E3%83%84", "/foo/bar/%E3%83%85", true},
        {"/a b", "/a%20b", false},
        {"/a%20b", "/a b", false},
        {"/a+b", "/a%20b", true},
        {"/a|b", "/a%7Cb", false},
        {"/a%7c", "/a|", false},
        {"/a\"b", "/a%22b", false},
        {"/a%00", "/a\0"sv, false},
        // A "%" that starts no escape stands for itself.
        {"/a%", "/a%25", false},
        {"/a%25", "/a%", false},
        {"/a%zz", "/a%25zz", false},
        {"/a%2", "/a%25", true},
        // Wildcards see the normalised path.
        {"/*%7E$", "/x/~", false},
        {"/*~x", "/a%7Ex", false},
    };
    for (const auto& c : cases) {
        ExpectAllows("User-agent: Zelmora\nDisallow: " + std::string(c.pattern), c.path, c.allowed);
    }
}

// Covers line ends of each kind, a byte order mark, stray blanks, comments and binary junk. Lines
// that cannot be read are skipped without ending the group, so the rules after them still count.
TEST(RobotsRulesSyntaxTest, ReadsLinesAsTheyComeOnTheWeb)
{
    // A comment starts at "#" even without a blank before it, so "/d#e" leaves the rule "/d". The
    // blanks before the "#" are trimmed too, or the first rule would not match "/a".
    constexpr std::string_view commented = "# robots for h\nUser-agent: Zelmora # us\n"
                                           "Disallow: /a # not /b\n# Disallow: /c\n"
                                           "Disallow: /d#e\n";
    // The rule "/b" stands last, after all the junk, so finding it disallowed shows that reading
    // went on to the end.
    constexpr std::string_view junk = "User-agent: Zelmora\njunk line\n:::\n: /x\n"
                                      "Sitemap: http://h/s.xml\nDisallow: /a\nfoo: bar\n"
                                      "\xff\xfe\x01\nDisallow /c\nDisallow: /b";
    // A zero byte is ordinary data: at the end of a rule it makes the rule longer than "/a", and
    // inside "User-agent" it spoils the key, so the Disallow after it belongs to no group. Rows
    // with such bytes need the sv suffix. When adding rows, note that a \x escape takes in every
    // hex digit that follows it, so text beginning with one has to go into a separate literal.
    const RobotsCase cases[] = {
        {commented, "/a", false},
        {commented, "/b", true},
        {commented, "/c", true},
        {commented, "/d", false},
        {"User-agent: Zelmora\r\nDisallow: /a\r\n", "/a", false},
        {"User-agent: Zelmora\r\nDisallow: /a\r\n", "/a\r", false},
        {"User-agent: Zelmora\rDisallow: /a\rDisallow: /b", "/b", false},
        {"User-agent: Zelmora\n\n\r\n\rDisallow: /a", "/a", false},
        {"\xEF\xBB\xBFUser-agent: Zelmora\nDisallow: /a", "/a", false},
        {"USER-AGENT: Zelmora\nDISALLOW: /a", "/a", false},
        {"user-agent:Zelmora\ndisallow:/a", "/a", false},
        {"\tUser-agent :\tZelmora\t\n  Disallow :  /a  \t", "/a", false},
        {junk, "/a", false},
        {junk, "/b", false},
        // A rule without its colon is a junk line.
        {junk, "/c", true},
        {junk, "/x", true},
        {"\x00\x01User-agent\x00: Zelmora\nDisallow: /a"sv, "/a", true},
        {"User-agent: Zelmora\nDisallow: /a\x00"sv, "/a", true},
        {"User-agent: Zelmora\nDisallow: /a\x00"sv, "/a\x00"sv, false},
    };
    for (const auto& c : cases) {
        ExpectAllows(c.robots, c.path, c.allowed);
    }
}

// The value must be digits with at most one point and at least one digit, so signs, exponents,
// hex, units and words give no delay. A delay of zero is a value of its own and differs from
// having none.
TEST(RobotsRulesCrawlDelayTest, TakesAPlainDecimalFromTheGroupsThatApply)
{
    struct DelayCase
    {
        std::string_view robots;
        // Empty when the groups that apply hold no readable delay; the delay of a star group is
        // not borrowed once a group names the crawler.
        std::optional<double> seconds;
    };
    const DelayCase cases[] = {
        {"User-agent: Zelmora\nCrawl-delay: 5", 5.0},
        {"User-agent: Zelmora\ncrawl-DELAY: 2.5 # polite", 2.5},
        {"User-agent: Zelmora\nCrawl-delay: .5", 0.5},
        {"User-agent: Zelmora\nCrawl-delay: 0", 0.0},
        {"User-agent: Zelmora\nCrawl-delay: 10.", 10.0},
        {"User-agent: Zelmora\nCrawl-delay: 007", 7.0},
        {"User-agent: Zelmora\nCrawl-delay: -1", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: +1", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: abc", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 1e3", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: inf", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: nan", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 0x10", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 3s", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 1 2", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 1.2.3", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: .", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay:", std::nullopt},
        {"User-agent: Zelmora\nDisallow: /", std::nullopt},
        // Of several, the longest; a bad one beside a good one is passed over.
        {"User-agent: Zelmora\nCrawl-delay: 3\nCrawl-delay: 7\nCrawl-delay: 4", 7.0},
        {"User-agent: Zelmora\nCrawl-delay: 7\nCrawl-delay: bad", 7.0},
        {"User-agent: Zelmora\nCrawl-delay: 2\n\nUser-agent: zelmora\nCrawl-delay: 4", 4.0},
        // Only the groups that apply count.
        {"User-agent: *\nCrawl-delay: 9\n\nUser-agent: Zelmora\nCrawl-delay: 2", 2.0},
        {"User-agent: *\nCrawl-delay: 9\n\nUser-agent: Zelmora\nDisallow: /a", std::nullopt},
        {"User-agent: *\nCrawl-delay: 9", 9.0},
        {"User-agent: Other\nCrawl-delay: 9", std::nullopt},
        {"Crawl-delay: 3\nUser-agent: Zelmora", std::nullopt},
        {"User-agent: Zelmora\nCrawl-delay: 1\nUser-agent: Other\nCrawl-delay: 8", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.robots));
        // The comparison is exact. It suits these rows because every expected number, such as 2.5
        // or 0.5, has an exact binary form.
        EXPECT_EQ(RobotsRules::Parse(c.robots, ProductToken).CrawlDelaySeconds(), c.seconds);
    }
    // A 1 followed by 400 zeros is well formed but beyond the largest double, about 1.8e308. It
    // has to count as unreadable and not turn into an infinite delay.
    const std::string huge = "User-agent: Zelmora\nCrawl-delay: 1" + std::string(400, '0');
    EXPECT_EQ(RobotsRules::Parse(huge, ProductToken).CrawlDelaySeconds(), std::nullopt);
}

// A body whose line starting at offset `at` is `line`, padded with comment lines before it.
std::string BodyWithLineAt(std::size_t at, std::string_view line, std::string_view after)
{
    // These two lines take 37 bytes, so the offset asked for must be at least 37; with a smaller
    // one the loop adds nothing and the line starts at 37. The early rule shows whether the start
    // of the body was read at all.
    std::string body = "User-agent: Zelmora\nDisallow: /early\n";
    while (body.size() < at) {
        const std::size_t room = at - body.size();
        // Full comment lines are 80 bytes with their line end, and the last one takes what is
        // left. For the offset 512000 there are 511963 bytes to fill: 6399 full lines and one of
        // 43.
        const std::size_t comment = std::min<std::size_t>(room, 80);
        // A comment needs two bytes, the "#" and the line end. With one byte left, the subtraction
        // would wrap round to a huge length, so a bare line end fills the gap.
        body += comment == 1 ? "\n" : "#" + std::string(comment - 2, '-') + "\n";
    }
    body += line;
    body += after;
    return body;
}

// Places a rule beyond, up against and across the cap. In the cut and endless bodies, a reader
// that simply took the first bytes would act on a shortened rule that blocks more than the site
// wrote.
TEST(RobotsRulesLimitsTest, ReadsOnlyTheFirst500KiB)
{
    constexpr std::size_t cap = RobotsRules::MaxBodyBytes;
    // The offsets below follow the constant, so they would keep passing with another cap; this
    // pins the value to 512000 bytes.
    static_assert(cap == 500 * 1024);

    const std::string beyond = BodyWithLineAt(cap, "Disallow: /late\n", "");
    // The late rule is 16 bytes and starts at the cap. This confirms that the padding put it
    // entirely outside, without which the two answers below would prove little.
    ASSERT_EQ(beyond.size(), cap + 16);
    EXPECT_FALSE(RobotsRules::Parse(beyond, ProductToken).Allows("/early"));
    EXPECT_TRUE(RobotsRules::Parse(beyond, ProductToken).Allows("/late"));

    // A line ending right at the limit is whole, even with no line end inside the limit.
    const std::string lastWhole = BodyWithLineAt(cap - 14, "Disallow: /end", "\nDisallow: /x\n");
    // "Disallow: /end" is 14 bytes and ends at the cap; the text after it is 14 bytes as well, so
    // the body less those must equal the cap. The line end is the first byte outside.
    ASSERT_EQ(lastWhole.size() - 14, cap);
    EXPECT_FALSE(RobotsRules::Parse(lastWhole, ProductToken).Allows("/end"));
    EXPECT_TRUE(RobotsRules::Parse(lastWhole, ProductToken).Allows("/x"));

    // A line the limit runs through is dropped, not read as the shorter "/cut".
    const std::string cut = BodyWithLineAt(cap - 14, "Disallow: /cut-longer\n", "");
    // The cap falls 14 bytes into the line, just after "Disallow: /cut". Read that way the rule
    // would block both paths, so both must be allowed.
    EXPECT_TRUE(RobotsRules::Parse(cut, ProductToken).Allows("/cut"));
    EXPECT_TRUE(RobotsRules::Parse(cut, ProductToken).Allows("/cut-longer"));
    EXPECT_FALSE(RobotsRules::Parse(cut, ProductToken).Allows("/early"));

    // A rule running past the limit is not read as the part of it inside.
    const std::string endless = "User-agent: Zelmora\rDisallow: /" + std::string(cap, 'a');
    // The 31 bytes before the run of letters push the body 31 bytes past the cap. A truncated rule
    // would be a prefix of this path and would block it, so an allowed answer shows that the
    // unfinished line was dropped.
    EXPECT_TRUE(RobotsRules::Parse(endless, ProductToken).Allows("/" + std::string(cap, 'a')));

    // The byte order mark is not counted.
    const std::string marked = "\xEF\xBB\xBF" + BodyWithLineAt(cap - 14, "Disallow: /end", "\n");
    // The mark shifts the rule by 3 bytes in the raw body, so it ends at cap + 3. If the mark
    // counted, the cap would run through the line and "/end" would be allowed.
    EXPECT_FALSE(RobotsRules::Parse(marked, ProductToken).Allows("/end"));
}

// Guards the cost of matching as well as its result. A matcher that retried each star at every
// position would need an astronomical number of steps on a path of 20000 equal letters, and the
// test would not finish in reasonable time.
TEST(RobotsRulesLimitsTest, StarsDoNotBacktrack)
{
    const std::string stars = "/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a";
    std::string robots = "User-agent: Zelmora\n";
    // Many such rules, none of them matching, so that every one is tried in full.
    for (int i = 0; i < 200; ++i) {
        // The pieces before "*b" match almost at once, and the last piece then fails after a
        // search through the rest of the path. The number makes each rule different, so exactly
        // one of them matches a path ending in "b7".
        robots += "Disallow: " + stars + "*b" + std::to_string(i) + "\n";
    }
    robots += "Disallow: " + stars + "*c$\n";
    // A single long piece that nearly matches at almost every offset of the path: 40 letters agree
    // and only the "d" fails. This strains the search for a piece, where the rules above strain
    // the stars.
    robots += "Disallow: /*" + std::string(40, 'a') + "d\n";
    const RobotsRules rules = RobotsRules::Parse(robots, ProductToken);
    const std::string longPath = "/" + std::string(20000, 'a');
    EXPECT_TRUE(rules.Allows(longPath));
    // A bare "b" satisfies none of the rules, since each wants a digit after it.
    EXPECT_TRUE(rules.Allows(longPath + "b"));
    EXPECT_FALSE(rules.Allows(longPath + "b7"));
    EXPECT_FALSE(rules.Allows(longPath + "c"));
    // The rule ending in "*c$" blocks the path that ends in "c" just above; one more character
    // after it breaks the anchor.
    EXPECT_TRUE(rules.Allows(longPath + "cx"));
    EXPECT_FALSE(rules.Allows(longPath + "d"));
    // One letter short of the 40 that the last rule asks for, so the piece is not found.
    EXPECT_TRUE(rules.Allows("/" + std::string(39, 'a') + "d"));
}

// Most bodies here have no meaningful reading. What is required is that parsing and matching
// return, and that robots.txt stays allowed whatever the rules have become.
TEST(RobotsRulesLimitsTest, AnyBytesGiveAnAnswer)
{
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    // The string of all byte values contains a line feed after byte 9, so a Disallow in front of
    // it gets only the first few bytes and the rest arrives as further lines. The last body is a
    // byte order mark cut short.
    const std::string bodies[] = {
        everyByte,
        "User-agent: Zelmora\nDisallow: " + everyByte,
        "User-agent: Zelmora\nAllow: /\nDisallow: " + everyByte + everyByte + "$",
        std::string(3000, '\n') + std::string(3000, '\r') + std::string(3000, ':'),
        std::string(3000, '*'),
        "User-agent: Zelmora\nDisallow: " + std::string(3000, '*'),
        "User-agent: Zelmora\nDisallow: " + std::string(3000, '%'),
        "\xEF\xBB",
    };
    for (const auto& body : bodies) {
        // Some bodies are thousands of bytes long, so the trace shows only their start.
        SCOPED_TRACE(Printable(body.substr(0, 80)));
        const RobotsRules rules = RobotsRules::Parse(body, ProductToken);
        EXPECT_TRUE(rules.Allows("/robots.txt"));
        // The first element is turned into a view because all elements of a braced list in a
        // range-for must have one type.
        for (const std::string_view path : {std::string_view(everyByte), "/%"sv, "%"sv, ""sv}) {
            // No particular answer is prescribed for these paths. Asking twice requires only that
            // matching comes to an end and leaves the rule set giving the same answer.
            EXPECT_EQ(rules.Allows(path), rules.Allows(path));
        }
    }
    // Thousands of stars in a row act as one, and the rule matches even a path that does not begin
    // with "/". The index refers to the position in the list above, so new bodies belong at its
    // end.
    EXPECT_FALSE(RobotsRules::Parse(bodies[5], ProductToken).Allows(everyByte));
}

// The host and any user name, password or port are dropped, and a missing path becomes "/". The
// fragment is cut first, so the "?" in "#f?x=1" starts no query. The scheme is matched ignoring
// case, while the path keeps its case.
TEST(RobotsPathOfTest, GivesPathAndQueryWithoutFragment)
{
    struct PathCase
    {
        std::string_view url;
        std::string_view path;
    };
    // An empty result marks text that is not an absolute http or https URL. Allows reads an empty
    // path as the root, so the two meanings of empty differ.
    const PathCase cases[] = {
        {"http://h", "/"},
        {"http://h/", "/"},
        {"https://h/a/b.png?x=1&y=2#frag", "/a/b.png?x=1&y=2"},
        {"http://h?q=1", "/?q=1"},
        {"http://h#top", "/"},
        {"http://h/a#f?x=1", "/a"},
        {"http://user:pw@h:8080/p/", "/p/"},
        {"HTTPS://H/A", "/A"},
        // Escapes are left to the matcher.
        {"http://h/%7Efoo/a%2Fb", "/%7Efoo/a%2Fb"},
        {"http://h//double", "//double"},
        {"ftp://h/a", ""},
        {"//h/a", ""},
        {"/a", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RobotsPathOf(c.url), c.path);
    }
}

// The same bodies and paths put to protego, an independent reading of the same rules. Cases
// where protego reads robots.txt otherwise than RFC 9309 stay in the tables above only.
struct OracleCase
{
    std::string_view robots;
    // Each path is sent to the child process on a line of its own, so it must not contain a line
    // feed. The body has no such limit because its length is sent along.
    std::vector<std::string_view> paths;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<OracleCase>& OracleCases()
{
    static const std::vector<OracleCase> cases = {
        {"User-agent: Zelmora\nDisallow: /a", {"/a", "/ab", "/a?x=1", "/b", "/A", "/b/a"}},
        {"User-agent: zelmora\nDisallow: /a", {"/a", "/b"}},
        {"User-agent: ZELMORA\nDisallow: /a", {"/a", "/b"}},
        // Left out: "Zelmora/1.0" and "Zel", as protego looks for the line's whole value inside
        // the crawler's name.
        {"User-agent: ZelmoraBot\nDisallow: /a", {"/a"}},
        {"User-agent: Zelmora-Images\nDisallow: /a", {"/a"}},
        {"User-agent: Zelmora\n\nUser-agent: *\nDisallow: /", {"/a"}},
        // Left out: a Sitemap line between user-agent lines, which closes the group for protego
        // though RFC 9309 lets no other line get in the way of its own.
        {"User-agent: Other\nDisallow: /", {"/a"}},
        {"User-agent: *\nDisallow: /a\n\nUser-agent: Zelmora\nDisallow: /b", {"/a", "/b"}},
        {"User-agent: Zelmora\nDisallow: /a\n\nUser-agent: *\nDisallow: /b", {"/a", "/b"}},
        {"User-agent: *\nDisallow: /a", {"/a", "/b"}},
        {"User-agent: *bot\nDisallow: /a", {"/a"}},
        {"User-agent: Zelmora\nDisallow:\n\nUser-agent: *\nDisallow: /", {"/", "/a"}},
        {"User-agent: Zelmora\nDisallow: /a\nAllow: /c/open\n\nUser-agent: Other\nDisallow: /b\n\n"
         "User-agent: *\nDisallow: /\n\nUser-agent: zelmora\nDisallow: /c\n",
         {"/a", "/b", "/c", "/c/open", "/d"}},
        {"User-agent: Other\nUser-agent: Zelmora\nDisallow: /a", {"/a", "/b"}},
        {"User-agent: Zelmora\nUser-agent: Other\nDisallow: /a", {"/a", "/b"}},
        {"User-agent: Zelmora\nCrawl-delay: 1\nUser-agent: Other\nDisallow: /a", {"/a"}},
        {"Disallow: /a\nUser-agent: Zelmora\nDisallow: /b", {"/a", "/b"}},
        {"User-agent: Zelmora\nDisallow: /a\nAllow: /a/b", {"/a/b/c", "/a/c", "/a"}},
        {"User-agent: Zelmora\nDisallow: /a/\nAllow: /a/b/\nDisallow: /a/b/c",
         {"/a/x", "/a/b/x", "/a/b/cx", "/a"}},
        {"User-agent: Zelmora\nDisallow: /page\nAllow: /page", {"/page", "/pages"}},
        {"User-agent: Zelmora\nAllow: /page\nDisallow: /page", {"/page"}},
        {"User-agent: Zelmora\nAllow: /p\nDisallow: /p*", {"/page", "/p"}},
        {"User-agent: Zelmora\nAllow: /$\nDisallow: /", {"/", "/page"}},
        {"User-agent: Zelmora\nDisallow: /fish*.php",
         {"/fish.php", "/fishheads/catfish.php?id=1", "/Fish.PHP", "/fish"}},
        {"User-agent: Zelmora\nDisallow: /*.php$",
         {"/a.php", "/d/a.php", "/a.php?x", "/a.php/", "/a.php5"}},
        {"User-agent: Zelmora\nDisallow: /*/private/",
         {"/a/private/", "/private/", "/a/b/private/x"}},
        {"User-agent: Zelmora\nDisallow: /a*.png", {"/b/a.png", "/a.png", "/ab/c.png"}},
        {"User-agent: Zelmora\nDisallow: /a*b*c$", {"/abcbc", "/abcx", "/acb", "/abc"}},
        {"User-agent: Zelmora\nDisallow: /*ab*ab", {"/xabab", "/xaba"}},
        {"User-agent: Zelmora\nDisallow: /a$b", {"/a$b", "/a"}},
        {"User-agent: Zelmora\nDisallow: /$$", {"/", "/$"}},
        {"User-agent: Zelmora\nDisallow: *.pdf", {"/docs/a.pdf", "/docs/a.txt"}},
        // Left out: a rule starting with neither "/" nor "*", which protego reads as if it began
        // with "/".
        {"User-agent: Zelmora\nDisallow: /x**y", {"/xy", "/x"}},
        {"User-agent: Zelmora\nAllow: /p*\nDisallow: /p", {"/page"}},
        {"User-agent: Zelmora\nDisallow:\nDisallow: /b", {"/a", "/b"}},
        // Left out: /robots.txt under "Disallow: /", which protego does not let through.
        {"User-agent: Zelmora\nDisallow: /%7Efoo", {"/~foo", "/%7efoo", "/%7Efoo"}},
        {"User-agent: Zelmora\nDisallow: /~foo", {"/~foo", "/%7efoo"}},
        {"User-agent: Zelmora\nDisallow: /a%2Fb", {"/a/b", "/a%2Fb", "/a%2fb"}},
        {"User-agent: Zelmora\nDisallow: /a/b", {"/a/b", "/a%2Fb"}},
        {"User-agent: Zelmora\nDisallow: /a%3Fb", {"/a?b", "/a%3Fb"}},
        {"User-agent: Zelmora\nDisallow: /a?b", {"/a?b", "/a%3Fb", "/a%3fb"}},
        {"User-agent: Zelmora\nDisallow: /a%2fb", {"/a%2Fb"}},
        {"User-agent: Zelmora\nDisallow: /*~x", {"/a%7Ex"}},
        {"User-agent: Zelmora\nDisallow: /\nAllow: /%7E", {"/~", "/a"}},
        {"User-agent: Zelmora\nDisallow: /a\"b", {"/a%22b", "/a\"b"}},
        {"User-agent: Zelmora\nDisallow: /a%00", {"/a%00"}},
        // Left out: "%2A" in a rule, which protego reads as a plain "*" where RFC 9309 keeps an
        // escaped reserved character apart from the character.
        {"User-agent: Zelmora\nAllow: /\nDisallow: /a%2Ab", {"/a%2ab", "/a%2Ab"}},
        {"User-agent: Zelmora\nDisallow: /foo/bar/\xE3\x83\x84",
         {"/foo/bar/%E3%83%84", "/foo/bar/%e3%83%84", "/foo/bar/\xE3\x83\x84",
          "/foo/bar/%E3%83%85"}},
        {"User-agent: Zelmora\nDisallow: /a b", {"/a b", "/a%20b", "/a+b"}},
        {"User-agent: Zelmora\nDisallow: /a|b", {"/a|b", "/a%7Cb", "/a%7cb"}},
        {"User-agent: Zelmora\nDisallow: /%62%61%7A", {"/baz", "/%62az"}},
        // Left out: "%25" in a rule against a "%" that starts no escape in the path, which protego
        // leaves apart though both stand for the same octet.
        {"User-agent: Zelmora\nDisallow: /a%", {"/a%", "/a%25"}},
        {"# robots for h\nUser-agent: Zelmora # us\nDisallow: /a # not /b\n# Disallow: /c\n",
         {"/a", "/b", "/c"}},
        {"User-agent: Zelmora\r\nDisallow: /a\r\n", {"/a", "/b"}},
        {"User-agent: Zelmora\rDisallow: /a\rDisallow: /b", {"/a", "/b", "/c"}},
        {"\xEF\xBB\xBFUser-agent: Zelmora\nDisallow: /a", {"/a", "/b"}},
        {"USER-AGENT: Zelmora\nDISALLOW: /a", {"/a"}},
        {"user-agent:Zelmora\ndisallow:/a", {"/a"}},
        {"\tUser-agent :\tZelmora\t\n  Disallow :  /a  \t", {"/a", "/b"}},
        {"User-agent: Zelmora\njunk line\n:::\nSitemap: http://h/s.xml\nDisallow: /a\nfoo: bar\n"
         "Disallow /c\nDisallow: /b",
         {"/a", "/b", "/c"}},
        {"User-agent: Zelmora\n\n\nDisallow: /a", {"/a"}},
        {"\x00\x01User-agent\x00: Zelmora\nDisallow: /a"sv, {"/a"}},
        // A site's file as one finds them.
        {"# Crawlers are welcome; please keep off the search and the carts.\n"
         "User-agent: *\n"
         "Disallow: /search\n"
         "Disallow: /cart/\n"
         "Disallow: /*?sessionid=\n"
         "Disallow: /*.json$\n"
         "Allow: /search/about\n"
         "Crawl-delay: 2\n"
         "\n"
         "User-agent: BadBot\n"
         "Disallow: /\n"
         "\n"
         "User-agent: Zelmora\n"
         "Disallow: /private/\n"
         "Disallow: /*.jpg$\n"
         "Allow: /private/press/\n"
         "Allow: /gallery/*.jpg$\n"
         "\n"
         "Sitemap: https://shop.example/sitemap.xml\n",
         {"/", "/search", "/cart/", "/private/", "/private/x.png", "/private/press/a.png",
          "/private/press/a.jpg", "/gallery/a.jpg", "/gallery/a.jpg?size=2", "/photos/a.jpg",
          "/data.json", "/page?sessionid=1"}},
    };
    return cases;
}

// Writes each case as a header, the body and its paths, in list order. A body of 32 bytes gives
// "robots 32", then those 32 bytes and a line end, then one "path" line for each path.
std::string OracleInput(const std::vector<OracleCase>& cases)
{
    std::string input;
    for (const auto& c : cases) {
        // The body may hold line ends, zero bytes or text that looks like a "path" line, so its
        // end can be found only by counting bytes. The line end added after it is not part of the
        // count.
        input += "robots " + std::to_string(c.robots.size()) + "\n";
        input += c.robots;
        input += "\n";
        for (const auto path : c.paths) {
            input += "path " + std::string(path) + "\n";
        }
    }
    return input;
}

// What the child process left behind. The exit status stays -1 when it could not be started or did
// not exit normally, so any value but 0 means that the answers cannot be used.
struct OracleRun
{
    int exitStatus = -1;
    std::vector<std::string> answers;
    std::string errors;
};

// Runs the child through the shell, with its input and error text in files and its answers on the
// pipe. It reports failure through the result and raises no expectation itself, leaving that to
// the caller.
OracleRun RunOracle(const std::string& input)
{
    const testing::TemporaryFolder folder;
    // popen gives a pipe in one direction only, here for the answers, so the input has to come
    // from a file. This also rules out both processes waiting on each other with full pipes.
    folder.Write("input", input);
    // The two macros must expand to string literals, as they are joined with their neighbours at
    // compile time. The single quotes keep paths with blanks in one piece for the shell. Error
    // text goes to a file so that it cannot be mistaken for answers.
    const std::string command = "'" ZELMORA_SYSTEM_PYTHON "' '" ZELMORA_ROBOTS_ORACLE "' < '" +
                                (folder.Path() / "input").string() + "' 2> '" +
                                (folder.Path() / "errors").string() + "'";
    OracleRun run;
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        run.errors = "cannot start " + command;
        return run;
    }
    std::string line;
    // The result is kept as an int because EOF must stay distinct from every byte value. Only
    // finished lines become answers: text after the last line end is dropped and would show up as
    // a missing answer.
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else {
            run.answers.push_back(line);
            line.clear();
        }
    }
    // Waits for the child to end, so this has to come before the error file is read, or its last
    // lines could be missing.
    const int status = ::pclose(output);
    // The value from pclose is a packed wait status and not the exit code. A child ended by a
    // signal has no exit code and is reported as -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = folder.Read("errors");
    return run;
}

// Every path yields one answer line, "allow" or "disallow", and the lines carry no reference to
// their case. The pairing therefore rests on using the same list, in the same order, for the input
// and for the loops below.
TEST(RobotsRulesProtegoTest, AgreesWithProtego)
{
    const auto& cases = OracleCases();
    const OracleRun run = RunOracle(OracleInput(cases));
    // Fatal, since without a proper run the answers would be missing or partial and every
    // comparison after it would only add noise.
    ASSERT_EQ(run.exitStatus, 0) << "the protego oracle did not run (python3-protego installed?)\n"
                                 << run.errors;

    // Runs on across all cases and is not reset for each one, because the answers form one flat
    // list.
    std::size_t answer = 0;
    for (const auto& c : cases) {
        const RobotsRules rules = RobotsRules::Parse(c.robots, ProductToken);
        for (const auto path : c.paths) {
            // Checked before the answer is read, and fatal, so that a short list ends the test and
            // is never indexed past its end.
            ASSERT_LT(answer, run.answers.size()) << "protego gave too few answers";
            SCOPED_TRACE(::testing::Message() << "robots.txt \"" << Printable(c.robots)
                                              << "\" path \"" << Printable(path) << "\"");
            EXPECT_EQ(rules.Allows(path) ? "allow" : "disallow", run.answers[answer]);
            ++answer;
        }
    }
    // Catches surplus lines, such as extra text printed among the answers, which the loop alone
    // would not notice if they came at the end.
    EXPECT_EQ(answer, run.answers.size()) << "protego gave more answers than there are paths";
}

} // namespace
} // namespace zelmora
