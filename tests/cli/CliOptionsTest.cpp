#include "CliOptions.h"

#include "ProxyUrlCases.h"
#include "TemporaryFolder.h"
#include "Text.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zelmora {
namespace {

CliOptions Parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "zelmora-cli");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return CliOptions::Parse(static_cast<int>(argv.size()), argv.data());
}

CrawlJob JobOf(const std::vector<std::string>& arguments)
{
    return Parse(arguments).Job;
}

// The message of the usage error, or a note that there was none.
std::string ErrorOf(const std::vector<std::string>& arguments)
{
    try {
        Parse(arguments);
    } catch (const CliUsageError& error) {
        return error.what();
    }
    return "(no error)";
}

void ExpectSameJob(const CrawlJob& actual, const CrawlJob& expected)
{
    EXPECT_EQ(actual.Mode, expected.Mode);
    EXPECT_EQ(actual.StartUrls, expected.StartUrls);
    EXPECT_EQ(actual.Query, expected.Query);
    EXPECT_EQ(actual.Engine, expected.Engine);
    EXPECT_EQ(actual.CreativeCommons, expected.CreativeCommons);
    EXPECT_EQ(actual.UseBrowser, expected.UseBrowser);
    EXPECT_EQ(actual.Recursive, expected.Recursive);
    EXPECT_EQ(actual.Scope, expected.Scope);
    EXPECT_EQ(actual.IgnoreUrlExtensions, expected.IgnoreUrlExtensions);
    EXPECT_EQ(actual.ImageExtensions, expected.ImageExtensions);
    EXPECT_EQ(actual.IgnoreURLS, expected.IgnoreURLS);
    EXPECT_EQ(actual.ConnectionTimeoutMs, expected.ConnectionTimeoutMs);
    EXPECT_EQ(actual.ResponseTimeoutMs, expected.ResponseTimeoutMs);
    EXPECT_EQ(actual.UserAgent, expected.UserAgent);
    EXPECT_EQ(actual.MinimumFileSize, expected.MinimumFileSize);
    EXPECT_EQ(actual.ImageLimit, expected.ImageLimit);
    EXPECT_EQ(actual.DownloadToFolder, expected.DownloadToFolder);
    EXPECT_EQ(actual.Connections, expected.Connections);
    EXPECT_EQ(actual.OnlyRealImages, expected.OnlyRealImages);
    EXPECT_EQ(actual.MinimumWidth, expected.MinimumWidth);
    EXPECT_EQ(actual.MinimumHeight, expected.MinimumHeight);
    EXPECT_EQ(actual.SkipDuplicates, expected.SkipDuplicates);
    EXPECT_EQ(actual.DownloadFolder, expected.DownloadFolder);
    EXPECT_EQ(actual.Connection, expected.Connection);
}

TEST(CliOptionsTest, OptionsNotGivenKeepTheWindowsFirstStartDefaults)
{
    const CliOptions byUrl = Parse({"--url", "http://a.test/"});
    EXPECT_EQ(byUrl.Request, CliOptions::Action::RunJob);
    CrawlJob expected;
    expected.Mode = JobMode::ByUrl;
    expected.StartUrls = {"http://a.test/"};
    ExpectSameJob(byUrl.Job, expected);
    EXPECT_FALSE(byUrl.Folder.has_value());
    EXPECT_EQ(byUrl.UrlExportFile, "");
    EXPECT_EQ(byUrl.ImageExportFile, "");
    EXPECT_FALSE(byUrl.Quiet);

    CrawlJob query;
    query.Query = "cats";
    ExpectSameJob(JobOf({"--query", "cats"}), query);
}

