/*
 * Turns the command line into a CliOptions: whether help or the version is wanted, the job's
 * settings and the output files. CLI11 only sorts the arguments into RawOptions; after the parse,
 * the Apply functions convert them and write them over the job's defaults, while the Check
 * functions refuse combinations that do not go together. The job kind is applied first, since
 * later steps read the mode and the browser choice it sets. A resumed job skips the job steps and
 * takes journal and output options, and a proxy. Usage errors leave as a CliUsageError of one
 * line.
 */
#include "CliOptions.h"

#include "ArgumentParse.h"
#include "BrowserConnection.h"
#include "CookiesFile.h"
#include "IgnoreMask.h"
#include "JobInput.h"
#include "ProxyAddress.h"
#include "ReportFile.h"
#include "Text.h"
#include "WholeFile.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

constexpr std::string_view ProgramName = "zelmora-cli";
// Nine digits, below the 32-bit limit of 2147483647, so the cast of --limit to int32_t loses
// nothing.
constexpr std::int64_t MaxImageLimit = 999999999;
// Sizes and time-outs take what the window's digits-only fields take.
constexpr std::int64_t MaxDigitsField = std::numeric_limits<std::int32_t>::max();
// ReadUrlFile drops these three bytes, which would otherwise become part of the first URL.
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Replaces CLI11's generated usage line with the four forms a command can take. The text is fixed,
// so a change to the rules in CheckOneJobKind or ResumeOptions has to be made here by hand too.
class UsageFormatter : public CLI::Formatter
{
public:
    std::string make_usage(const CLI::App*, std::string name) const override
    {
        // 7 is the length of "Usage: ". With the name zelmora-cli (11 characters) the indent is 18
        // spaces, so each further form starts under the first one's [OPTIONS].
        const std::string indent(name.size() + 7, ' ');
        return "Usage: " + name + " [OPTIONS] --url URL [--url URL ...]\n" + indent +
               " [OPTIONS] --url-file FILE\n" + indent +
               " [OPTIONS] --query TEXT [--engine NAME] [--creative-commons]\n" + indent +
               " --resume [--folder DIR] [OUTPUT OPTIONS]\n";
    }
};

// The raw text of every option; each is checked and converted once parsing is over.
struct RawOptions
{
    // Gets one entry for each use of the option, as IgnoreMasks does; the other text fields hold a
    // single value.
    std::vector<std::string> Urls;
    std::string UrlFile;
    std::string Query;
    std::string Engine;
    bool CreativeCommons = false;
    bool Browser = false;
    bool NoRecursive = false;
    std::string Scope;
    std::string ImageExtensions;
    std::string IgnoreExtensions;
    std::vector<std::string> IgnoreMasks;
    // Numbers stay text here, so a bad one is reported by ParseInteger, ParseDimensions or
    // ParseSeconds with the option's name, not by a conversion inside CLI11.
    std::string ConnectionTimeout;
    std::string Agent;
    std::string MinimumSize;
    std::string Limit;
    std::string Connections;
    bool OnlyImages = false;
    std::string MinimumDimensions;
    bool SkipDuplicates = false;
    bool NoDownload = false;
    std::string Folder;
    bool SendReferer = false;
    std::string Cookies;
    std::string Proxy;
    bool Robots = false;
    std::string Wait;
    bool RandomWait = false;
    std::string Retries;
    std::string ExportUrls;
    std::string ExportImages;
    bool Quiet = false;
    bool Verbose = false;
    bool Version = false;
    bool Journal = false;
    bool OnlyNew = false;
    bool Resume = false;
    std::string ExportReport;
    bool ReportAll = false;
};

// The defaults come from the job passed in, so this part of the help follows a change to them.
// IgnoreURLS must hold at least one mask, since front() on an empty list is undefined. The
// defaults quoted in the option descriptions, such as 5000 ms, are plain text and have to be kept
// in step by hand.
std::string FooterText(const CrawlJob& defaults)
{
    return "Options not given take the defaults a first start of the window shows:\n"
           "  image extensions " +
           Quoted(defaults.ImageExtensions) + "\n  ignored link extensions " +
           Quoted(defaults.IgnoreUrlExtensions) + "\n  ignore mask " +
           Quoted(defaults.IgnoreURLS.front()) + "\n  agent " + Quoted(defaults.UserAgent) +
           "\n  folder: the current folder\n\n"
           "Signals:\n"
           "  The first SIGINT (Ctrl-C), SIGTERM or SIGHUP stops the job at its next check point,\n"
           "  as the window's STOP button does, and the lists are still written. With one\n"
           "  connection the download under way is finished first; with several, the downloads\n"
           "  under way are dropped, so the image list can differ from one connection's. A second\n"
           "  signal quits at once, with status 128 plus its number, and removes the image files\n"
           "  being written.\n\n"
           "Exit status:\n"
           "  0  The job ended normally, reached its image limit or was stopped.\n"
           "  1  An error ended the job, or a list could not be written.\n"
           "  2  The command line, the browser module, the image folder, an export file or the\n"
           "     folder's journal cannot be used; nothing has been requested.\n"
           "  3  Not a single page could be fetched, or the job's own rules admit none of its\n"
           "     start URLs (nor the search page of --query); the first failure, or the rule, is\n"
           "     named.\n";
}

