// The manual page, the README and --help tell the same: every option with its value, its summary,
// the signals and the exit statuses, in the same words.
#include "CliOptions.h"
#include "WholeFile.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zelmora {
namespace {

// Turns every run of blanks and line breaks into one space and drops those at both ends. The texts
// compared are wrapped at different widths, so they can only match in this form.
std::string Collapsed(const std::string& text)
{
    std::string collapsed;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        collapsed += (collapsed.empty() ? "" : " ") + word;
    return collapsed;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The text a reader sees of roff's escapes.
std::string Unescaped(std::string text)
{
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&"})
        ReplaceAll(text, font, "");
    ReplaceAll(text, "\\-", "-");
    ReplaceAll(text, "\\(lq", "\"");
    ReplaceAll(text, "\\(rq", "\"");
    // This has to come last. A backslash made earlier could form a new escape with the letters
    // after it: \efB stands for the visible text \fB, which the font step would then remove.
    ReplaceAll(text, "\\e", "\\");
    return text;
}

// The arguments of a macro line, quotes taken off.
std::vector<std::string> MacroArguments(const std::string& rest)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
            continue;
        }
        const bool quoted = rest[i] == '"';
        const std::size_t start = quoted ? i + 1 : i;
        // A quoted argument runs to the next quote and keeps its spaces, a plain one to the next
        // space. If neither is found, the argument takes the rest of the line and the loop ends.
        const std::size_t end = rest.find(quoted ? '"' : ' ', start);
        arguments.push_back(rest.substr(start, end - start));
        i = end == std::string::npos ? rest.size() : end + 1;
    }
    return arguments;
}

// One line of the page as text; the font macros that alternate join their arguments.
std::string LineText(const std::string& line)
{
    if (!line.starts_with('.'))
        return Unescaped(line);
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? line.size() : space - 1);
    if (space == std::string::npos)
        return {};
    const std::vector<std::string> arguments = MacroArguments(line.substr(space + 1));
    // Told by the length of the name alone: ".BR name (1)" gives "name(1)", while ".B two words"
    // keeps its space and gives "two words".
    const bool alternating = macro.size() == 2;
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() || alternating ? "" : " ") + argument;
    return Unescaped(text);
}

struct ManualEntry
{
    std::string Tag;
    std::string Body;
};

// The sections of the page, each as its tagged paragraphs (.TP) in order; text outside them is
// the entry with an empty tag.
std::map<std::string, std::vector<ManualEntry>> ManualSections(const std::string& page)
{
    std::map<std::string, std::vector<ManualEntry>> sections;
    std::vector<ManualEntry>* section = nullptr;
    bool tagNext = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH ")) {
            std::string name = line.substr(4);
            ReplaceAll(name, "\"", "");
            section = &sections[name];
            // Every section starts with an untagged entry, so there is always a last entry to add
            // text to, and the first one holds the text before any tag.
            section->push_back({});
        } else if (section == nullptr || line.starts_with(".\\\"")) {
            continue;
        } else if (line == ".TP") {
            section->push_back({});
            // The line after .TP is the tag, and the lines after that are the body.
            tagNext = true;
        } else if (line == ".PP" || line.starts_with(".SS")) {
            // A new untagged entry keeps the paragraph that follows out of the body of the option
            // before it.
            section->push_back({});
        } else if (tagNext) {
            section->back().Tag = Collapsed(LineText(line));
            tagNext = false;
        } else {
            section->back().Body += " " + LineText(line);
        }
    }
    for (auto& [name, entries] : sections)
        for (ManualEntry& entry : entries)
            entry.Body = Collapsed(entry.Body);
    return sections;
}

struct HelpOption
{
    std::string Names;
    std::string Value;
    std::string Summary;
};

std::string HelpText()
{
    const char* const argv[] = {"zelmora-cli", "--help"};
    return CliOptions::Parse(2, argv).HelpText;
}

// "  -j,--connections N     Transfers running at once..." as the option's names, its value and
// its summary.
std::vector<HelpOption> HelpOptions(const std::string& help)
{
    std::vector<HelpOption> options;
    // The 10 is the length of the searched heading with both its line breaks. The list ends at the
    // first empty line.
    std::istringstream lines(help.substr(help.find("\nOptions:\n") + 10));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        // The first double space after the indent ends the usage, so every option needs its
        // summary on the same line. For "  -j,--connections N     Transfers" the gap is found at
        // 20, the usage is the 18 characters from 2, and its space at 16 parts names from value.
        const std::size_t summary = line.find("  ", 2);
        const std::string usage = line.substr(2, summary - 2);
        const std::size_t space = usage.find(' ');
        options.push_back({usage.substr(0, space),
                           space == std::string::npos ? "" : usage.substr(space + 1),
                           Collapsed(line.substr(summary))});
    }
    return options;
}

