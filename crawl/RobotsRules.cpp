#include "RobotsRules.h"

#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <tuple>

namespace zelmora {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnds = "\r\n";
constexpr std::string_view RobotsTxtPath = "/robots.txt";

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// RFC 3986's reserved characters.
bool IsReserved(char c)
{
    return c != '\0' && std::string_view(":/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// The form RFC 9309 compares in: escaped unreserved characters decoded, other escapes kept (so
// "%2F" stays apart from "/") with upper-case digits, and every octet that may not stand bare in a
// URL escaped. A "%" that starts no escape stands for itself, "%25". Rule patterns go through the
// same, and their "*" and "$" are reserved characters, so they stay as they are.
std::string NormalisedPercentEncoding(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            const auto decoded =
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            if (IsUrlUnreserved(decoded)) {
                out += decoded;
            } else {
                AppendPercentEscape(out, static_cast<unsigned char>(decoded));
            }
            i += 2;
        } else if (IsUrlUnreserved(c) || IsReserved(c)) {
            out += c;
        } else {
            AppendPercentEscape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// The first place of piece in text at or after from. Long pieces go to Boyer-Moore, which stays
// linear where a plain search can take text length x piece length ("aaa...b" in "aaaa...").
std::size_t FindPiece(std::string_view text, std::string_view piece, std::size_t from)
{
    constexpr std::size_t PlainSearchLimit = 8;
    if (piece.size() <= PlainSearchLimit) {
        return text.find(piece, from);
    }
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   std::boyer_moore_searcher(piece.begin(), piece.end()));
    return found == text.end() ? std::string_view::npos
                               : static_cast<std::size_t>(found - text.begin());
}

// Whether pattern, whose only wildcard is "*", matches path from its first octet (to its end when
// anchored). Greedy: each piece between stars is taken at its leftmost place after the one before;
// a later place could only leave less path for the pieces after it, so nothing is ever retried.
// Each search starts where the last found piece ended, so together they cross the path about once:
// O(path length + pattern length).
bool PatternMatches(std::string_view pattern, bool anchoredAtEnd, std::string_view path)
{
    const auto firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos) {
        return anchoredAtEnd ? path == pattern : path.starts_with(pattern);
    }
    if (!path.starts_with(pattern.substr(0, firstStar))) {
        return false;
    }
    std::size_t at = firstStar;
    pattern.remove_prefix(firstStar + 1);
    for (auto star = pattern.find('*'); star != std::string_view::npos; star = pattern.find('*')) {
        const auto found = FindPiece(path, pattern.substr(0, star), at);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + star;
        pattern.remove_prefix(star + 1);
    }
    // pattern is now what follows the last star.
    if (anchoredAtEnd) {
        return path.size() - at >= pattern.size() && path.ends_with(pattern);
    }
    return FindPiece(path, pattern, at) != std::string_view::npos;
}

std::string_view TrimWhitespace(std::string_view text)
{
    constexpr std::string_view Whitespace = " \t";
    const auto first = text.find_first_not_of(Whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(Whitespace) - first + 1);
}

// The body without a byte order mark, cut to MaxBodyBytes. A line the cut runs through is dropped
// whole: cut short, a rule would cover more paths than it says.
std::string_view ReadableBody(std::string_view body)
{
    if (body.starts_with(ByteOrderMark)) {
        body.remove_prefix(ByteOrderMark.size());
    }
    if (body.size() <= RobotsRules::MaxBodyBytes) {
        return body;
    }
    const std::string_view kept = body.substr(0, RobotsRules::MaxBodyBytes);
    if (LineEnds.find(body[RobotsRules::MaxBodyBytes]) != std::string_view::npos) {
        return kept;
    }
    const auto lastLineEnd = kept.find_last_of(LineEnds);
    return lastLineEnd == std::string_view::npos ? std::string_view{}
                                                 : kept.substr(0, lastLineEnd + 1);
}

enum class Key
{
    UserAgent,
    Allow,
    Disallow,
    CrawlDelay,
    Unknown
};

struct Line
{
    Key Name = Key::Unknown;
    std::string_view Value;
};

Key KeyNamed(std::string_view name)
{
    if (EqualsIgnoringAsciiCase(name, "user-agent")) {
        return Key::UserAgent;
    }
    if (EqualsIgnoringAsciiCase(name, "allow")) {
        return Key::Allow;
    }
    if (EqualsIgnoringAsciiCase(name, "disallow")) {
        return Key::Disallow;
    }
    if (EqualsIgnoringAsciiCase(name, "crawl-delay")) {
        return Key::CrawlDelay;
    }
    return Key::Unknown;
}

// "key: value # comment"; a line without a colon is Unknown.
Line ReadLine(std::string_view raw)
{
    const std::string_view content = raw.substr(0, raw.find('#'));
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    return {KeyNamed(TrimWhitespace(content.substr(0, colon))),
            TrimWhitespace(content.substr(colon + 1))};
}

// The product token a user-agent value names: its leading letters, "_" and "-", so that
// "Zelmora/1.0" names "Zelmora" and "Zelmora-Images" does not.
std::string_view ProductTokenOf(std::string_view value)
{
    const auto end = std::ranges::find_if_not(
        value, [](char c) { return IsAsciiLetter(c) || c == '_' || c == '-'; });
    return value.substr(0, static_cast<std::size_t>(end - value.begin()));
}

bool NamesEveryCrawler(std::string_view value)
{
    return value.starts_with('*') && (value.size() == 1 || value[1] == ' ' || value[1] == '\t');
}

// A plain decimal such as "10", "2.5" or ".5": no sign, exponent, hex, infinity or NaN.
std::optional<double> CrawlDelayFrom(std::string_view text)
{
    const auto digits = std::ranges::count_if(text, IsDigit);
    const auto points = std::ranges::count(text, '.');
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size()) {
        return std::nullopt;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

struct MemberLines
{
    std::vector<Line> Rules;
    std::optional<double> CrawlDelay;

    void Add(const Line& line)
    {
        if (line.Name != Key::CrawlDelay) {
            Rules.push_back(line);
            return;
        }
        if (const auto seconds = CrawlDelayFrom(line.Value)) {
            // Of several delays the longest, the one that asks least of the site.
            CrawlDelay = std::max(CrawlDelay.value_or(0.0), *seconds);
        }
    }
};

// Sorts the member lines of each group into those for this crawler and those for every crawler.
// A run of user-agent lines opens one group; the first member line after them closes the run.
class GroupReader
{
public:
    explicit GroupReader(std::string_view productToken) : m_productToken(productToken) {}

    void Read(const Line& line)
    {
        if (line.Name == Key::Unknown) {
            return;
        }
        if (line.Name == Key::UserAgent) {
            ReadUserAgent(line.Value);
            return;
        }
        m_readingUserAgents = false;
        if (m_groupNamesUs) {
            m_forUs.Add(line);
        }
        if (m_groupNamesEveryone) {
            m_forEveryone.Add(line);
        }
    }

    // A group naming this crawler wins even when it has no member lines.
    const MemberLines& Chosen() const { return m_anyGroupNamesUs ? m_forUs : m_forEveryone; }

private:
    void ReadUserAgent(std::string_view value)
    {
        if (!m_readingUserAgents) {
            m_groupNamesUs = false;
            m_groupNamesEveryone = false;
            m_readingUserAgents = true;
        }
        const std::string_view named = ProductTokenOf(value);
        if (!named.empty() && EqualsIgnoringAsciiCase(named, m_productToken)) {
            m_groupNamesUs = true;
            m_anyGroupNamesUs = true;
        }
        m_groupNamesEveryone = m_groupNamesEveryone || NamesEveryCrawler(value);
    }

    std::string_view m_productToken;
    bool m_readingUserAgents = false;
    bool m_groupNamesUs = false;
    bool m_groupNamesEveryone = false;
    bool m_anyGroupNamesUs = false;
    MemberLines m_forUs;
    MemberLines m_forEveryone;
};

// Calls read for each line; CR, LF and CRLF all end one (CRLF leaves an empty line between,
// which means nothing).
template <typename Reader> void ForEachLine(std::string_view text, Reader&& read)
{
    while (!text.empty()) {
        const auto end = text.find_first_of(LineEnds);
        read(text.substr(0, end));
        if (end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

RobotsRules RobotsRules::Parse(std::string_view robotsTxt, std::string_view productToken)
{
    GroupReader groups(productToken);
    ForEachLine(ReadableBody(robotsTxt),
                [&groups](std::string_view raw) { groups.Read(ReadLine(raw)); });
    const MemberLines& chosen = groups.Chosen();

    RobotsRules rules;
    rules.m_crawlDelay = chosen.CrawlDelay;
    for (const Line& line : chosen.Rules) {
        // An empty pattern matches nothing.
        if (!line.Value.empty()) {
            rules.m_rules.push_back(RuleFor(line.Value, line.Name == Key::Allow));
        }
    }
    rules.SortMostSpecificFirst();
    return rules;
}

RobotsRules::Rule RobotsRules::RuleFor(std::string_view pattern, bool allow)
{
    Rule rule{.Pattern = NormalisedPercentEncoding(pattern), .Allow = allow};
    rule.Specificity = rule.Pattern.size();
    rule.AnchoredAtEnd = rule.Pattern.ends_with('$');
    if (rule.AnchoredAtEnd) {
        rule.Pattern.pop_back();
    }
    return rule;
}

void RobotsRules::SortMostSpecificFirst()
{
    // Pattern and anchor in the key only bring duplicates together.
    const auto key = [](const Rule& rule) {
        return std::make_tuple(-static_cast<long long>(rule.Specificity), !rule.Allow,
                               std::cref(rule.Pattern), rule.AnchoredAtEnd);
    };
    std::sort(m_rules.begin(), m_rules.end(),
              [&key](const Rule& a, const Rule& b) { return key(a) < key(b); });
    const auto duplicates =
        std::unique(m_rules.begin(), m_rules.end(),
                    [&key](const Rule& a, const Rule& b) { return key(a) == key(b); });
    m_rules.erase(duplicates, m_rules.end());
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const
{
    const std::string path = NormalisedPercentEncoding(pathAndQuery.empty() ? "/" : pathAndQuery);
    if (path == RobotsTxtPath) {
        return true;
    }
    // Sorted, so the first rule that matches is the most specific one. O(rules x path length) at
    // worst: some hundred milliseconds for a hostile 500 KiB of rules against a 2 KiB path.
    for (const Rule& rule : m_rules) {
        if (PatternMatches(rule.Pattern, rule.AnchoredAtEnd, path)) {
            return rule.Allow;
        }
    }
    return true;
}

std::string RobotsPathOf(std::string_view url)
{
    constexpr std::string_view Http = "http://";
    constexpr std::string_view Https = "https://";
    std::size_t authorityStart = 0;
    if (EqualsIgnoringAsciiCase(url.substr(0, Http.size()), Http)) {
        authorityStart = Http.size();
    } else if (EqualsIgnoringAsciiCase(url.substr(0, Https.size()), Https)) {
        authorityStart = Https.size();
    } else {
        return {};
    }
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) {
        return "/";
    }
    const std::string_view rest = url.substr(authorityEnd);
    const std::string_view pathAndQuery = rest.substr(0, rest.find('#'));
    if (pathAndQuery.empty() || pathAndQuery.front() == '?') {
        return "/" + std::string(pathAndQuery);
    }
    return std::string(pathAndQuery);
}

} // namespace zelmora
