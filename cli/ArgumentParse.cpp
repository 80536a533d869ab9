#include "ArgumentParse.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

bool IsFlag(const CLI::Option& option)
{
    return option.get_expected_max() == 0;
}

bool IsRepeatable(const CLI::Option& option)
{
    return option.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
}

// How the option is written with its value, such as "--limit N".
std::string UsageOf(const CLI::Option& option)
{
    return option.get_name() + " " + option.get_type_name();
}

CliUsageError MissingValue(const CLI::Option& option)
{
    return CliUsageError(option.get_name() + ": the value is missing; give it as " +
                         UsageOf(option));
}

// The option an error of CLI11 names at its start, as in "--limit: 1 required N missing".
const CLI::Option* OptionNamedIn(const CLI::App& app, const std::string& message)
{
    const auto colon = message.find(':');
    if (colon == std::string::npos)
        return nullptr;
    return app.get_option_no_throw(message.substr(0, colon));
}

// A flag given a value it cannot take, as in --quiet=perhaps.
const CLI::Option* FlagWithBadValue(const CLI::App& app)
{
    for (const CLI::Option* option : app.parse_order()) {
        if (!IsFlag(*option))
            continue;
        for (const std::string& value : option->results()) {
            try {
                CLI::detail::to_flag_value(value);
            } catch (const std::invalid_argument&) {
                return option;
            }
        }
    }
    return nullptr;
}

void ThrowIfExtra(const CLI::App& app)
{
    const std::vector<std::string> extra = app.remaining();
    if (extra.empty())
        return;
    const std::string& first = extra.front();
    if (first.size() > 1 && first.starts_with('-') && first != "--")
        throw CliUsageError("unknown option " + Quoted(first.substr(0, first.find('='))) +
                            "; see --help");
    throw CliUsageError("unexpected argument " + Quoted(first) +
                        ": every value follows its option, as in --url URL");
}

void ThrowIfRepeated(const CLI::App& app)
{
    for (const CLI::Option* option : app.parse_order()) {
        if (!IsFlag(*option) && !IsRepeatable(*option) && option->count() > 1)
            throw CliUsageError(option->get_name() + ": given more than once; it takes one value");
    }
}

// An option written where a value should be, as in --folder --quiet, leaves that value out.
void ThrowIfAValueIsAnOption(const CLI::App& app)
{
    for (const CLI::Option* option : app.parse_order()) {
        if (IsFlag(*option))
            continue;
        for (const std::string& value : option->results()) {
            if (value.starts_with('-') && app.get_option_no_throw(value) != nullptr)
                throw CliUsageError(option->get_name() + ": the value is missing (" +
                                    Quoted(value) + " is an option); give it as " +
                                    UsageOf(*option));
        }
    }
}

} // namespace

CliUsageError UsageErrorOf(const CLI::App& app, const CLI::ParseError& error)
{
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The one mismatch left: the command line ended where the option's value should be.
        if (const CLI::Option* option = OptionNamedIn(app, message))
            return MissingValue(*option);
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (const CLI::Option* flag = FlagWithBadValue(app))
            return CliUsageError(flag->get_name() + ": takes no value; give it alone");
    }
    return CliUsageError("the command line cannot be read (" + message + "); see --help");
}

void PrepareArgumentChecks(CLI::App& app)
{
    app.allow_extras();
    for (CLI::Option* option : app.get_options()) {
        if (!IsRepeatable(*option))
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

void CheckArguments(const CLI::App& app)
{
    // An option taken for a value leaves the value meant for it without an option.
    ThrowIfAValueIsAnOption(app);
    ThrowIfExtra(app);
    ThrowIfRepeated(app);
}

} // namespace zelmora