TEST(CliOptionsTest, EveryOptionReachesItsField)
{
    const CliOptions options = Parse({"--query",
                                      "red cats",
                                      "--engine",
                                      "Google",
                                      "--creative-commons",
                                      "--browser",
                                      "--image-extensions",
                                      " png  jpg ",
                                      "--ignore-extensions",
                                      "  js exe ",
                                      "--ignore-url",
                                      "*/ads/*",
                                      "--ignore-url",
                                      "*.gif",
                                      "--connection-timeout",
                                      "250",
                                      "--agent",
                                      " Agent/1.0 ",
                                      "--min-size",
                                      "7",
                                      "--limit",
                                      "999999999",
                                      "--connections",
                                      "7",
                                      "--only-images",
                                      "--min-dimensions",
                                      "640x480",
                                      "--skip-duplicates",
                                      "--no-download",
                                      "--folder",
                                      " ./out ",
                                      "--export-urls",
                                      "u.txt",
                                      "--export-images",
                                      "i.txt",
                                      "--quiet",
                                      "--verbose"});
    CrawlJob expected;
    expected.Query = "red cats";
    expected.Engine = SearchEngine::Google;
    expected.CreativeCommons = true;
    expected.UseBrowser = true;
    expected.ImageExtensions = " png  jpg ";
    expected.IgnoreUrlExtensions = "js exe";
    expected.IgnoreURLS = {"*/ads/*", "*.gif"};
    expected.ConnectionTimeoutMs = 250;
    expected.UserAgent = " Agent/1.0 ";
    expected.MinimumFileSize = 7;
    expected.ImageLimit = 999999999;
    expected.Connections = 7;
    expected.OnlyRealImages = true;
    expected.MinimumWidth = 640;
    expected.MinimumHeight = 480;
    expected.SkipDuplicates = true;
    expected.DownloadToFolder = false;
    ExpectSameJob(options.Job, expected);
    EXPECT_EQ(options.Folder, " ./out ");
    EXPECT_EQ(options.UrlExportFile, "u.txt");
    EXPECT_EQ(options.ImageExportFile, "i.txt");
    EXPECT_TRUE(options.Quiet);
    EXPECT_TRUE(options.Verbose);

    // What narrows a crawl belongs to a URL job.
    CrawlJob crawl;
    crawl.Mode = JobMode::ByUrl;
    crawl.StartUrls = {"http://a.test/"};
    crawl.Recursive = false;
    crawl.Scope = LinkScope::SubdomainNameOnly;
    ExpectSameJob(JobOf({"--url", "http://a.test/", "--no-recursive", "--scope", "subdomain"}),
                  crawl);
}

TEST(CliOptionsTest, EnginesAndScopesByName)
{
    for (std::size_t i = 0; i < SearchEngineNames.size(); ++i) {
        const std::string name(SearchEngineNames[i]);
        EXPECT_EQ(JobOf({"--query", "x", "--engine", name}).Engine, static_cast<SearchEngine>(i));
        EXPECT_EQ(JobOf({"--query", "x", "--engine", AsciiLowerCopy(name)}).Engine,
                  static_cast<SearchEngine>(i));
    }
    EXPECT_EQ(JobOf({"--url", "a", "--scope", "domain"}).Scope, LinkScope::DomainNameOnly);
    EXPECT_EQ(JobOf({"--url", "a", "--scope", "subdomain"}).Scope, LinkScope::SubdomainNameOnly);
    EXPECT_EQ(JobOf({"--url", "a", "--scope", "all"}).Scope, LinkScope::AllDomainNames);
}

TEST(CliOptionsTest, StartUrlsAreTrimmedAndEachGetsItsSchemeCleanedUp)
{
    EXPECT_EQ(JobOf({"--url", "  HTTPS://A.test/x \t", "--url", " ", "--url", "b.test", "--url",
                     "Http://c.test/", "--url", "https://d.test"})
                  .StartUrls,
              (std::vector<std::string>{"https://A.test/x", "http://b.test", "http://c.test/",
                                        "https://d.test"}));
    EXPECT_EQ(JobOf({"--url", "a.test"}).StartUrls, (std::vector<std::string>{"http://a.test"}));
    EXPECT_EQ(JobOf({"--url=HTTP://a.test"}).StartUrls,
              (std::vector<std::string>{"http://a.test"}));
}

TEST(CliOptionsTest, UrlFileLinesAreTrimmedWithoutBlankOnesOrTheByteOrderMark)
{
    const testing::TemporaryFolder folder;
    // As the URL list export writes it, with other line ends mixed in.
    folder.Write("urls.txt", "\xEF\xBB\xBF"
                             "A.test/1\r\n\r\n  http://b.test/2 \rc.test/3\n\n\tHTTPS://d.test\n");
    EXPECT_EQ(JobOf({"--url-file", (folder.Path() / "urls.txt").string()}).StartUrls,
              (std::vector<std::string>{"http://A.test/1", "http://b.test/2", "http://c.test/3",
                                        "https://d.test"}));
    EXPECT_EQ(JobOf({"--url-file", (folder.Path() / "urls.txt").string()}).Mode, JobMode::ByUrl);
}