// "-j N, --connections N" as "-j,--connections" and "N", the way --help writes them.
HelpOption ManualUsage(const std::string& tag)
{
    // Each form between commas adds its name, and the value is that of the last form. "-j N,
    // --connections N" splits into two forms, whose names join as "-j,--connections" with the
    // value "N".
    HelpOption usage;
    std::istringstream forms(tag);
    for (std::string form; std::getline(forms, form, ',');) {
        form = Collapsed(form);
        const std::size_t space = form.find(' ');
        usage.Names += (usage.Names.empty() ? "" : ",") + form.substr(0, space);
        usage.Value = space == std::string::npos ? "" : form.substr(space + 1);
    }
    return usage;
}

// The paragraph of the help that begins with heading, up to the next empty line.
std::string HelpParagraph(const std::string& help, const std::string& heading)
{
    // Skips the line break found in front of the heading and the heading itself. Without an empty
    // line after it, the paragraph runs to the end of the help.
    const std::size_t start = help.find("\n" + heading) + 1 + heading.size();
    return Collapsed(help.substr(start, help.find("\n\n", start) - start));
}

// "  0  The job ended..." with its continuation lines, as status and text.
std::map<std::string, std::string> HelpExitStatuses(const std::string& help)
{
    std::map<std::string, std::string> statuses;
    std::istringstream lines(help.substr(help.find("\nExit status:\n") + 14));
    std::string status;
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        // The status is the single character at column 2 and the text starts at column 5. A blank
        // at column 2 marks a continuation, which is added to the status read last.
        if (line[2] != ' ')
            status = line.substr(2, 1);
        statuses[status] = Collapsed(statuses[status] + " " + line.substr(5));
    }
    return statuses;
}

std::string ReadSource(const std::string& path)
{
    return ReadWholeFile(std::string(ZELMORA_SOURCE_DIR) + "/" + path);
}

// The README as text: its markup of code taken off.
std::string ReadmeText()
{
    std::string text = ReadSource("README.md");
    ReplaceAll(text, "`", "");
    return Collapsed(text);
}

TEST(ManualPageTest, OptionsAreTheOnesOfTheHelpWithTheirValuesAndSummaries)
{
    const auto sections = ManualSections(ReadSource("dist/linux/zelmora-cli.1"));
    std::map<std::string, ManualEntry> manual;
    for (const ManualEntry& entry : sections.at("OPTIONS")) {
        // Keyed by the names in the form --help uses, so the two can be looked up directly;
        // untagged text is no option.
        if (!entry.Tag.empty())
            manual[ManualUsage(entry.Tag).Names] = entry;
    }
    std::size_t found = 0;
    for (const HelpOption& option : HelpOptions(HelpText())) {
        SCOPED_TRACE(option.Names);
        const auto entry = manual.find(option.Names);
        // Stops the test here, as the checks below use the entry found.
        ASSERT_NE(entry, manual.end()) << "the manual page has no entry of that name";
        EXPECT_EQ(ManualUsage(entry->second.Tag).Value, option.Value);
        // The manual may say more than the help, but its first sentence must be the summary,
        // closed by a full stop.
        EXPECT_TRUE(entry->second.Body.starts_with(option.Summary + "."))
            << "the manual page says: " << entry->second.Body;
        ++found;
    }
    // Every option of the help was found above, so equal counts mean the manual has no entry
    // beyond them.
    EXPECT_EQ(found, manual.size()) << "the manual page has entries --help does not";
}

TEST(ManualPageTest, SignalsAndExitStatusesAreToldInTheSameWordsEverywhere)
{
    const std::string help = HelpText();
    const auto sections = ManualSections(ReadSource("dist/linux/zelmora-cli.1"));
    const std::string readme = ReadmeText();

    const std::string signals = HelpParagraph(help, "Signals:\n");
    // An empty text would be found anywhere and make the two checks below pass without comparing
    // anything.
    EXPECT_FALSE(signals.empty());
    EXPECT_TRUE(sections.at("SIGNALS").front().Body.starts_with(signals))
        << sections.at("SIGNALS").front().Body;
    EXPECT_NE(readme.find(signals), std::string::npos) << signals;

    std::map<std::string, std::string> manual;
    for (const ManualEntry& entry : sections.at("EXIT STATUS")) {
        if (!entry.Tag.empty())
            manual[entry.Tag] = entry.Body;
    }
    const std::map<std::string, std::string> statuses = HelpExitStatuses(help);
    // Compared before the loop, because looking up a missing status with [] adds an empty entry to
    // the map. Such an entry then fails the check of its text.
    EXPECT_EQ(statuses.size(), manual.size());
    for (const auto& [status, text] : statuses) {
        SCOPED_TRACE(status);
        EXPECT_TRUE(manual[status].starts_with(text)) << manual[status];
        EXPECT_NE(readme.find(status + ": " + text), std::string::npos) << text;
    }
}

} // namespace
} // namespace zelmora