// Declares an option that may be given many times, with one value each time. The TakeAll policy is
// also the mark by which IsRepeatable knows such an option, so PrepareArgumentChecks leaves its
// policy alone and ThrowIfRepeated lets it pass.
CLI::Option* AddRepeatable(CLI::App& app, const char* name, std::vector<std::string>& values,
                           const char* description)
{
    // A vector option of CLI11 would otherwise go on taking the arguments after its first value.
    // With these two limits "--url a b" gives a to --url and leaves b over, which CheckArguments
    // then refuses.
    return app.add_option(name, values, description)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Each declaration binds a field of raw by reference and CLI11 writes to it during the parse, so
// raw has to live until the parse is over. Conditions in the descriptions, such as "With --query",
// are not enforced by CLI11; CheckOneJobKind and CheckSearchOptions do that afterwards.
void DeclareJobKindOptions(CLI::App& app, RawOptions& raw)
{
    AddRepeatable(app, "--url", raw.Urls, "Crawl from this URL; repeatable")->type_name("URL");
    app.add_option("--url-file", raw.UrlFile, "Crawl from the URLs of this file, one a line")
        ->type_name("FILE");
    app.add_option("--query", raw.Query, "Search for images with this text")->type_name("TEXT");
    app.add_option("--engine", raw.Engine,
                   "With --query: Aol (default), Brave, Yahoo, Bing, Google, DuckDuckGo or Yandex")
        ->type_name("NAME");
    app.add_flag("--creative-commons", raw.CreativeCommons,
                 "With --query and --engine Google: Creative Commons images only");
    app.add_flag("--browser", raw.Browser,
                 "Render pages in the browser engine; the connection options apply to it too");
}

// --no-recursive and --scope are declared whatever the job, and CheckCrawlOptions refuses them for
// a query, so the message can say why they do not fit.
void DeclareCrawlOptions(CLI::App& app, RawOptions& raw)
{
    app.add_flag("--no-recursive", raw.NoRecursive,
                 "Visit the start URLs only; not with --query, whose job follows every link");
    app.add_option("--scope", raw.Scope,
                   "Links followed: subdomain, domain or all (default); not with --query, whose "
                   "job follows every link")
        ->type_name("NAME");
    app.add_option("--image-extensions", raw.ImageExtensions,
                   "Image extensions collected, separated by spaces")
        ->type_name("TEXT");
    app.add_option("--ignore-extensions", raw.IgnoreExtensions,
                   "Link extensions never visited, separated by spaces")
        ->type_name("TEXT");
    AddRepeatable(app, "--ignore-url", raw.IgnoreMasks,
                  "Skip URLs matching this mask; repeatable, replaces the default")
        ->type_name("MASK");
}

// The ranges in these texts are for the reader only. The limits applied are MaxDigitsField,
// MaxImageLimit, MinConnections, MaxConnections and MaxImageDimension, so a change to one of them
// needs a change to its text.
void DeclareTransferOptions(CLI::App& app, RawOptions& raw)
{
    app.add_option("--connection-timeout", raw.ConnectionTimeout,
                   "Connection time-out in ms, 0 to 2147483647 (default: 5000)")
        ->type_name("MS");
    app.add_option("--agent", raw.Agent, "User agent of the image requests")->type_name("TEXT");
    // The long name is the one the code goes by: IsGiven asks for --connections, and CLI11's
    // get_name gives it in errors even when -j was typed.
    app.add_option("-j,--connections", raw.Connections,
                   "Transfers running at once, 1 to 16 (default: 1)")
        ->type_name("N");
    app.add_option("--min-size", raw.MinimumSize,
                   "Smallest image kept, 0 to 2147483647 (default: 1024)")
        ->type_name("BYTES");
    app.add_option("--limit", raw.Limit, "Stop after N images, 1 to 999999999 (default: 9999)")
        ->type_name("N");
    app.add_flag("--only-images", raw.OnlyImages, "Delete saved files whose content is no image");
    app.add_option("--min-dimensions", raw.MinimumDimensions,
                   "Delete saved images narrower than W or lower than H, each 0 to 100000 "
                   "(default: 0x0)")
        ->type_name("WxH");
    app.add_flag("--skip-duplicates", raw.SkipDuplicates,
                 "Delete saved images that duplicate one saved before");
    app.add_flag("--no-download", raw.NoDownload,
                 "List the images without saving them; with --browser the pictures the pages' "
                 "scripts made are still saved");
    app.add_option("--folder", raw.Folder, "Save the images here; created when missing")
        ->type_name("DIR");
}

// Of these options --proxy alone can be given with --resume; ResumeOptions leaves the others out,
// so CheckNothingMakesAJob refuses them.
void DeclareConnectionOptions(CLI::App& app, RawOptions& raw)
{
    app.add_flag("--send-referer", raw.SendReferer,
                 "Send the page an image was found on, or a page was linked from, as referrer");
    app.add_option("--cookies", raw.Cookies,
                   "Send the cookies of this Netscape cookie file (as browsers' export add-ons, "
                   "curl and wget write it), and those the pages set during the job")
        ->type_name("FILE");
    app.add_option("--proxy", raw.Proxy,
                   "Go through this proxy (http://, https://, socks5:// or socks5h://HOST:PORT), "
                   "or \"system\" for the http_proxy, https_proxy and no_proxy variables")
        ->type_name("URL");
    app.add_option("--wait", raw.Wait,
                   "Seconds between the end of one request to a host and the next, 0 to 3600 "
                   "(default: 0); a host then gets one request at a time, however many "
                   "connections")
        ->type_name("SECONDS");
    app.add_flag(
        "--random-wait", raw.RandomWait,
        "With --wait: make each wait between 0.5 and 1.5 times the one given, as wget does");
    app.add_flag("--robots", raw.Robots,
                 "Obey robots.txt: what a site's robots.txt disallows for Zelmora is not fetched");
    app.add_option("--retries", raw.Retries,
                   "Try a request again up to N times, 0 to 20 (default: 0), when the host answers "
                   "429 or 503 (after its Retry-After, at most 120 seconds; else after 1, 2, 4... "
                   "seconds) or the transfer is cut or times out; the host's other requests wait "
                   "meanwhile too")
        ->type_name("N");
}

void DeclareOutputOptions(CLI::App& app, RawOptions& raw)
{
    app.add_option("--export-urls", raw.ExportUrls, "Write the URL list here after the job")
        ->type_name("FILE");
    app.add_option("--export-images", raw.ExportImages, "Write the image list here after the job")
        ->type_name("FILE");
    app.add_flag("--quiet", raw.Quiet, "No progress line on the terminal");
    app.add_flag("--verbose", raw.Verbose,
                 "With --browser: the browser's own diagnostics and the pages' console messages "
                 "on standard error");
    // An ordinary flag that ParseCommandLine tests after CheckArguments: a mistyped option beside
    // --version is still an error, but no job has to be given.
    app.add_flag("--version", raw.Version, "Show the version and exit");
}

// ApplyJournalOptions checks which of these need one another: --report-all needs --export-report,
// which in turn needs --journal or --resume.
void DeclareJournalOptions(CLI::App& app, RawOptions& raw)
{
    app.add_flag("--journal", raw.Journal,
                 "Keep a journal of the image folder (the hidden file " +
                     std::string(JournalFileName) +
                     " in it): every job, what it listed and what became of each image");
    app.add_flag("--only-new", raw.OnlyNew,
                 "With --journal: do not ask again for the images an earlier job of the folder "
                 "saved, while their files are there as they were");
    app.add_flag("--resume", raw.Resume,
                 "Go on with the last job of the folder (--folder, or the current folder) from "
                 "where it stopped or crashed, with its own settings; nothing when it had ended");
    app.add_option("--export-report", raw.ExportReport,
                   "With --journal or --resume: write where each image of the job came from and "
                   "what became of it, as CSV (FILE.csv) or JSON Lines (FILE.jsonl)")
        ->type_name("FILE");
    app.add_flag("--report-all", raw.ReportAll,
                 "With --export-report: every job of the folder, not only this one");
}

// The order of these calls is the order in which the help lists the options. A fresh CrawlJob
// gives the footer the defaults as they are before any option is applied.
void DeclareOptions(CLI::App& app, RawOptions& raw)
{
    DeclareJobKindOptions(app, raw);
    DeclareCrawlOptions(app, raw);
    DeclareTransferOptions(app, raw);
    DeclareConnectionOptions(app, raw);
    DeclareJournalOptions(app, raw);
    DeclareOutputOptions(app, raw);
    app.footer(FooterText(CrawlJob{}));
}

// One line, whatever the parser put in its message.
std::string OneLine(std::string text)
{
    // Each character is replaced on its own, so a CR LF becomes two spaces; breaks at the ends
    // become spaces that Trim takes off.
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return std::string(Trim(text));
}

bool IsGiven(const CLI::App& app, const char* name)
{
    // An option given with an empty value still counts as given. Callers rely on this to tell
    // --ignore-url "" or --folder "" from no option at all.
    return app.count(name) > 0;
}

// Decimal digits with an optional sign, nothing else; minimum and maximum lie within 32 bits.
std::int64_t ParseInteger(std::string_view option, const std::string& text, std::int64_t minimum,
                          std::int64_t maximum)
{
    // The sign is taken off first because from_chars accepts none for an unsigned type. "-5"
    // leaves "5"; "+-5" leaves "-5", where reading stops at once, so it is refused as no integer.
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+'))
        digits.remove_prefix(1);
    std::uint64_t magnitude = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, magnitude);
    // The form is judged before the range: "12a" stops at the a, and "-" leaves nothing to read. A
    // number too long for 64 bits still has all its digits consumed, so it passes here and is
    // reported below as out of range.
    if (digits.empty() || stop != end)
        throw CliUsageError(std::string(option) + ": \"" + text + "\" is not an integer");
    // On overflow from_chars leaves magnitude at 0, which could look like a valid value, so its
    // error code has to be tested beside the bound.
    constexpr std::uint64_t beyondAnyRange = std::uint64_t{1} << 32;
    const bool huge = error == std::errc::result_out_of_range || magnitude > beyondAnyRange;
    const auto value = static_cast<std::int64_t>(magnitude);
    const std::int64_t signedValue = negative ? -value : value;
    if (huge || signedValue < minimum || signedValue > maximum)
        throw CliUsageError(std::string(option) + ": " + text + " is out of range (" +
                            std::to_string(minimum) + " to " + std::to_string(maximum) + ")");
    return signedValue;
}