TEST(CliOptionsTest, QueryIsTrimmedAndEachLineBreakBecomesOneSpace)
{
    struct Case
    {
        std::string given;
        std::string query;
    };
    const std::vector<Case> cases = {
        {"  cats  ", "cats"},       {"red\r\ncats", "red cats"}, {"red\rcats", "red cats"},
        {"red\ncats", "red cats"},  {"a\r\n\r\nb", "a  b"},      {"a\n\rb", "a  b"},
        {"\r\n a\tb \r\n", "a\tb"}, {"a \n b", "a   b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const CrawlJob job = JobOf({"--query", c.given});
        EXPECT_EQ(job.Query, c.query);
        EXPECT_EQ(job.Mode, JobMode::ByQuery);
    }
}

TEST(CliOptionsTest, NumbersAreDecimalIntegersInRange)
{
    struct Case
    {
        std::string option;
        std::string given;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"--connection-timeout", "0", 0},
        {"--connection-timeout", "+15", 15},
        {"--connection-timeout", "2147483647", std::numeric_limits<std::int32_t>::max()},
        {"--min-size", "2147483647", std::numeric_limits<std::int32_t>::max()},
        {"--min-size", "0", 0},
        {"--min-size", "007", 7},
        {"--limit", "1", 1},
        {"--limit", "999999999", 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.given);
        const CrawlJob job = JobOf({"--url", "a", c.option, c.given});
        const std::int32_t value = c.option == "--limit"      ? job.ImageLimit
                                   : c.option == "--min-size" ? job.MinimumFileSize
                                                              : job.ConnectionTimeoutMs;
        EXPECT_EQ(value, c.value);
    }
    const std::vector<std::pair<std::string, std::string>> invalid = {
        {"--connection-timeout", "2147483648"},
        {"--connection-timeout", "1.5"},
        {"--connection-timeout", "0x10"},
        {"--connection-timeout", " 5"},
        {"--connection-timeout", "5 "},
        {"--connection-timeout", "1e3"},
        {"--connection-timeout", "+"},
        {"--connection-timeout", "--5"},
        {"--min-size", "-2147483649"},
        {"--min-size", "99999999999999999999999"},
        {"--min-size", "+-1"},
        {"--limit", "ten"},
    };
    for (const auto& [option, given] : invalid) {
        SCOPED_TRACE(option + " " + given);
        const std::string error = ErrorOf({"--url", "a", option + "=" + given});
        EXPECT_TRUE(error.starts_with(option + ": ")) << error;
    }
}

