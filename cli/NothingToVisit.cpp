/*
 * Runs the job's start URLs through a collector of its own and explains the outcome when every one
 * is refused. One admitted seed is enough for an empty answer, and so is having no seeds at all.
 */
#include "NothingToVisit.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "TCollector.h"

#include <algorithm>
#include <vector>

namespace zelmora {
namespace {

// Asking admission lists nothing, so nothing is told.
class NoEvents final : public CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override {}
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override {}
    void PlayDefaultAlert() override {}
};

std::string RuleText(TCollector::Refusal refusal)
{
    switch (refusal) {
    case TCollector::Refusal::IgnoredExtension:
        return "its extension is in the ignored link extensions; see --ignore-extensions";
    case TCollector::Refusal::NonWebScheme:
        return "it is not a web address; see --url";
    case TCollector::Refusal::IgnoreMask:
        return "it matches an ignore mask; see --ignore-url";
    case TCollector::Refusal::OutOfScope:
        return "it is outside the scope; see --scope";
    case TCollector::Refusal::AlreadyListed:
        return "it is listed already";
    case TCollector::Refusal::Stopping:
        return "the job is stopping";
    case TCollector::Refusal::None:
        break;
    }
    return {};
}

} // namespace

std::string WhyNothingIsVisited(const CrawlJob& job)
{
    // A fresh state, local to this call, so the check leaves no URLs behind in any other list.
    CrawlState state;
    NoEvents events;
    TCollector collector(job, state, events);
    const std::vector<TCollector::Seed> seeds = collector.Seeds();
    const bool anyAdmitted =
        std::any_of(seeds.begin(), seeds.end(), [](const TCollector::Seed& seed) {
            return seed.Refused == TCollector::Refusal::None;
        });
    // any_of is false for an empty list, so emptiness needs its own test before front() is used.
    if (anyAdmitted || seeds.empty())
        return {};
    // Only the first seed is explained, though others may be refused by another rule. An ignore
    // mask gives "no start URL is visited: ", the URL, then ": it matches an ignore mask; see
    // --ignore-url".
    const TCollector::Seed& first = seeds.front();
    return (job.Mode == JobMode::ByQuery ? "the search page is not visited: "
                                         : "no start URL is visited: ") +
           first.Url + ": " + RuleText(first.Refused);
}

} // namespace zelmora
