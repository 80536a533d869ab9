#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// The rules of one site's robots.txt that apply to one crawler, read as RFC 9309 says.
class RobotsRules
{
public:
    // RFC 9309 asks crawlers to read at least this much; the rest of a body is ignored.
    static constexpr std::size_t MaxBodyBytes = 500 * 1024;

    // Keeps the groups whose user-agent names productToken (ASCII case ignored), all of them
    // merged; failing that the "*" groups; failing that no rules, which allows everything. Any
    // bytes are accepted.
    static RobotsRules Parse(std::string_view robotsTxt, std::string_view productToken);

    // pathAndQuery as RobotsPathOf gives it; an empty one is the root.
    bool Allows(std::string_view pathAndQuery) const;

    // The largest valid Crawl-delay in the groups that apply.
    std::optional<double> CrawlDelaySeconds() const { return m_crawlDelay; }

private:
    struct Rule
    {
        std::string Pattern; // percent-encoding normalised, without the end anchor
        bool AnchoredAtEnd = false;
        std::size_t Specificity = 0; // octets of the normalised rule, anchor included
        bool Allow = false;
    };

    static Rule RuleFor(std::string_view pattern, bool allow);
    void SortMostSpecificFirst();

    std::vector<Rule> m_rules; // most specific first, Allow first among equals
    std::optional<double> m_crawlDelay;
};

// The path and query of an http or https URL as robots rules see them: "/" for an empty path, the
// fragment left out. Empty for any other URL.
std::string RobotsPathOf(std::string_view url);

} // namespace zelmora