// Each number is refused just outside its range, with the range in the message: sizes and
// time-outs take what the window's digits-only fields take.
TEST(CliOptionsTest, EveryNumberHasItsRange)
{
    struct Case
    {
        std::string option;
        std::string lowest;
        std::string highest;
        std::string below;
        std::string above;
    };
    const std::vector<Case> cases = {
        {"--connection-timeout", "0", "2147483647", "-1", "2147483648"},
        {"--min-size", "0", "2147483647", "-1", "2147483648"},
        {"--limit", "1", "999999999", "0", "1000000000"},
        {"--connections", "1", "16", "0", "17"},
        {"--retries", "0", "20", "-1", "21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(ErrorOf({"--url", "a", c.option, c.lowest}), "(no error)");
        EXPECT_EQ(ErrorOf({"--url", "a", c.option, c.highest}), "(no error)");
        const std::string range = " is out of range (" + c.lowest + " to " + c.highest + ")";
        EXPECT_EQ(ErrorOf({"--url", "a", c.option, c.below}), c.option + ": " + c.below + range);
        EXPECT_EQ(ErrorOf({"--url", "a", c.option, c.above}), c.option + ": " + c.above + range);
    }
}

TEST(CliOptionsTest, ConnectionsAreOneToSixteenInEveryForm)
{
    struct Case
    {
        std::vector<std::string> given;
        std::int32_t connections;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{"--connections", "1"}, 1},
        {{"--connections", "16"}, 16},
        {{"--connections=4"}, 4},
        {{"-j", "8"}, 8},
        {{"-j3"}, 3},
        {{"-j", "+2"}, 2},
        {{"-j", "05"}, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--url", "a"};
        arguments.insert(arguments.end(), c.given.begin(), c.given.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(JobOf(arguments).Connections, c.connections);
    }
    const std::vector<std::vector<std::string>> invalid = {
        {"--connections", "0"},  {"--connections", "17"},
        {"--connections", "-1"}, {"-j", "0"},
        {"-j", "99999999999"},   {"-j", "two"},
        {"-j", "1.5"},           {"-j", "0x4"},
        {"--connections="},      {"-j", " 4"},
        {"--connections", "4 "}, {"-j", "2", "-j", "3"},
    };
    for (const auto& given : invalid) {
        std::vector<std::string> arguments = {"--url", "a"};
        arguments.insert(arguments.end(), given.begin(), given.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const std::string error = ErrorOf(arguments);
        EXPECT_NE(error.find("--connections"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(ErrorOf({"--url", "a", "-j", "17"}), "--connections: 17 is out of range (1 to 16)");
}

TEST(CliOptionsTest, MinimumDimensionsAreWidthByHeightUpToAHundredThousand)
{
    struct Case
    {
        std::vector<std::string> given;
        std::int32_t width;
        std::int32_t height;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{"--min-dimensions", "640x480"}, 640, 480},
        {{"--min-dimensions=1X2"}, 1, 2},
        {{"--min-dimensions", "0x0"}, 0, 0},
        {{"--min-dimensions", "800x0"}, 800, 0},
        {{"--min-dimensions", "0x600"}, 0, 600},
        {{"--min-dimensions", "100000x100000"}, 100000, 100000},
        {{"--min-dimensions", "0640x00480"}, 640, 480},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--url", "a"};
        arguments.insert(arguments.end(), c.given.begin(), c.given.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CrawlJob job = JobOf(arguments);
        EXPECT_EQ(job.MinimumWidth, c.width);
        EXPECT_EQ(job.MinimumHeight, c.height);
    }
    const std::vector<std::vector<std::string>> invalid = {
        {"--min-dimensions", "640"},
        {"--min-dimensions", "640x"},
        {"--min-dimensions", "x480"},
        {"--min-dimensions", "x"},
        {"--min-dimensions="},
        {"--min-dimensions", "640x480x2"},
        {"--min-dimensions", "640*480"},
        {"--min-dimensions", "640 x 480"},
        {"--min-dimensions", " 640x480"},
        {"--min-dimensions", "640x480 "},
        {"--min-dimensions", "+640x480"},
        {"--min-dimensions", "-1x480"},
        {"--min-dimensions", "640x-0"},
        {"--min-dimensions", "6.5x480"},
        {"--min-dimensions", "0x10x"},
        {"--min-dimensions", "wide x high"},
        {"--min-dimensions", "100001x1"},
        {"--min-dimensions", "1x100001"},
        {"--min-dimensions", "1x99999999999999999999"},
        {"--min-dimensions", "4294967296x1"},
        {"--min-dimensions", "1x1", "--min-dimensions", "2x2"},
    };
    for (const auto& given : invalid) {
        std::vector<std::string> arguments = {"--url", "a"};
        arguments.insert(arguments.end(), given.begin(), given.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const std::string error = ErrorOf(arguments);
        EXPECT_NE(error.find("--min-dimensions"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(ErrorOf({"--url", "a", "--min-dimensions", "640"}),
              "--min-dimensions: \"640\" is not WIDTHxHEIGHT in pixels, such as 640x480");
    EXPECT_EQ(ErrorOf({"--url", "a", "--min-dimensions", "640x100001"}),
              "--min-dimensions: 640x100001 is out of range (0 to 100000 for each side)");
}

TEST(CliOptionsTest, ImageChecksAreOffUnlessGiven)
{
    const CrawlJob off = JobOf({"--url", "a"});
    EXPECT_FALSE(off.OnlyRealImages);
    EXPECT_FALSE(off.SkipDuplicates);
    const CrawlJob onlyImages = JobOf({"--url", "a", "--only-images"});
    EXPECT_TRUE(onlyImages.OnlyRealImages);
    EXPECT_FALSE(onlyImages.SkipDuplicates);
    const CrawlJob skipDuplicates = JobOf({"--url", "a", "--skip-duplicates"});
    EXPECT_FALSE(skipDuplicates.OnlyRealImages);
    EXPECT_TRUE(skipDuplicates.SkipDuplicates);
    for (const char* flag : {"--only-images", "--skip-duplicates"}) {
        SCOPED_TRACE(flag);
        const std::string error = ErrorOf({"--url", "a", std::string(flag) + "=maybe"});
        EXPECT_NE(error.find(flag), std::string::npos) << error;
    }
}

TEST(CliOptionsTest, IgnoreMasksReplaceTheDefaultAndAnEmptyOneClearsIt)
{
    EXPECT_EQ(JobOf({"--url", "a", "--ignore-url", "*x*"}).IgnoreURLS,
              (std::vector<std::string>{"*x*"}));
    EXPECT_TRUE(JobOf({"--url", "a", "--ignore-url", ""}).IgnoreURLS.empty());
}

TEST(CliOptionsTest, HelpAndVersionNeedNoJob)
{
    const CliOptions help = Parse({"--help"});
    EXPECT_EQ(help.Request, CliOptions::Action::ShowHelp);
    EXPECT_NE(help.HelpText.find("--url-file FILE"), std::string::npos);
    EXPECT_EQ(Parse({"--version"}).Request, CliOptions::Action::ShowVersion);
    EXPECT_EQ(Parse({"--version", "--limit", "0"}).Request, CliOptions::Action::ShowVersion);
}

TEST(CliOptionsTest, ConnectionOptionsReachTheJob)
{
    const testing::TemporaryFolder folder;
    folder.Write("cookies.txt", "#HttpOnly_.a.test\tTRUE\t/\tTRUE\t1900000000\tid\t7\r\n");
    const std::string cookies = (folder.Path() / "cookies.txt").string();
    ConnectionOptions expected;
    expected.SendReferer = true;
    expected.ObeyRobots = true;
    expected.CookiesFile = cookies;
    expected.Proxy = ProxyChoice::Url;
    expected.ProxyUrl = "socks5h://user:secret@127.0.0.1:1080";
    EXPECT_EQ(JobOf({"--url", "a", "--send-referer", "--robots", "--cookies", cookies, "--proxy",
                     "socks5h://user:secret@127.0.0.1:1080"})
                  .Connection,
              expected);
    // Browser jobs take them all the same.
    expected.ProxyUrl = "http://user:secret@127.0.0.1:3128";
    EXPECT_EQ(JobOf({"--url", "a", "--browser", "--send-referer", "--robots", "--cookies", cookies,
                     "--proxy", "http://user:secret@127.0.0.1:3128"})
                  .Connection,
              expected);
    EXPECT_EQ(JobOf({"--url", "a", "--proxy", "system"}).Connection.Proxy, ProxyChoice::System);
    const CrawlJob paced = JobOf({"--url", "a", "--wait", "0.25", "--random-wait"});
    EXPECT_EQ(paced.Connection.WaitSeconds, 0.25);
    EXPECT_TRUE(paced.Connection.RandomWait);
    EXPECT_EQ(JobOf({"--url", "a", "--wait", "3600"}).Connection.WaitSeconds, 3600);
    EXPECT_EQ(JobOf({"--url", "a"}).Connection.Retries, 0);
    EXPECT_EQ(JobOf({"--url", "a", "--retries", "20"}).Connection.Retries, 20);
    for (const char* proxy : {"http://proxy:3128", "HTTPS://proxy", "socks5://[::1]:1080"})
        EXPECT_EQ(JobOf({"--url", "a", "--proxy", proxy}).Connection.ProxyUrl, proxy);

    // What cannot be used is told before any request, naming the option.
    struct Case
    {
        std::vector<std::string> Arguments;
        std::string Error;
    };
    for (const auto& [arguments, error] :
         {Case{{"--cookies", ""}, "--cookies: the file name is empty"},
          Case{{"--cookies", folder.String() + "/none.txt"},
               "--cookies: cannot read the cookies file \"" + folder.String() + "/none.txt\""},
          Case{{"--proxy", "ftp://proxy:21"},
               "--proxy: the proxy URL does not start with http://, https://, socks5:// or "
               "socks5h://; a usable one is like http://proxy.example:8080 or "
               "socks5h://user:password@proxy.example:1080 (http, https, socks5 or socks5h), or "
               "\"system\""},
          Case{{"--browser", "--proxy", "socks5://walker:s3cret@127.0.0.1:1080"},
               "--proxy: the browser engine cannot log in to a SOCKS proxy; give one without "
               "user:password@, or an http:// or https:// proxy"},
          Case{{"--wait", "-1"}, "--wait: \"-1\" is not a number of seconds from 0 to 3600"},
          Case{{"--wait", "1e3"}, "--wait: \"1e3\" is not a number of seconds from 0 to 3600"},
          Case{{"--wait", "3601"}, "--wait: \"3601\" is not a number of seconds from 0 to 3600"},
          Case{{"--wait", "nan"}, "--wait: \"nan\" is not a number of seconds from 0 to 3600"},
          Case{{"--random-wait"}, "--random-wait: needs a --wait above 0 to vary"},
          Case{{"--retries", "21"}, "--retries: 21 is out of range (0 to 20)"},
          Case{{"--retries", "-1"}, "--retries: -1 is out of range (0 to 20)"},
          Case{{"--retries", "two"}, "--retries: \"two\" is not an integer"},
          Case{{"--proxy", "http://"},
               "--proxy: the proxy URL names no host; a usable one is like "
               "http://proxy.example:8080 or "
               "socks5h://user:password@proxy.example:1080 (http, https, socks5 or socks5h), or "
               "\"system\""}}) {
        std::vector<std::string> line{"--url", "a"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(ErrorOf(line), error);
    }
}

// The same check as the window's: --proxy takes exactly the URLs the Connection dialog takes, and
// hands libcurl a password typed without encoding encoded.
TEST(CliOptionsTest, TheProxyUrlsTheWindowTakesAreTaken)
{
    for (const testing::ProxyUrlCase& c : testing::ProxyUrlCases()) {
        SCOPED_TRACE(c.Url);
        const std::vector<std::string> line{"--url", "a", "--proxy", c.Url};
        if (c.Usable) {
            EXPECT_EQ(JobOf(line).Connection.Proxy, ProxyChoice::Url);
        } else {
            EXPECT_TRUE(ErrorOf(line).starts_with("--proxy: the proxy URL"));
        }
    }
    EXPECT_EQ(
        JobOf({"--url", "a", "--proxy", "http://user:p@ss w0rd@proxy.test:1"}).Connection.ProxyUrl,
        "http://user:p%40ss%20w0rd@proxy.test:1");
    EXPECT_EQ(ErrorOf({"--url", "a", "--proxy", "http://user:s3cret@:1"}).find("s3cret"),
              std::string::npos);
}

TEST(CliOptionsTest, BadCommandLinesGiveOneLineMessages)
{
    const testing::TemporaryFolder folder;
    folder.Write("blank.txt", "\xEF\xBB\xBF\r\n  \n");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--quiet"},
        {"--url", "a", "--query", "b"},
        {"--url-file", (folder.Path() / "blank.txt").string(), "--query", "b"},
        {"--url", "a", "--url-file", (folder.Path() / "blank.txt").string()},
        {"--url-file", (folder.Path() / "blank.txt").string()},
        {"--url-file", (folder.Path() / "none.txt").string()},
        {"--url-file", folder.String()},
        {"--url", ""},
        {"--query", "\r\n"},
        {"--query", "x", "--engine", "Altavista"},
        {"--query", "x", "--engine", ""},
        {"--url", "a", "--scope", "everything"},
        {"--url", "a", "--export-urls", ""},
        {"--url", "a", "--export-images", ""},
        {"--url", "a", "--unknown"},
        {"--url", "a", "extra"},
        {"--url"},
        {"--url", "a", "--limit"},
        {"--url", "a", "--limit", "1", "--limit", "2"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments)
            shown += "[" + argument + "] ";
        SCOPED_TRACE(shown);
        const std::string error = ErrorOf(arguments);
        EXPECT_NE(error, "(no error)");
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(error.empty());
    }
}

// The journal's options: off by default; a resumed job takes nothing that makes a job, as it
// goes on with its own settings; each needs what it works on.
TEST(CliOptionsTest, JournalOptionsNeedTheJournalAndAResumedJobTakesNoSettings)
{
    const CliOptions plain = Parse({"--url", "http://a.test/"});
    EXPECT_FALSE(plain.Journal);
    EXPECT_FALSE(plain.OnlyNewImages);
    EXPECT_FALSE(plain.Resume);
    EXPECT_EQ(plain.ReportFile, "");

    const CliOptions journal = Parse({"--url", "http://a.test/", "--journal", "--only-new",
                                      "--export-report", "r.JSONL", "--report-all"});
    EXPECT_TRUE(journal.Journal);
    EXPECT_TRUE(journal.OnlyNewImages);
    EXPECT_EQ(journal.ReportFile, "r.JSONL");
    EXPECT_TRUE(journal.ReportAllJobs);

    const CliOptions resume =
        Parse({"--resume", "--folder", "pics", "--export-report", "r.csv", "--quiet"});
    EXPECT_TRUE(resume.Resume);
    EXPECT_TRUE(resume.Journal);
    EXPECT_EQ(resume.Folder, "pics");
    ExpectSameJob(resume.Job, CrawlJob{});
    EXPECT_FALSE(resume.ResumeProxy.has_value());
    // The journal keeps no proxy password: the proxy may be given again.
    const CliOptions throughProxy =
        Parse({"--resume", "--proxy", "http://user:se cret@127.0.0.1:3128"});
    ASSERT_TRUE(throughProxy.ResumeProxy.has_value());
    EXPECT_EQ(throughProxy.ResumeProxy->Proxy, ProxyChoice::Url);
    EXPECT_EQ(throughProxy.ResumeProxy->ProxyUrl, "http://user:se%20cret@127.0.0.1:3128");

    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--url", "a", "--only-new"},
         "--only-new: needs --journal, where the images saved before are found"},
        {{"--url", "a", "--export-report", "r.csv"},
         "--export-report: needs --journal or --resume, whose journal it reports"},
        {{"--url", "a", "--journal", "--export-report", "r.txt"},
         "--export-report: \"r.txt\" must end in .csv or .jsonl, which names its format"},
        {{"--url", "a", "--journal", "--export-report", ""},
         "--export-report: the file name is empty"},
        {{"--url", "a", "--journal", "--report-all"},
         "--report-all: needs --export-report, whose report it widens"},
        {{"--url", "a", "--journal", "--browser"},
         "--journal: jobs of the browser engine keep no journal; it cannot be given with "
         "--browser"},
        {{"--resume", "--url", "a"},
         "--resume: the job goes on with its own settings; --url cannot be given with it"},
        {{"--resume", "-j", "4"},
         "--resume: the job goes on with its own settings; --connections cannot be given with it"},
        {{"--resume", "--only-new"},
         "--resume: the job goes on with its own settings; --only-new cannot be given with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        EXPECT_EQ(ErrorOf(c.arguments), c.error);
    }
}

// What the parser cannot read is told in the program's words, naming the option and what it takes.
TEST(CliOptionsTest, ParserErrorsNameTheOption)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--url", "a", "--scope", "all", "--scope", "domain"},
         "--scope: given more than once; it takes one value"},
        {{"--url", "a", "-j", "2", "--connections=3"},
         "--connections: given more than once; it takes one value"},
        {{"--url", "a", "--bogus"}, "unknown option \"--bogus\"; see --help"},
        {{"--url", "a", "--bogus=7"}, "unknown option \"--bogus\"; see --help"},
        {{"-x", "--url", "a"}, "unknown option \"-x\"; see --help"},
        {{"--url", "a", "extra"},
         "unexpected argument \"extra\": every value follows its option, as in --url URL"},
        {{"--url", "a", "--", "b"},
         "unexpected argument \"--\": every value follows its option, as in --url URL"},
        {{"--url"}, "--url: the value is missing; give it as --url URL"},
        {{"--url", "a", "-j"}, "--connections: the value is missing; give it as --connections N"},
        {{"--url", "a", "--folder", "--quiet"},
         "--folder: the value is missing (\"--quiet\" is an option); give it as --folder DIR"},
        {{"--url", "-j", "2"},
         "--url: the value is missing (\"-j\" is an option); give it as --url URL"},
        {{"--url", "a", "--only-images=perhaps"}, "--only-images: takes no value; give it alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ErrorOf(c.arguments), c.error);
    }
    // Repeating a flag or a repeatable option says nothing new, and is no error.
    EXPECT_EQ(JobOf({"--url", "a", "--url", "b", "--robots", "--robots"}).StartUrls,
              (std::vector<std::string>{"http://a", "http://b"}));
    EXPECT_EQ(JobOf({"--url", "a", "--only-images=true"}).OnlyRealImages, true);
    EXPECT_EQ(JobOf({"--url", "a", "--agent", "-x"}).UserAgent, "-x");
}

TEST(CliOptionsTest, StartUrlsOfOtherSchemesAreNoWebAddresses)
{
    const testing::TemporaryFolder folder;
    folder.Write("urls.txt", "http://a.test/\nftp://127.0.0.1/pub/\n");
    const std::string hint =
        " is not a web address; give an http:// or https:// URL, or a host name";
    EXPECT_EQ(ErrorOf({"--url", "ftp://127.0.0.1/"}), "--url: \"ftp://127.0.0.1/\"" + hint);
    EXPECT_EQ(ErrorOf({"--url", "a.test", "--url", "mailto:me@a.test"}),
              "--url: \"mailto:me@a.test\"" + hint);
    EXPECT_EQ(ErrorOf({"--url", "FILE:///etc/passwd"}), "--url: \"FILE:///etc/passwd\"" + hint);
    EXPECT_EQ(ErrorOf({"--url-file", (folder.Path() / "urls.txt").string()}),
              "--url-file: \"ftp://127.0.0.1/pub/\"" + hint);
    // A host with its port is no scheme.
    EXPECT_EQ(JobOf({"--url", "localhost:8080", "--url", "a.test:80/x", "--url", "HTTPS://b.test",
                     "--url", "127.0.0.1:1?q"})
                  .StartUrls,
              (std::vector<std::string>{"http://localhost:8080", "http://a.test:80/x",
                                        "https://b.test", "http://127.0.0.1:1?q"}));
}

// "*a" as often as asked.
std::string StarRuns(int count)
{
    std::string mask;
    for (int i = 0; i < count; ++i)
        mask += "*a";
    return mask;
}

// A mask is read when the command line is, by the reader the job uses.
TEST(CliOptionsTest, IgnoreMasksAreReadWithTheCommandLine)
{
    const std::string syntax =
        ": * stands for any run of characters, ? for one character, [set] for one of the set and "
        "[!set] for one not in it, with x-y for a range from x up to y; at most 30 runs of *";
    struct Case
    {
        std::string mask;
        std::string position;
    };
    const std::vector<Case> cases = {
        {"[z-a]", "5"}, {"*/[", "4"}, {"[-a]", "2"}, {"*.png[a-", "9"}, {StarRuns(31), "62"},
    };
    EXPECT_EQ(JobOf({"--url", "a", "--ignore-url", StarRuns(30)}).IgnoreURLS.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(ErrorOf({"--url", "a", "--ignore-url", "*.gif", "--ignore-url", c.mask}),
                  "--ignore-url: \"" + c.mask + "\" is not a valid mask (at character " +
                      c.position + ")" + syntax);
    }
}

TEST(CliOptionsTest, OptionsThatCannotApplyToTheJobAreRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string onlyGoogle =
        "--creative-commons: needs --query with --engine Google, the only engine with that filter";
    const std::vector<Case> cases = {
        {{"--url", "a", "--creative-commons"}, onlyGoogle},
        {{"--query", "cats", "--creative-commons"}, onlyGoogle},
        {{"--query", "cats", "--engine", "Bing", "--creative-commons"}, onlyGoogle},
        {{"--url", "a", "--engine", "Bing"},
         "--engine: needs --query, whose search engine it names"},
        {{"--query", "cats", "--scope", "all"},
         "--scope: a query job follows every link; it cannot be given with --query"},
        {{"--query", "cats", "--no-recursive"},
         "--no-recursive: a query job follows every link; it cannot be given with --query"},
        {{"--url", "a", "--verbose"},
         "--verbose: needs --browser, whose diagnostics it lets through"},
        {{"--resume", "--verbose"},
         "--verbose: needs --browser, whose diagnostics it lets through"},
        {{"--url", "a", "--random-wait"}, "--random-wait: needs a --wait above 0 to vary"},
        {{"--url", "a", "--folder", ""}, "--folder: the folder name is empty"},
        {{"--resume", "--folder", ""}, "--folder: the folder name is empty"},
        {{"--url-file", ""}, "--url-file: the file name is empty"},
        {{"--url", "a", "--cookies", ""}, "--cookies: the file name is empty"},
        {{"--url", "a", "--export-urls", ""}, "--export-urls: the file name is empty"},
        {{"--url", "a", "--export-images", ""}, "--export-images: the file name is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ErrorOf(c.arguments), c.error);
    }
    EXPECT_TRUE(
        JobOf({"--query", "cats", "--engine", "google", "--creative-commons"}).CreativeCommons);
}

} // namespace
} // namespace zelmora
