// The command line as CLI11 reads it, with whatever it cannot read told in the program's own
// words, each naming the option.
#pragma once

#include "CliOptions.h"

#include <CLI/CLI.hpp>

namespace zelmora {

// Before parsing: what CLI11 would refuse with a message of its own (an unknown option, an
// argument no option takes, a value option given twice) is left for CheckArguments.
void PrepareArgumentChecks(CLI::App& app);

// An error CLI11 threw while parsing: a value missing at the end, a flag given a value.
CliUsageError UsageErrorOf(const CLI::App& app, const CLI::ParseError& error);

// After parsing: throws CliUsageError for an option written where a value should be, an unknown
// option, an argument no option takes, or a value option given twice.
void CheckArguments(const CLI::App& app);

} // namespace zelmora
