// Input: a path on the first line, a robots.txt body after it. Checks what holds for any body, and
// matches the body's first two lines, taken as one Disallow and one Allow pattern, against a
// plain memoised matcher.
#include "FuzzSupport.h"
#include "RobotsRules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zelmora::RobotsRules;
using zelmora::fuzz::Require;

// The literal "zELMORA" in CheckEquivalentBodies is this token with its case swapped, so the two
// must be changed together.
constexpr std::string_view ProductToken = "Zelmora";
// These keep the matcher's memo to at most 65 * 257 = 16705 entries; longer patterns or paths skip
// only the reference comparison.
constexpr std::size_t MaxComparePattern = 64;
constexpr std::size_t MaxComparePath = 256;

// This is the unreserved set of RFC 3986. Tests on ASCII ranges keep the answer independent of the
// locale.
bool IsUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters that the percent-encoding normalisation leaves as they are and that a rule line
// keeps ("#" would start a comment).
bool StaysAsWritten(std::string_view text)
{
    // The reserved characters of RFC 3986 without "#". A "%" is missing as well, so text with
    // escapes is turned away, as are spaces, control characters and bytes outside ASCII.
    constexpr std::string_view Reserved = ":/?[]@!$&'()*+,;=";
    for (const char c : text) {
        if (!IsUnreserved(c) && Reserved.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Every unreserved character escaped, with the hex digits in alternating case.
std::string EscapeUnreserved(std::string_view path)
{
    static constexpr char Upper[] = "0123456789ABCDEF";
    static constexpr char Lower[] = "0123456789abcdef";
    std::string out;
    bool upper = true;
    for (const char c : path) {
        if (!IsUnreserved(c)) {
            out += c;
            continue;
        }
        const char* hex = upper ? Upper : Lower;
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0f];
        // The case flips only after an escaped character, so "/jk" becomes "/%6A%6b" and both
        // spellings of the hex digits are tried.
        upper = !upper;
    }
    return out;
}

std::string ReplaceAll(std::string_view text, char from, std::string_view to)
{
    std::string out;
    for (const char c : text) {
        if (c == from) {
            out += to;
        } else {
            out += c;
        }
    }
    return out;
}

// One search covers both kinds of rule, since "disallow" contains "allow". The word may also stand
// in a comment or an agent name; that merely skips the check that depends on this.
bool MentionsAllow(std::string_view body)
{
    std::string lower(body);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower.find("allow") != std::string::npos;
}

// "*" any run, a final "$" the end of the path, everything else itself; an empty pattern matches
// nothing.
class ReferenceMatcher
{
public:
    // The initialisers read m_anchored and then m_pattern, and members are initialised in the
    // order of their declaration, so that order must be kept.
    ReferenceMatcher(std::string_view pattern, std::string_view path)
        : m_anchored(pattern.ends_with('$')),
          m_pattern(m_anchored ? pattern.substr(0, pattern.size() - 1) : pattern), m_path(path),
          m_empty(pattern.empty()), m_memo((m_pattern.size() + 1) * (path.size() + 1), 0)
    {}

    bool Matches() { return !m_empty && MatchFrom(0, 0); }

private:
    // Entries are 0 for unknown, 1 for no and 2 for yes, so each pair of positions is worked out
    // once, however many stars the pattern has.
    bool MatchFrom(std::size_t p, std::size_t u)
    {
        char& memo = m_memo[p * (m_path.size() + 1) + u];
        if (memo == 0) {
            memo = Compute(p, u) ? 2 : 1;
        }
        return memo == 2;
    }

    bool Compute(std::size_t p, std::size_t u)
    {
        if (p == m_pattern.size()) {
            // Without a final "$" a used-up pattern matches whatever is left of the path: "/a"
            // fits "/abc", while "/a$" fits only "/a".
            return !m_anchored || u == m_path.size();
        }
        if (m_pattern[p] == '*') {
            return MatchFrom(p + 1, u) || (u < m_path.size() && MatchFrom(p, u + 1));
        }
        return u < m_path.size() && m_pattern[p] == m_path[u] && MatchFrom(p + 1, u + 1);
    }

    bool m_anchored;
    std::string_view m_pattern;
    std::string_view m_path;
    // Taken from the pattern as written, before the "$" is cut off. A lone "$" is thus not empty:
    // it is an anchored pattern with no characters, which fits only an empty path.
    bool m_empty;
    std::vector<char> m_memo;
};

void CheckAgainstReference(std::string_view body, std::string_view path)
{
    const auto firstEnd = body.find('\n');
    const std::string_view disallow = body.substr(0, firstEnd);
    // The test for npos is needed because npos + 1 wraps to 0, which would make a body of one line
    // serve as both the Disallow and the Allow pattern.
    const std::string_view rest =
        firstEnd == std::string_view::npos ? std::string_view{} : body.substr(firstEnd + 1);
    const std::string_view allow = rest.substr(0, rest.find('\n'));
    // An empty path is matched as "/", while Allows() below still gets the empty one, so the two
    // must be treated alike.
    const std::string_view matchedPath = path.empty() ? "/" : path;
    // "/robots.txt" is left out because it has to be allowed whatever the rules say, which the
    // plain matcher does not know.
    if (!StaysAsWritten(disallow) || !StaysAsWritten(allow) || !StaysAsWritten(path) ||
        disallow.size() > MaxComparePattern || allow.size() > MaxComparePattern ||
        path.size() > MaxComparePath || matchedPath == "/robots.txt") {
        return;
    }
    const std::string robots = "User-agent: *\nDisallow: " + std::string(disallow) +
                               "\nAllow: " + std::string(allow) + "\n";
    const bool disallowMatches = ReferenceMatcher(disallow, matchedPath).Matches();
    const bool allowMatches = ReferenceMatcher(allow, matchedPath).Matches();
    bool expected = true;
    if (disallowMatches && allowMatches) {
        // The longer pattern wins and a tie goes to Allow, with "*" and "$" counted in the length.
        // On "/a/b", Disallow "/a/b" beats Allow "/a" because 2 >= 4 is false; on "/ab", Allow
        // "/a*" beats Disallow "/a" because 3 >= 2.
        expected = allow.size() >= disallow.size();
    } else if (disallowMatches) {
        expected = false;
    }
    Require(RobotsRules::Parse(robots, ProductToken).Allows(path) == expected,
            expected ? "a path the rules let through was refused"
                     : "a path the rules refuse was let through",
            {{"disallow", disallow}, {"allow", allow}, {"path", path}});
}

void CheckEquivalentBodies(std::string_view body, std::string_view path, bool allowed)
{
    // The rewritten bodies must stay under the size limit for the answers to be comparable.
    if (body.size() * 2 + 3 > RobotsRules::MaxBodyBytes) {
        return;
    }
    const std::string crlf = ReplaceAll(body, '\n', "\r\n");
    Require(RobotsRules::Parse(crlf, ProductToken).Allows(path) == allowed,
            "CRLF line ends changed the answer", {{"body", body}, {"path", path}});
    const std::string cr = ReplaceAll(body, '\n', "\r");
    Require(RobotsRules::Parse(cr, ProductToken).Allows(path) == allowed,
            "CR line ends changed the answer", {{"body", body}, {"path", path}});
    // A body that already starts with a mark would get a second one, which is no longer the same
    // text with a mark added.
    if (!body.starts_with("\xEF\xBB\xBF")) {
        const std::string marked = "\xEF\xBB\xBF" + std::string(body);
        Require(RobotsRules::Parse(marked, ProductToken).Allows(path) == allowed,
                "a byte order mark changed the answer", {{"body", body}, {"path", path}});
    }
    Require(RobotsRules::Parse(body, "zELMORA").Allows(path) == allowed,
            "the case of the product token changed the answer", {{"body", body}, {"path", path}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [path, body] = zelmora::fuzz::SplitFirstLine(data, size);

    const RobotsRules rules = RobotsRules::Parse(body, ProductToken);
    const bool allowed = rules.Allows(path);
    Require(rules.Allows("/robots.txt"), "/robots.txt refused", {{"body", body}});
    // The path is asked about again after another query on the same object, so an answer that
    // depended on earlier calls would show here.
    Require(rules.Allows(path) == allowed, "two answers for one path",
            {{"body", body}, {"path", path}});
    Require(RobotsRules::Parse(body, ProductToken).Allows(path) == allowed,
            "two answers for one body", {{"body", body}, {"path", path}});
    // Without the word no rule line can exist, and a path that no rule matches is allowed.
    if (!MentionsAllow(body)) {
        Require(allowed, "refused with no Allow or Disallow line",
                {{"body", body}, {"path", path}});
    }
    // A body may give no delay at all, which skips the check; a delay of 0 is accepted.
    if (const auto delay = rules.CrawlDelaySeconds()) {
        Require(*delay >= 0, "negative crawl delay", {{"body", body}});
    }
    // A path with a "%" is skipped because the digits of its escapes would be escaped too: "%41"
    // would become "%%34%31", which is a different path.
    if (path.find('%') == std::string_view::npos) {
        const std::string escaped = EscapeUnreserved(path);
        Require(rules.Allows(escaped) == allowed,
                "escaping unreserved characters changed the answer",
                {{"body", body}, {"path", path}, {"escaped", escaped}});
    }
    // The answer for the untouched body is the yardstick for each rewritten one.
    CheckEquivalentBodies(body, path, allowed);
    CheckAgainstReference(body, path);
    return 0;
}