// The upper bound is the largest int32_t, so the cast keeps each accepted value. Despite the name
// a sign is read: "+5" gives 5, and "-5" is reported as out of range, not as malformed.
std::int32_t ParseDigitsField(std::string_view option, const std::string& text)
{
    return static_cast<std::int32_t>(ParseInteger(option, text, 0, MaxDigitsField));
}

// Takes the whole argument, not just the side that failed, so the message shows what was typed,
// such as 640x.
CliUsageError MalformedDimensions(const std::string& given)
{
    return CliUsageError("--min-dimensions: \"" + given +
                         "\" is not WIDTHxHEIGHT in pixels, such as 640x480");
}

// Decimal digits only: no sign, no space.
std::int32_t ParseDimension(const std::string& given, std::string_view digits)
{
    // With an unsigned type from_chars refuses a minus sign, so "-1x5" is malformed rather than
    // out of range.
    std::uint32_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || stop != end)
        throw MalformedDimensions(given);
    // The overflow test is needed beside the comparison: for 99999999999 from_chars reports an
    // error and leaves value at 0, which the comparison alone would accept.
    if (error == std::errc::result_out_of_range ||
        value > static_cast<std::uint32_t>(MaxImageDimension))
        throw CliUsageError("--min-dimensions: " + given + " is out of range (0 to " +
                            std::to_string(MaxImageDimension) + " for each side)");
    return static_cast<std::int32_t>(value);
}

