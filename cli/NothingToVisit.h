// A job whose own rules keep every URL it starts from off its URL list would visit nothing.
#pragma once

#include "CrawlJob.h"

#include <string>

namespace zelmora {

// One line naming the first start URL (or the search URL of a query job) and the rule that
// keeps it out, with the option that sets the rule; empty when the job has a URL to visit.
// Nothing is requested.
std::string WhyNothingIsVisited(const CrawlJob& job);

} // namespace zelmora