// Width and height on either side of one x, such as 640x480.
std::pair<std::int32_t, std::int32_t> ParseDimensions(const std::string& given)
{
    const std::string_view text = given;
    // Only the first x splits. 640x480 gives 640 and 480; 640x480x2 gives "480x2" for the height,
    // which ParseDimension refuses; x480 has an empty width and is refused too.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        throw MalformedDimensions(given);
    return {ParseDimension(given, text.substr(0, x)), ParseDimension(given, text.substr(x + 1))};
}

SearchEngine ParseEngine(const std::string& name)
{
    // The position in SearchEngineNames is taken as the enumerator's value, so the names must stay
    // in the order of SearchEngine. A name out of place would select another engine without any
    // error.
    for (std::size_t i = 0; i < SearchEngineNames.size(); ++i) {
        if (EqualsIgnoringCase(name, SearchEngineNames[i]))
            return static_cast<SearchEngine>(i);
    }
    throw CliUsageError("--engine: unknown search engine \"" + name +
                        "\" (Aol, Brave, Yahoo, Bing, Google, DuckDuckGo or Yandex)");
}

LinkScope ParseScope(const std::string& name)
{
    // Letter case does not matter, so Domain is accepted; the error below still quotes the name as
    // it was typed.
    const std::string lower = AsciiLowerCopy(name);
    if (lower == "subdomain")
        return LinkScope::SubdomainNameOnly;
    if (lower == "domain")
        return LinkScope::DomainNameOnly;
    if (lower == "all")
        return LinkScope::AllDomainNames;
    throw CliUsageError("--scope: unknown scope \"" + name + "\" (subdomain, domain or all)");
}

std::string UrlFileContent(const std::string& path)
{
    // The exception's code is read as an errno value, which strerror puts into words, so the
    // message holds both the file's name and the system's reason.
    try {
        return ReadWholeFile(path);
    } catch (const std::system_error& error) {
        throw CliUsageError("--url-file: cannot read \"" + path +
                            "\": " + std::strerror(error.code().value()));
    }
}

// Lines end at CR LF, lone CR or lone LF.
std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF has to count as one break, or each line of a Windows file would be followed by an
        // empty one. "a\r\nb\n" gives a and b: nothing is left after the last break, so it adds no
        // empty line, while a blank line in the middle does give an empty string.
        const bool crlf = text.compare(end, 2, "\r\n") == 0;
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

// Trimmed, without the empty ones.
std::vector<std::string> StartUrlsOf(const std::vector<std::string>& entries)
{
    // Blank lines of a URL file and an empty --url vanish here without an error; the callers
    // refuse the list only when nothing is left in it.
    std::vector<std::string> urls;
    for (const std::string& entry : entries) {
        const std::string_view url = Trim(entry);
        if (!url.empty())
            urls.emplace_back(url);
    }
    return urls;
}

std::vector<std::string> ReadUrlFile(const std::string& path)
{
    if (path.empty())
        throw CliUsageError("--url-file: the file name is empty");
    // content is a view into whole, so whole must stay alive and unchanged until the URLs have
    // been copied out.
    const std::string whole = UrlFileContent(path);
    std::string_view content = whole;
    // The URL list export begins with a byte-order mark; such a file can be read back as it is.
    if (content.starts_with(Utf8ByteOrderMark))
        content.remove_prefix(Utf8ByteOrderMark.size());
    std::vector<std::string> urls = StartUrlsOf(SplitLines(content));
    if (urls.empty())
        throw CliUsageError("--url-file: \"" + path + "\" holds no URL");
    return urls;
}

// The query box holds one line: each line break becomes one space.
std::string QueryOf(const std::string& text)
{
    std::string query;
    // Trimming comes first, so breaks at the ends add no spaces. "red\ncar" becomes "red car"; an
    // empty line between the two words makes two breaks and so two spaces.
    const std::vector<std::string> lines = SplitLines(Trim(text));
    for (std::size_t i = 0; i < lines.size(); ++i)
        query += (i == 0 ? "" : " ") + lines[i];
    if (query.empty())
        throw CliUsageError("--query: the query is empty");
    return query;
}

void CheckOneJobKind(const CLI::App& app)
{
    const bool byUrl = IsGiven(app, "--url") || IsGiven(app, "--url-file");
    const bool byQuery = IsGiven(app, "--query");
    // Equal means both or neither: two kinds of job were asked for, or none. One message serves
    // both cases.
    if (byUrl == byQuery)
        throw CliUsageError("give either --url or --url-file, or --query (see --help)");
    // ApplyStartUrls reads just one of the two sources, so without this test the --url values
    // would be dropped without a word.
    if (IsGiven(app, "--url") && IsGiven(app, "--url-file"))
        throw CliUsageError("--url and --url-file cannot be used together");
}

// Plain comparisons, so the answer does not vary with the locale as that of std::isalpha can, and
// a char with a negative value is simply no letter.
bool IsAsciiLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What may follow the first letter of a URL scheme. A slash is not included, so a colon later in a
// path, as in host/a:b, does not make the text before it a scheme.
bool IsSchemeCharacter(char c) noexcept
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "host:8080/..." is a host and its port, not a scheme.
bool StartsWithPort(std::string_view rest) noexcept
{
    // The length of the leading run of digits, or npos when there is nothing else. "8080/a" stops
    // at 4 on a slash and is a port; "//host" stops at 0 and is not; empty text, as after "host:",
    // counts as a port too.
    const std::size_t digits = rest.find_first_not_of("0123456789");
    return digits != 0 && (digits == std::string_view::npos || rest[digits] == '/' ||
                           rest[digits] == '?' || rest[digits] == '#');
}

// A URL of another scheme, such as ftp: or mailto:, would be taken for a host of that name.
bool HasSchemeOtherThanWeb(std::string_view url)
{
    const std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos || !IsAsciiLetter(url.front()))
        return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeCharacter) ||
        StartsWithPort(url.substr(colon + 1)))
        return false;
    return !EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https");
}

// CheckOneJobKind has to run first, since the file wins here when both sources are present. One
// URL with a wrong scheme refuses the whole command line, not just that URL.
void ApplyStartUrls(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    job.Mode = JobMode::ByUrl;
    const bool fromFile = IsGiven(app, "--url-file");
    job.StartUrls = fromFile ? ReadUrlFile(raw.UrlFile) : StartUrlsOf(raw.Urls);
    // Only --url can get here with an empty list, as with --url "": ReadUrlFile throws by itself
    // when its file holds no URL.
    if (job.StartUrls.empty())
        throw CliUsageError("--url: no start URL given");
    for (std::string& url : job.StartUrls) {
        if (HasSchemeOtherThanWeb(url))
            throw CliUsageError(std::string(fromFile ? "--url-file" : "--url") + ": " +
                                Quoted(url) +
                                " is not a web address; give an http:// or https:// URL, or a "
                                "host name");
        // What the window does to the first URL of its box, for every URL: a bare host would
        // otherwise be dropped as a relative link with nothing to resolve against.
        url = CleanUpStartUrlScheme(url);
    }
}

// Only a search has an engine, and only Google's has a Creative Commons filter.
void CheckSearchOptions(const CLI::App& app, const RawOptions& raw, const CrawlJob& job)
{
    // Both job.Mode and job.Engine must be final by now. Without --engine the job keeps its
    // default, Aol by the help text, so --creative-commons needs Google to be named.
    const bool byQuery = job.Mode == JobMode::ByQuery;
    if (IsGiven(app, "--engine") && !byQuery)
        throw CliUsageError("--engine: needs --query, whose search engine it names");
    if (raw.CreativeCommons && (!byQuery || job.Engine != SearchEngine::Google))
        throw CliUsageError("--creative-commons: needs --query with --engine Google, the only "
                            "engine with that filter");
}

// A query job follows every link of every host: the options that narrow a crawl do nothing.
void CheckCrawlOptions(const CLI::App& app, const CrawlJob& job)
{
    // The mode is known here because ApplyJobKind runs before ApplyCrawlRules. A refusal tells the
    // user what would otherwise be an option without effect.
    if (job.Mode != JobMode::ByQuery)
        return;
    const auto followsEveryLink = [](const std::string& option) {
        return CliUsageError(option + ": a query job follows every link; it cannot be given with "
                                      "--query");
    };
    if (IsGiven(app, "--no-recursive"))
        throw followsEveryLink("--no-recursive");
    if (IsGiven(app, "--scope"))
        throw followsEveryLink("--scope");
}

// The mode and the engine are set before CheckSearchOptions compares them, so an unknown engine
// name is reported ahead of a missing --query. UseBrowser is settled here too, for
// ApplyConnectionOptions, ApplyJournalOptions and ApplyOutputs to read.
void ApplyJobKind(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    CheckOneJobKind(app);
    if (IsGiven(app, "--query")) {
        job.Mode = JobMode::ByQuery;
        job.Query = QueryOf(raw.Query);
    } else {
        ApplyStartUrls(app, raw, job);
    }
    if (IsGiven(app, "--engine"))
        job.Engine = ParseEngine(raw.Engine);
    CheckSearchOptions(app, raw, job);
    job.CreativeCommons = raw.CreativeCommons;
    job.UseBrowser = raw.Browser;
}

// Read as the job would read it, so a mask that cannot be read ends nothing but the command line.
void CheckIgnoreMask(const std::string& mask)
{
    try {
        // Built for its constructor's checks alone and dropped at once; the job receives the text
        // of the mask, not this object.
        const IgnoreMask read(mask);
    } catch (const InvalidMaskError& error) {
        throw CliUsageError("--ignore-url: " + Quoted(mask) +
                            " is not a valid mask (at character " +
                            std::to_string(error.Position()) +
                            "): * stands for any run of characters, ? for one character, [set] "
                            "for one of the set and [!set] for one not in it, with x-y for a "
                            "range from x up to y; at most 30 runs of *");
    }
}

// An option not given must leave the job's default in place, which is why the values are guarded
// by IsGiven. Recursive needs no guard: it is the flag reversed, true unless --no-recursive was
// given.
void ApplyCrawlRules(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    CheckCrawlOptions(app, job);
    job.Recursive = !raw.NoRecursive;
    if (IsGiven(app, "--scope"))
        job.Scope = ParseScope(raw.Scope);
    if (IsGiven(app, "--image-extensions"))
        job.ImageExtensions = raw.ImageExtensions;
    if (IsGiven(app, "--ignore-extensions"))
        job.IgnoreUrlExtensions = std::string(Trim(raw.IgnoreExtensions));
    if (IsGiven(app, "--ignore-url")) {
        // An empty mask stands for none, so --ignore-url "" clears the default mask.
        job.IgnoreURLS.clear();
        // Empty masks are skipped one by one, so an empty one beside others changes nothing: ""
        // and *.gif leave just *.gif.
        for (const std::string& mask : raw.IgnoreMasks) {
            if (mask.empty())
                continue;
            CheckIgnoreMask(mask);
            job.IgnoreURLS.push_back(mask);
        }
    }
}

// Numbers are checked against their range before the cast to int32_t. The ranges differ at the low
// end: --limit 0 is refused, while --min-size 0 and --connection-timeout 0 pass. An empty --agent
// is taken as given and replaces the default.
void ApplyTransferSettings(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    if (IsGiven(app, "--connection-timeout"))
        job.ConnectionTimeoutMs = ParseDigitsField("--connection-timeout", raw.ConnectionTimeout);
    if (IsGiven(app, "--agent"))
        job.UserAgent = raw.Agent;
    if (IsGiven(app, "--min-size"))
        job.MinimumFileSize = ParseDigitsField("--min-size", raw.MinimumSize);
    if (IsGiven(app, "--limit"))
        job.ImageLimit =
            static_cast<std::int32_t>(ParseInteger("--limit", raw.Limit, 1, MaxImageLimit));
    if (IsGiven(app, "--connections"))
        job.Connections = static_cast<std::int32_t>(
            ParseInteger("--connections", raw.Connections, MinConnections, MaxConnections));
    job.DownloadToFolder = !raw.NoDownload;
}

// ParseDimensions throws before std::tie assigns anything, so the two minimum sides change
// together or not at all.
void ApplyImageChecks(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    job.OnlyRealImages = raw.OnlyImages;
    if (IsGiven(app, "--min-dimensions"))
        std::tie(job.MinimumWidth, job.MinimumHeight) = ParseDimensions(raw.MinimumDimensions);
    job.SkipDuplicates = raw.SkipDuplicates;
}

// A decimal number of seconds from 0 to an hour, such as 2 or 0.5.
double ParseSeconds(std::string_view option, const std::string& text)
{
    constexpr double LongestWait = 3600;
    // from_chars ignores the locale, so the decimal sign is a point everywhere. The fixed format
    // takes no exponent: 1e3 stops at the e and is an error, and a leading plus is refused as
    // well.
    double seconds = -1;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    // Written as !(seconds >= 0) because from_chars can also read nan, which is neither below 0
    // nor above the limit and would pass two plain comparisons. The upper limit catches inf.
    if (text.empty() || error != std::errc() || stop != end || !(seconds >= 0) ||
        seconds > LongestWait)
        throw CliUsageError(std::string(option) + ": \"" + text +
                            "\" is not a number of seconds from 0 to 3600");
    return seconds;
}

// Touches the proxy fields only, so it serves a new job and a resumed one alike. The word system
// is matched exactly, in lower case; anything else has to pass as a proxy URL.
void ApplyProxy(const RawOptions& raw, ConnectionOptions& connection)
{
    if (raw.Proxy == "system") {
        connection.Proxy = ProxyChoice::System;
        connection.ProxyUrl.clear();
        return;
    }
    // The URL is not repeated: it may hold a password.
    if (const std::string problem = ProxyAddress::ProblemOf(raw.Proxy); !problem.empty())
        throw CliUsageError("--proxy: " + problem + ", or \"system\"");
    connection.Proxy = ProxyChoice::Url;
    connection.ProxyUrl = ProxyUrlForCurl(raw.Proxy);
}

// Writes straight into the job through a reference. An error part way leaves the job half filled,
// which does not matter, as the exception ends the whole parse.
void ApplyConnectionOptions(const CLI::App& app, const RawOptions& raw, CrawlJob& job)
{
    ConnectionOptions& connection = job.Connection;
    connection.SendReferer = raw.SendReferer;
    connection.ObeyRobots = raw.Robots;
    if (IsGiven(app, "--wait"))
        connection.WaitSeconds = ParseSeconds("--wait", raw.Wait);
    // Has to follow the reading of --wait. A missing --wait and --wait 0 are refused alike, since
    // 0 times any factor stays 0.
    if (raw.RandomWait && connection.WaitSeconds == 0)
        throw CliUsageError("--random-wait: needs a --wait above 0 to vary");
    connection.RandomWait = raw.RandomWait;
    if (IsGiven(app, "--retries"))
        connection.Retries =
            static_cast<int>(ParseInteger("--retries", raw.Retries, 0, MaxRetries));
    if (IsGiven(app, "--cookies")) {
        if (raw.Cookies.empty())
            throw CliUsageError("--cookies: the file name is empty");
        try {
            // Checked while the command line is read, so an unusable file is reported before the
            // job starts. The job keeps the file's name, not its content.
            CheckCookiesFile(raw.Cookies);
        } catch (const CookiesFileError& error) {
            throw CliUsageError(std::string("--cookies: ") + error.what());
        }
        connection.CookiesFile = raw.Cookies;
    }
    if (!IsGiven(app, "--proxy"))
        return;
    ApplyProxy(raw, connection);
    // BrowserConnection has limits of its own, so a URL that ApplyProxy accepted can still be
    // refused for the browser. Jobs without the browser need no such test, and the system choice
    // has no URL to try.
    if (!job.UseBrowser || connection.Proxy != ProxyChoice::Url)
        return;
    try {
        // Called for its exception alone; the result is not used.
        BrowserConnection::ProxyOf(connection);
    } catch (const BrowserConnectionError& error) {
        throw CliUsageError(std::string("--proxy: ") + error.what());
    }
}

// An option not given yields an empty path, so an empty name that was typed has to be refused
// here; afterwards the two could not be told apart.
std::string ExportFileOf(const CLI::App& app, const char* option, const std::string& path)
{
    if (IsGiven(app, option) && path.empty())
        throw CliUsageError(std::string(option) + ": the file name is empty");
    return path;
}

// Folder is written only when --folder is given; otherwise options keeps the value it was made
// with. Job.UseBrowser is read here, so this has to run after ApplyJobKind.
void ApplyOutputs(const CLI::App& app, const RawOptions& raw, CliOptions& options)
{
    if (IsGiven(app, "--folder")) {
        if (raw.Folder.empty())
            throw CliUsageError("--folder: the folder name is empty");
        options.Folder = raw.Folder;
    }
    options.UrlExportFile = ExportFileOf(app, "--export-urls", raw.ExportUrls);
    options.ImageExportFile = ExportFileOf(app, "--export-images", raw.ExportImages);
    options.Quiet = raw.Quiet;
    if (raw.Verbose && !options.Job.UseBrowser)
        throw CliUsageError("--verbose: needs --browser, whose diagnostics it lets through");
    options.Verbose = raw.Verbose;
}

// The options a resumed job takes; every other option makes a job, which a resumed job takes
// from its journal instead.
constexpr std::array<std::string_view, 12> ResumeOptions = {
    "--help",          "--version",       "--folder",        "--proxy",
    "--journal",       "--resume",        "--export-urls",   "--export-images",
    "--export-report", "--report-all",    "--quiet",         "--verbose"};

void CheckNothingMakesAJob(const CLI::App& app)
{
    // Goes over the declared options rather than a list of forbidden ones, so a new option is
    // refused with --resume until it is added to ResumeOptions. get_name gives the long name, the
    // form that list holds, so -j is found as --connections.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0 &&
            std::find(ResumeOptions.begin(), ResumeOptions.end(), option->get_name()) ==
                ResumeOptions.end())
            throw CliUsageError("--resume: the job goes on with its own settings; " +
                                option->get_name() + " cannot be given with it");
    }
}

void ApplyJournalOptions(const CLI::App& app, const RawOptions& raw, CliOptions& options)
{
    // A resumed job has a journal already, so --resume alone satisfies the test for
    // --export-report below. --only-new is tested against raw.Journal instead, as
    // CheckNothingMakesAJob has refused it beside --resume.
    options.Journal = raw.Journal || raw.Resume;
    options.Resume = raw.Resume;
    options.OnlyNewImages = raw.OnlyNew;
    if (raw.OnlyNew && !raw.Journal)
        throw CliUsageError("--only-new: needs --journal, where the images saved before are found");
    if (raw.Journal && options.Job.UseBrowser)
        throw CliUsageError("--journal: jobs of the browser engine keep no journal; it cannot be "
                            "given with --browser");
    if (IsGiven(app, "--export-report")) {
        if (!options.Journal)
            throw CliUsageError("--export-report: needs --journal or --resume, whose journal it "
                                "reports");
        if (raw.ExportReport.empty())
            throw CliUsageError("--export-report: the file name is empty");
        // The file's ending picks the format, so an unknown one is refused now rather than when
        // the report is due after the job.
        if (!ReportFormatOf(raw.ExportReport))
            throw CliUsageError("--export-report: \"" + raw.ExportReport +
                                "\" must end in .csv or .jsonl, which names its format");
        options.ReportFile = raw.ExportReport;
    }
    // ReportFile is filled just above, so this test cannot move before that block.
    if (raw.ReportAll && options.ReportFile.empty())
        throw CliUsageError("--report-all: needs --export-report, whose report it widens");
    options.ReportAllJobs = raw.ReportAll;
}

// Returns early for help and version with the job still at its defaults, so a caller has to look
// at Request before it uses Job.
CliOptions ParseCommandLine(int argc, const char* const* argv)
{
    CLI::App app("Finds images on the web and saves them into a folder.", std::string(ProgramName));
    app.formatter(std::make_shared<UsageFormatter>());
    app.set_help_flag("-h,--help", "Show the options and their defaults, and exit");
    RawOptions raw;
    DeclareOptions(app, raw);

    CliOptions options;
    // Built before the parse, so HelpText is filled whichever action is returned.
    options.HelpText = app.help();
    // Has to come after the declarations, because it goes over the options that exist by then, and
    // before the parse, which its settings change. An option declared later would keep CLI11's own
    // handling of repeats.
    PrepareArgumentChecks(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so its handler has to stand before the general one,
        // or --help would end as a usage error.
        options.Request = CliOptions::Action::ShowHelp;
        return options;
    } catch (const CLI::ParseError& error) {
        throw UsageErrorOf(app, error);
    }
    // raw cannot be relied on before this. PrepareArgumentChecks made CLI11 keep the last of
    // repeated values and set unknown arguments aside, so "--limit 5 --limit 9" has parsed as 9
    // and is refused only here.
    CheckArguments(app);
    if (raw.Version) {
        options.Request = CliOptions::Action::ShowVersion;
        return options;
    }
    if (raw.Resume) {
        CheckNothingMakesAJob(app);
        // The journal keeps no proxy password: the proxy may be given again.
        if (IsGiven(app, "--proxy")) {
            // Only the proxy fields of this object are filled; the rest are defaults and say
            // nothing about the job being resumed.
            ConnectionOptions proxy;
            ApplyProxy(raw, proxy);
            options.ResumeProxy = proxy;
        }
    } else {
        ApplyJobKind(app, raw, options.Job);
        ApplyCrawlRules(app, raw, options.Job);
        ApplyTransferSettings(app, raw, options.Job);
        ApplyImageChecks(app, raw, options.Job);
        ApplyConnectionOptions(app, raw, options.Job);
    }
    ApplyJournalOptions(app, raw, options);
    ApplyOutputs(app, raw, options);
    return options;
}

} // namespace

CliOptions CliOptions::Parse(int argc, const char* const* argv)
{
    // Usage errors thrown anywhere in the parse pass through here, so the functions above can put
    // the user's text into their messages as it is. Other exceptions go on unchanged.
    try {
        return ParseCommandLine(argc, argv);
    } catch (const CliUsageError& error) {
        // Messages quote what was given, which may hold line breaks of its own.
        throw CliUsageError(OneLine(error.what()));
    }
}

std::string Quoted(std::string_view text)
{
    // Adds the two quotes only; quotes or line breaks inside text stay as they are.
    return "\"" + std::string(text) + "\"";
}

} // namespace zelmora
