/*
 * Runs the built program against a local web site and checks what it leaves behind: exit status,
 * both output streams, exported lists, saved files and the requests the server saw. The fixture
 * registers the routes, starts the server and gives the test two folders, one as home and one as
 * working folder. Tests that stop a job wait for a sign that it has reached a known point, send a
 * signal and wait until it has been taken in before they go on. Tests that need the browser engine
 * are compiled only where ZELMORA_BROWSER_MODULE is defined.
 */
#include "CliProcess.h"

#include "LocalHttpServer.h"
#include "SampleImages.h"
#include "SmallDisk.h"
#include "TemporaryFolder.h"
#include "TinyProxy.h"
#include "UnnamedFiles.h"
#include "WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <stb_image_write.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::ReadFileBytes;
using testing::RunCli;
using testing::WaitUntil;

// The UTF-8 byte order mark. The tests expect it at the start of the exported URL list, but not in
// the image list.
const std::string Bom = "\xEF\xBB\xBF";
// Spelled as UTF-8 bytes, so the expected list does not depend on the encoding the source is
// compiled with.
const std::string Deja = "/d\xC3\xA9j\xC3\xA0.html";

// A JPEG of 640x480 pixels as an encoder writes it.
std::string EncodedPhoto()
{
    constexpr int Width = 640;
    constexpr int Height = 480;
    std::vector<unsigned char> pixels(Width * Height * 3);
    // The pattern repeats every 251 bytes while a row has 1920, so each row starts 163 steps
    // further on and no two neighbouring rows are alike.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i % 251);
    std::string jpeg;
    // The encoder may hand over the JPEG in several pieces, so each call appends. The lambda
    // captures nothing, as it must to convert to a plain function pointer; the string travels
    // through context.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    stbi_write_jpg_to_func(append, &jpeg, Width, Height, 3, pixels.data(), 90);
    return jpeg;
}

// Must stay above PortraitPhoto, which is built from it: constants in one source file are
// initialized in the order they are written.
const std::string LandscapePhoto = EncodedPhoto();
// The same photo taken with the phone held upright: stored 640x480, its EXIF turns it to
// 480x640.
const std::string PortraitPhoto =
    testing::WithSegment(LandscapePhoto, testing::ExifSegment(6, false));
// BigImage1 must stay more than 100 bytes larger than BigImage2, because the file size limit test
// sets its limit between the two.
const std::string BigImage1 = testing::PaddedPng(2048, '1');
const std::string BigImage2 = testing::PaddedPng(1500, '2');
const std::string SmallImage = testing::PaddedPng(100, 's');
// Together these pictures of about 50 KB make roughly 2000 KB, so a disk of one megabyte fills up
// partway. Names hold two digits, so the count must stay below 100.
constexpr int ManyPictures = 40;

// Padded to two digits, so 7 gives "p07.png" and 12 gives "p12.png". The journal test reads the
// number back from these two places.
std::string ManyPictureName(int number)
{
    return (number < 10 ? "p0" : "p") + std::to_string(number) + ".png";
}

std::string ManyPicture(int number)
{
    // Each number pads with a character of its own, from 'B' for 1 to 'i' for 40, so a picture
    // saved under another's name fails the comparison.
    return testing::PaddedPng(50 * 1024, static_cast<char>('A' + number));
}

std::string Image(const std::string& path)
{
    return "<img src=\"" + path + "\">";
}

std::string Link(const std::string& path)
{
    return "<a href=\"" + path + "\">link</a>";
}

// Builds an exported list as the program writes it: every entry, the last one too, ends with CR
// LF, and no entries give an empty text.
std::string Lines(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    return text;
}

// A small site: "/" links to page 2, which links back and to a page with a non-ASCII name;
// two images are large enough to keep and one is too small. "/stall" holds its answer until the
// test releases it.
class CliProcessTest : public ::testing::Test
{
protected:
    // Every route is registered before the server starts on the last line. Each test gets a
    // fixture of its own, so the recorded requests are those of that test alone.
    CliProcessTest()
    {
        auto& routes = m_server.Routes();
        // The order of links and images here and on page 2 decides the order the exported lists
        // are compared with.
        Page("/", Link("/page2.html") + Image("/img/big1.png") + Image("/img/small.png"));
        Page("/page2.html", Link("/") + Link(Deja) + Image("/img/big2.png"));
        // A pattern takes the place of the non-ASCII name. The page shows big1.png again, which
        // lets the crawl test see that an image found twice is listed once.
        routes.Get("/d.*\\.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>" + Image("/img/big1.png") + "</p>", "text/html");
        });
        // "/stall" comes before "/after.html", so a crawl held there has already found the second
        // page but not visited it.
        Page("/stalling.html", Link("/stall") + Link("/after.html") + Image("/img/big1.png"));
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // The time limit lets the server finish even when a test fails before it releases the
            // answer.
            m_server.HoldUntilReleased(std::chrono::seconds(60));
            response.set_content(Link("/late.html"), "text/html");
        });
        Page("/after.html", Image("/img/big2.png"));
        // Pictures and a link that only a script makes: the text names neither.
        Page("/scripted.html",
             ScriptAdding("img", "src", "/img/big1") + ScriptAdding("a", "href", "/scripted2"));
        // Reached only by a crawler that runs the script on "/scripted.html" and follows the link
        // it makes.
        Page("/scripted2.html", ScriptAdding("img", "src", "/img/big2"));
        // A page that talks to its console and its visitor.
        Page("/chatty.html", Image("/img/big1.png") +
                                 "<script>console.log('console-marker'); alert('hello');</script>");
        // Held like "/stall" but answered with 404, so a job stopped here has fetched no page
        // successfully.
        routes.Get("/stall-missing", [this](const httplib::Request&, httplib::Response& response) {
            m_server.HoldUntilReleased(std::chrono::seconds(60));
            response.status = 404;
        });
        routes.Get("/missing.html", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            // The error page has a picture in its body, so tests can tell whether an error answer
            // is still read for images.
            response.set_content(Image("/img/big1.png"), "text/html");
        });
        routes.Get("/broken.html", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
        });
        // Half the picture, then nothing until the test releases it, then the connection drops.
        Page("/held.html", Image("/img/held.png"));
        routes.Get("/img/held.png", [this](const httplib::Request&, httplib::Response& response) {
            // Announces twice the size of BigImage1 but delivers it only once, so the client keeps
            // waiting for the second half.
            response.set_content_provider(
                BigImage1.size() * 2, "image/png",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The first call, at offset 0, sends the whole of BigImage1. The next comes
                    // with a higher offset, waits for the release and then returns false, which
                    // ends the transfer short of its announced length.
                    if (offset == 0)
                        return sink.write(BigImage1.data(), BigImage1.size());
                    m_server.HoldUntilReleased(std::chrono::seconds(60));
                    return false;
                });
        });
        Page("/photos.html", Image("/img/portrait.jpg") + Image("/img/landscape.jpg"));
        Serve("/img/portrait.jpg", PortraitPhoto, "image/jpeg");
        Serve("/img/landscape.jpg", LandscapePhoto, "image/jpeg");
        Serve("/img/big1.png", BigImage1);
        Serve("/img/big2.png", BigImage2);
        Serve("/img/small.png", SmallImage);
        // Twice what a disk of one megabyte holds.
        std::string manyPictures;
        for (int number = 1; number <= ManyPictures; ++number) {
            manyPictures += Image("/many/" + ManyPictureName(number));
            Serve("/many/" + ManyPictureName(number), ManyPicture(number));
        }
        Page("/many.html", manyPictures);
        // Last, so that no request can arrive before its route exists.
        m_server.Start();
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }
    fs::path Home() const { return m_home.Path(); }
    fs::path Work() const { return m_work.Path(); }
    std::string InWork(const std::string& name) const { return (Work() / name).string(); }
    std::string ReadWork(const std::string& name) const { return m_work.Read(name); }
    void ReleaseHeldAnswers() { m_server.Release(); }
    CliProcess::Options Options() const
    {
        CliProcess::Options options;
        options.Home = Home();
        options.WorkingFolder = Work();
        return options;
    }

    std::vector<std::string> RequestedPaths() const
    {
        // In the order the server recorded them, as paths without host and port.
        std::vector<std::string> paths;
        for (const auto& request : m_server.Requests())
            paths.push_back(request.Target);
        return paths;
    }
    // The requests after the first ones, each with the proxy it came through.
    std::vector<std::pair<std::string, std::string>> ViaFrom(std::size_t first) const
    {
        // A test notes RequestCount before a run and passes it as first: with 5 noted, the list
        // starts at the sixth request, and earlier runs on the same server are left out.
        const std::vector<testing::SeenRequest> seen = m_server.Requests();
        std::vector<std::pair<std::string, std::string>> via;
        for (std::size_t i = first; i < seen.size(); ++i) {
            const auto found = seen[i].Headers.find("Via");
            // A proxy adds a Via header to what it passes on. "(none)" stands for a direct request
            // and does not contain the proxy name the test looks for.
            via.emplace_back(seen[i].Target,
                             found == seen[i].Headers.end() ? "(none)" : found->second);
        }
        return via;
    }
    std::size_t RequestCount() const { return m_server.Requests().size(); }
    bool WasRequested(const std::string& path) const
    {
        const auto paths = RequestedPaths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    // Whether the program writes one picture file in the folder, named or not, and it holds the
    // whole first part of the held picture.
    static bool WritesTheHeldPicture(const CliProcess& cli, const fs::path& folder)
    {
        std::error_code ignored;
        // The picture may be in a file without a name, which only the process's open files show,
        // or in one listed in the folder. Both are gathered, so the callers work on either kind of
        // file system.
        std::vector<fs::path> files = testing::UnnamedFilesIn(folder, cli.Pid());
        if (fs::exists(folder, ignored))
            for (const std::string& name : NamesIn(folder))
                files.push_back(folder / name);
        // Exactly one file has to exist, with the first half written out completely. A file that
        // vanishes meanwhile makes file_size return its error value, which equals no real size, so
        // the caller simply asks again.
        return files.size() == 1 && fs::file_size(files.front(), ignored) == BigImage1.size();
    }

    // Hidden names are included, so leftovers starting with a dot are seen too. The folder has to
    // exist, since directory_iterator throws on a missing one.
    static std::set<std::string> NamesIn(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A crawl that hangs on "/stall" gets the signal; the page behind it must not be visited and
    // the lists found so far must still be written.
    void ExpectStopAtNextCheck(int signal)
    {
        CliProcess cli({"--url", Url("/stalling.html"), "--folder", (Home() / "images").string(),
                        "--export-urls", InWork("urls.txt"), "--export-images",
                        InWork("images.txt")},
                       Options());
        // The request shows that the job is now waiting inside the held page, with "/after.html"
        // still to come.
        ASSERT_TRUE(WaitUntil([&] { return WasRequested("/stall"); }));
        cli.Signal(signal);
        // The page may only come once the stop has been taken in.
        ASSERT_TRUE(WaitUntil([&] { return !cli.HasPendingSignal(signal); }));
        // Released only after the signal was taken in; otherwise the job could go on to the next
        // page before it knew of the stop.
        m_server.Release();

        EXPECT_EQ(cli.Wait(), 0);
        EXPECT_EQ(cli.Stdout(), "");
        EXPECT_EQ(cli.Stderr(), "");
        // "/after.html" is listed because it was found, though never requested. "/late.html", the
        // link in the held answer, is not listed, so a page that arrives after the stop adds
        // nothing.
        EXPECT_EQ(ReadWork("urls.txt"),
                  Bom + Lines({Url("/stalling.html"), Url("/stall"), Url("/after.html")}));
        EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png")}));
        EXPECT_FALSE(WasRequested("/after.html"));
    }

private:
    // A script that appends an element whose attribute is path with the page's own extension.
    static std::string ScriptAdding(const std::string& element, const std::string& attribute,
                                    const std::string& path)
    {
        // The script joins the extension on only when it runs: "/img/big1" becomes '/img/big1.' +
        // ['png'].join(''). The page text therefore never holds the complete address, and a search
        // of the text alone cannot find it.
        const std::string extension = element == "img" ? "png" : "html";
        return "<script>{ const e = document.createElement('" + element + "'); e." + attribute +
               " = '" + path + ".' + ['" + extension +
               "'].join(''); e.textContent = 'x';"
               " document.body.appendChild(e); }</script>";
    }
    void Page(const std::string& path, const std::string& body)
    {
        // The handler runs long after this call has returned, so it keeps its own copy of the
        // body.
        m_server.Routes().Get(path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>" + body + "</body></html>", "text/html");
        });
    }
    void Serve(const std::string& path, const std::string& bytes,
               const std::string& type = "image/png")
    {
        m_server.Routes().Get(path,
                              [bytes, type](const httplib::Request&, httplib::Response& response) {
                                  response.set_content(bytes, type);
                              });
    }

    testing::LocalHttpServer m_server;
    // Home and working folder are kept apart, so a test can tell which of the two a job wrote to.
    testing::TemporaryFolder m_home;
    testing::TemporaryFolder m_work;
};

// The toolkit's libraries mapped into a running process.
bool HasQtLoaded(pid_t pid)
{
    // The kernel lists every mapped library here by its path, but only while the process lives, so
    // the caller has to hold the program at a known point.
    const std::string maps = ReadFileBytes("/proc/" + std::to_string(pid) + "/maps");
    return maps.find("libQt6") != std::string::npos;
}

TEST_F(CliProcessTest, TheToolkitIsLoadedForBrowserOnly)
{
    struct Case
    {
        std::vector<std::string> Extra;
        bool Qt;
    };
    // The plain case runs in every build; the browser case is added only where the module was
    // built.
    std::vector<Case> cases = {{{}, false}};
#ifdef ZELMORA_BROWSER_MODULE
    cases.push_back({{"--browser"}, true});
#endif
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Qt ? "with --browser" : "without --browser");
        // A server of its own per case: the page is held until the process has been looked at.
        testing::LocalHttpServer site;
        site.Routes().Get("/held", [&site](const httplib::Request&, httplib::Response& response) {
            site.HoldUntilReleased(std::chrono::seconds(60));
            response.set_content("<p></p>", "text/html");
        });
        site.Start();
        std::vector<std::string> arguments = {"--no-recursive", "--no-download", "--url",
                                              site.Url("/held")};
        arguments.insert(arguments.end(), test.Extra.begin(), test.Extra.end());
        CliProcess::Options options = Options();
        // Qt's offscreen platform draws without a display, so the browser cases also run on
        // machines that have none.
        options.Environment = {"QT_QPA_PLATFORM=offscreen"};
        CliProcess cli(arguments, options);
        // By the time the page is asked for, the engine that fetches it must be loaded. The held
        // answer then keeps the process alive while its libraries are looked at.
        ASSERT_TRUE(site.WaitForRequest("/held", std::chrono::seconds(60)));
        EXPECT_EQ(HasQtLoaded(cli.Pid()), test.Qt);
        // Only now may the page come; released earlier, the program could end before its libraries
        // were read.
        site.Release();
        EXPECT_EQ(cli.Wait(), 0) << cli.Stderr();
    }
}

TEST_F(CliProcessTest, BrowserWithoutItsModuleEndsBeforeAnyRequest)
{
    // A copy of the program in a folder with no module beside it.
    const fs::path program = Home() / "bin" / "zelmora-cli";
    fs::create_directories(program.parent_path());
    // Copying the executable alone leaves the module behind, so the load fails even in a build
    // that has one.
    fs::copy_file(ZELMORA_CLI_PROGRAM, program);
    CliProcess::Options options = Options();
    options.Program = program;
    const fs::path folder = Home() / "images";
    const auto result =
        RunCli({"--browser", "--url", Url("/"), "--folder", folder.string()}, options);
    // The same status as for a wrong option: the job was refused before it started.
    EXPECT_EQ(result.Status, 2);
    EXPECT_TRUE(
        result.Stderr.starts_with("zelmora-cli: --browser: the browser engine cannot be loaded: "))
        << result.Stderr;
    EXPECT_NE(result.Stderr.find((program.parent_path() / "zelmora_browser.so").string()),
              std::string::npos)
        << "the message names the module looked for: " << result.Stderr;
    // One line break means one line of message, with no extra output from the loader.
    EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
    // Neither a request nor the image folder may exist, since the module has to be loaded before
    // the job begins.
    EXPECT_TRUE(RequestedPaths().empty());
    EXPECT_FALSE(fs::exists(folder));
}

#ifdef ZELMORA_BROWSER_MODULE
TEST_F(CliProcessTest, BrowserRunsTheJobInsideTheBrowserHost)
{
    const fs::path folder = Home() / "images";
    CliProcess::Options options = Options();
    options.Environment = {"QT_QPA_PLATFORM=offscreen"};
    const auto result = RunCli({"--browser", "--no-recursive", "--url", Url("/"), "--folder",
                                folder.string(), "--export-images", InWork("images.txt")},
                               options);
    EXPECT_EQ(result.Status, 0) << result.Stderr;
    // The small picture is listed although it is not kept: the list names what was found, the
    // folder holds what passed the size check.
    EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png"), Url("/img/small.png")}));
    EXPECT_EQ(ReadFileBytes(folder / "big1.png"), BigImage1);
    const fs::path profile =
        Home() / ".local" / "share" / "Kestrum" / "Zelmora" / "CommandLineBrowser";
    EXPECT_TRUE(fs::is_directory(profile / "Storage"))
        << "the browser's profile lies in the user's data folder";
    // Nothing of the browser lies anywhere else in the home.
    std::set<std::string> elsewhere;
    // Walks the whole home folder but does not descend into the profile or the image folder. Their
    // own names are still recorded, so the set below holds them and their parents but none of
    // their contents.
    for (auto entry = fs::recursive_directory_iterator(Home()); entry != fs::end(entry); ++entry) {
        if (entry->path() == profile || entry->path() == folder)
            entry.disable_recursion_pending();
        elsewhere.insert(fs::relative(entry->path(), Home()).string());
    }
    // Compared as a complete set, so one stray cache or settings file anywhere else in the home
    // folder fails the test.
    EXPECT_EQ(elsewhere,
              (std::set<std::string>{".local", ".local/share", ".local/share/Kestrum",
                                     ".local/share/Kestrum/Zelmora",
                                     ".local/share/Kestrum/Zelmora/CommandLineBrowser", "images"}));
}
#endif

#ifdef ZELMORA_BROWSER_MODULE
// A browser job saves pictures also with --no-download, so its summary counts them as every job
// that saves does.
TEST_F(CliProcessTest, BrowserJobSummaryEndsWithTheFilesSaved)
{
    CliProcess::Options options = Options();
    options.Environment = {"QT_QPA_PLATFORM=offscreen"};
    options.Errors = CliProcess::ErrorOutput::Terminal;
    // Wide enough for the summary to fit on one line without being shortened.
    options.TerminalColumns = 250;
    const auto result = RunCli({"--browser", "--no-download", "--no-recursive", "--url", Url("/"),
                                "--folder", (Home() / "images").string()},
                               options);
    EXPECT_EQ(result.Status, 0) << result.Stderr;
    // Two images were found, big1.png and small.png, and only the first is large enough to stay,
    // hence "Saved: 1" in spite of --no-download.
    EXPECT_TRUE(
        result.Stderr.ends_with("\r\x1B[KDone. Total URLs: 1   Total Images: 2   Saved: 1\n"))
        << result.Stderr;
    EXPECT_EQ(NamesIn(Home() / "images"), (std::set<std::string>{"big1.png"}));
}
#endif

#ifdef ZELMORA_BROWSER_MODULE
// What a script puts in a page is found only in the browser, where its links are followed too.
TEST_F(CliProcessTest, BrowserFindsWhatScriptsMakeAndFollowsTheirLinks)
{
    struct Case
    {
        std::vector<std::string> Extra;
        std::vector<std::string> Pages;
        std::set<std::string> Files;
    };
    // Without the browser the page is fetched but nothing is found in it. With it, the scripted
    // link leads on to the second page; --no-recursive keeps the picture of the first page and
    // drops that link.
    const std::vector<Case> cases = {
        {{}, {"/scripted.html"}, {}},
        {{"--browser"}, {"/scripted.html", "/scripted2.html"}, {"big1.png", "big2.png"}},
        {{"--browser", "--no-recursive"}, {"/scripted.html"}, {"big1.png"}},
    };
    for (const Case& test : cases) {
        const fs::path folder = Home() / "images";
        // Cleared before each case, so that files saved by the one before cannot satisfy this one.
        fs::remove_all(folder);
        std::vector<std::string> arguments = {"--url",         Url("/scripted.html"),
                                              "--folder",      folder.string(),
                                              "--export-urls", InWork("urls.txt")};
        arguments.insert(arguments.end(), test.Extra.begin(), test.Extra.end());
        CliProcess::Options options = Options();
        options.Environment = {"QT_QPA_PLATFORM=offscreen"};
        const auto result = RunCli(arguments, options);
        SCOPED_TRACE(::testing::PrintToString(test.Extra));
        EXPECT_EQ(result.Status, 0) << result.Stderr;
        std::vector<std::string> pages;
        // The table holds paths only; the server's address is added here because the exported list
        // contains complete URLs.
        for (const std::string& page : test.Pages)
            pages.push_back(Url(page));
        EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines(pages));
        std::set<std::string> files;
        // A case that saves nothing may leave no folder at all, and the iterator would throw on a
        // missing one.
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder))
                files.insert(entry.path().filename().string());
        }
        EXPECT_EQ(files, test.Files);
        if (test.Files.contains("big2.png")) {
            EXPECT_EQ(ReadFileBytes(folder / "big2.png"), BigImage2);
        }
    }
}
#endif

#ifdef ZELMORA_BROWSER_MODULE
// Every request of a browser job, the rendered pages' and the downloads', goes through the proxy
// chosen, loopback ones too, with the login it asks for; with none chosen, none does. The
// password shows nowhere.
TEST_F(CliProcessTest, BrowserJobsGoThroughTheProxyChosen)
{
    const testing::TinyProxy proxy("walker", "s3cret");
    const std::string proxyUrl = "http://walker:s3cret@" + proxy.Url().substr(7);
    struct Case
    {
        const char* Name;
        std::vector<std::string> Extra;
        bool Proxied;
    };
    for (const auto& [name, extra, proxied] :
         {Case{"no proxy", {}, false}, Case{"a proxy", {"--proxy", proxyUrl}, true}}) {
        SCOPED_TRACE(name);
        const fs::path folder = Home() / "images";
        fs::remove_all(folder);
        // Both cases share one server; this count lets ViaFrom skip the requests of the earlier
        // case.
        const std::size_t before = RequestCount();
        std::vector<std::string> arguments = {"--browser", "--url", Url("/"), "--folder",
                                              folder.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        CliProcess::Options options = Options();
        options.Environment = {"QT_QPA_PLATFORM=offscreen"};
        const auto result = RunCli(arguments, options);
        EXPECT_EQ(result.Status, 0) << result.Stderr;
        EXPECT_EQ(ReadFileBytes(folder / "big2.png"), BigImage2);
        // Both streams are searched, so the password may appear neither in a message nor in
        // regular output.
        EXPECT_EQ((result.Stdout + result.Stderr).find("s3cret"), std::string::npos);
        std::set<std::string> targets;
        for (const auto& [target, through] : ViaFrom(before)) {
            targets.insert(target);
            // Checked for every request in both directions: with a proxy none may bypass it,
            // without one none may pass through it.
            EXPECT_EQ(through.find("tinyproxy") != std::string::npos, proxied) << target;
        }
        // Guards the loop above, which would also pass with no requests at all. A start page, a
        // followed page and a download must each have reached the server.
        for (const char* page : {"/", "/page2.html", "/img/big2.png"})
            EXPECT_TRUE(targets.contains(page)) << page;
    }
}
#endif

#ifdef ZELMORA_BROWSER_MODULE
// Rendered pages end the job as fetched ones do; standard error holds the program's own lines
// only, unless --verbose lets the browser's through; a display that cannot be reached is no
// reason to fail.
TEST_F(CliProcessTest, BrowserJobsEndAndSpeakAsTextJobsDo)
{
    // An X display nobody serves.
    int display = 90;
    // A running X server keeps a socket file named after its display number. Counting up from 90
    // until none exists gives a number that no local server uses: with X90 present, 91 is tried
    // next.
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)))
        ++display;
    const std::string unreachable = "DISPLAY=:" + std::to_string(display);
    struct Case
    {
        std::string Name;
        std::vector<std::string> Arguments;
        std::vector<std::string> Environment;
        int Status;
        std::string ErrorLine;
        bool Saved;
        bool ConsoleShown;
    };
    // The 404 page has a picture in it, yet nothing is expected to be saved from it. The last case
    // empties the Wayland and Qt platform variables, so that the unreachable X display is the one
    // left to try.
    const std::vector<Case> cases = {
        {"no page could be fetched",
         {"--url", Url("/missing.html")},
         {"QT_QPA_PLATFORM=offscreen"},
         3,
         "ERROR: no page could be fetched; first failure: " + Url("/missing.html") + ": HTTP 404",
         false,
         false},
        {"quiet",
         {"--url", Url("/chatty.html")},
         {"QT_QPA_PLATFORM=offscreen"},
         0,
         "",
         true,
         false},
        {"verbose",
         {"--verbose", "--url", Url("/chatty.html")},
         {"QT_QPA_PLATFORM=offscreen"},
         0,
         "",
         true,
         true},
        {"display not reachable",
         {"--url", Url("/chatty.html")},
         {unreachable, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
         0,
         "",
         true,
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        const fs::path folder = Home() / "images";
        // All cases but the first expect the same file name, so a file left over from an earlier
        // case would hide a failure.
        fs::remove_all(folder);
        std::vector<std::string> arguments = {"--browser", "--no-recursive", "--folder",
                                              folder.string()};
        arguments.insert(arguments.end(), test.Arguments.begin(), test.Arguments.end());
        CliProcess::Options options = Options();
        options.Environment = test.Environment;
        const auto result = RunCli(arguments, options);
        EXPECT_EQ(result.Status, test.Status) << result.Stderr;
        EXPECT_EQ(fs::exists(folder / "big1.png"), test.Saved);
        EXPECT_EQ(result.Stderr.find("console-marker") != std::string::npos, test.ConsoleShown)
            << result.Stderr;
        // With --verbose the browser writes lines of its own that cannot be predicted, so only the
        // marker is checked there.
        if (test.ConsoleShown)
            continue;
        std::istringstream lines(result.Stderr);
        std::vector<std::string> ownLines;
        for (std::string line; std::getline(lines, line);) {
            // Run as root, the one line that says the browser has no sandbox.
            if (line != "zelmora-cli: running as root: the browser engine runs without its sandbox")
                ownLines.push_back(line);
        }
        // An empty ErrorLine stands for no lines at all, not for one blank line, hence the two
        // forms of the expected list.
        EXPECT_EQ(ownLines, test.ErrorLine.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{test.ErrorLine});
    }
}
#endif

TEST_F(CliProcessTest, OptionErrorsEndBeforeAnyWork)
{
    // The input files lie outside home and working folder, so both of those can be checked for
    // emptiness at the end.
    const testing::TemporaryFolder inputs;
    // Holds only a byte order mark, blanks and line ends, so it can be read but contains no URL.
    inputs.Write("blank.txt", "\xEF\xBB\xBF \r\n\t\n");
    inputs.Write("urls.txt", Url("/") + "\n");
    // The start URL is valid and reachable. A case that wrongly got past the checks would show as
    // a recorded request.
    const std::string root = Url("/");
    const std::string folder = (Home() / "images").string();
    const std::string file = (inputs.Path() / "urls.txt").string();
    const std::string missing = (inputs.Path() / "missing" / "list.txt").string();
    // Each entry is a complete command line with something that has to be refused. Number cases
    // sit close to a limit: 2147483648 is one more than a signed 32-bit integer can hold, and "-j
    // 17", "--limit 0" and "640x100001" test further bounds. Others combine options that are valid
    // alone but do not apply together.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--folder", folder},
        {"--bogus", "--url", root},
        {"--url", root, "stray"},
        {"--url"},
        {"--url", root, "--folder"},
        {"--url", root, "--query", "cats"},
        {"--url", root, "--url-file", (inputs.Path() / "urls.txt").string()},
        {"--url", " ", "--url", ""},
        {"--query", " \r\n "},
        {"--url-file", (inputs.Path() / "missing.txt").string()},
        {"--url-file", (inputs.Path() / "blank.txt").string()},
        {"--url-file", inputs.String()},
        {"--query", "cats", "--engine", "Altavista"},
        {"--url", root, "--scope", "world"},
        {"--url", root, "--limit", "0", "--folder", folder},
        {"--url", root, "--limit", "1000000000"},
        {"--url", root, "--limit", "ten"},
        {"--url", root, "--min-size", "2147483648"},
        {"--url", root, "--connection-timeout", "5s"},
        {"--url", root, "--connection-timeout", "0x10"},
        {"--url", root, "--connection-timeout", "1", "--connection-timeout", "2"},
        {"--url", root, "--connections", "0"},
        {"--url", root, "-j", "17", "--folder", folder},
        {"--url", root, "--min-dimensions", "640", "--folder", folder},
        {"--url", root, "--min-dimensions", "640x100001"},
        {"--url", root, "--only-images=perhaps"},
        {"--url", root, "--export-urls", ""},
        // Each option is checked before the job: its value, and whether it applies at all.
        {"--url", root, "--ignore-url", "[z-a]", "--folder", folder},
        {"--url", root, "--min-size", "-1", "--folder", folder},
        {"--url", root, "--connection-timeout", "-5", "--folder", folder},
        {"--url", root, "--creative-commons", "--folder", folder},
        {"--url", root, "--engine", "Google", "--folder", folder},
        {"--query", "cats", "--scope", "domain", "--folder", folder},
        {"--query", "cats", "--no-recursive", "--folder", folder},
        {"--url", root, "--verbose", "--folder", folder},
        {"--url", "ftp://127.0.0.1/", "--folder", folder},
        {"--url", root, "--scope", "all", "--scope", "domain", "--folder", folder},
        {"--url", root, "--folder", folder, "--quiet", "--url-file"},
        // What the job would write to is checked before its first request.
        {"--url", root, "--folder", file},
        {"--url", root, "--folder", file + "/images"},
        {"--url", root, "--folder", ""},
        {"--url", root, "--export-urls", inputs.String()},
        {"--url", root, "--export-urls", file + "/list.txt"},
        {"--url", root, "--folder", folder, "--export-images", missing},
        {"--url", root, "--export-urls", "urls.txt", "--export-images", missing},
    };
    for (const auto& arguments : cases) {
        // Brackets make an empty or blank argument visible in the failure message, as in
        // "[--folder] [] ".
        std::string shown;
        for (const auto& argument : arguments)
            shown += "[" + argument + "] ";
        SCOPED_TRACE(shown);
        const auto result = RunCli(arguments, Options());
        // Every refusal looks alike: status 2, nothing on standard output and a single line on
        // standard error that starts with the program's name.
        EXPECT_EQ(result.Status, 2);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_TRUE(result.Stderr.starts_with("zelmora-cli: ")) << result.Stderr;
        EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1) << result.Stderr;
        EXPECT_TRUE(result.Stderr.ends_with("\n"));
    }
    // Checked once after all cases: none may have made a folder or a list, even where only the
    // second of two export paths was bad.
    EXPECT_TRUE(NamesIn(Home()).empty());
    EXPECT_TRUE(NamesIn(Work()).empty());
    // The input files must be neither removed nor joined by new ones, also where a case names this
    // folder or a file in it as its target.
    EXPECT_EQ(NamesIn(inputs.Path()), (std::set<std::string>{"blank.txt", "urls.txt"}));
    EXPECT_TRUE(RequestedPaths().empty());
}

// Start URLs that the job's own rules drop leave it nothing to visit: it says which rule, before
// any request or folder, with the status of a job that could fetch no page.
TEST_F(CliProcessTest, JobWhoseStartsAreAllDroppedSaysWhyAndEndsWithStatusThree)
{
    const fs::path folder = Home() / "images";
    const std::string extension =
        ": its extension is in the ignored link extensions; see --ignore-extensions\n";
    const auto image = RunCli({"--url", Url("/img/big1.png"), "--url", Url("/img/big2.png"),
                               "--folder", folder.string(), "--export-urls", "urls.txt"},
                              Options());
    EXPECT_EQ(image.Status, 3);
    EXPECT_EQ(image.Stdout, "");
    // Both start URLs are dropped, but only the first is named, together with the option that
    // controls the rule.
    EXPECT_EQ(image.Stderr, "ERROR: no start URL is visited: " + Url("/img/big1.png") + extension);

    // Should the search page be asked for after all, it goes to no host but this one.
    std::string deadProxy;
    {
        // The server is started to obtain a real port and is destroyed at the end of the block, so
        // nothing answers at that address any more.
        testing::LocalHttpServer gone;
        gone.Start();
        deadProxy = gone.Url("");
    }
    // The query ends in ".jpg" and so does the address of the search page built from it, which the
    // rule for ignored extensions then drops.
    const auto query = RunCli(
        {"--query", "cat.jpg", "--proxy", deadProxy, "--folder", folder.string()}, Options());
    EXPECT_EQ(query.Status, 3);
    EXPECT_EQ(query.Stderr,
              "ERROR: the search page is not visited: https://search.aol.com/aol/images?p=cat.jpg" +
                  extension);
    // Covers both runs above: no request was made, and neither the image folder nor urls.txt was
    // created.
    EXPECT_TRUE(RequestedPaths().empty());
    EXPECT_TRUE(NamesIn(Home()).empty());
    EXPECT_TRUE(NamesIn(Work()).empty());

    // One start URL left is a job as before.
    const auto oneLeft = RunCli({"--no-recursive", "--no-download", "--url", Url("/img/big1.png"),
                                 "--url", Url("/after.html"), "--export-urls", "urls.txt"},
                                Options());
    // The dropped URL neither changes the status nor causes a message when another start URL
    // remains, and the list below leaves it out.
    EXPECT_EQ(oneLeft.Status, 0);
    EXPECT_EQ(oneLeft.Stderr, "");
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({Url("/after.html")}));
}

TEST_F(CliProcessTest, HelpAndVersionGoToStandardOutput)
{
    const auto version = RunCli({"--version"}, Options());
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Stdout, "zelmora-cli " ZELMORA_VERSION "\n");
    EXPECT_EQ(version.Stderr, "");

    // Long and short form are checked alike, for status, text and silence on standard error.
    for (const char* flag : {"--help", "-h"}) {
        const auto help = RunCli({flag}, Options());
        EXPECT_EQ(help.Status, 0);
        EXPECT_TRUE(help.Stdout.starts_with("Finds images")) << help.Stdout;
        // A sample of the options and the exact form in which some of them show their values; the
        // full help text is not fixed here.
        for (const char* option : {"Usage: zelmora-cli", "--url-file", "--query", "--engine",
                                   "-j,--connections N", "--only-images", "--min-dimensions WxH",
                                   "--skip-duplicates", "--export-images", "--quiet"})
            EXPECT_NE(help.Stdout.find(option), std::string::npos) << option;
        EXPECT_EQ(help.Stderr, "");
    }
    EXPECT_TRUE(NamesIn(Home()).empty());
}

TEST_F(CliProcessTest, CrawlSavesImagesAndExportsExactLists)
{
    // Neither this folder nor its parent exists yet, so the job has to create both.
    const fs::path folder = Home() / "saved" / "images";
    const auto result = RunCli({"--url", Url("/"), "--folder", folder.string(), "--export-urls",
                                "urls.txt", "--export-images", "images.txt"},
                               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");

    // Pages appear in the order they were found. The link from page 2 back to "/" adds no second
    // entry.
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({Url("/"), Url("/page2.html"), Url(Deja)}));
    // big1.png is on two pages but listed once. small.png is listed as found, although the folder
    // check below shows that it was not kept.
    EXPECT_EQ(ReadWork("images.txt"),
              Lines({Url("/img/big1.png"), Url("/img/small.png"), Url("/img/big2.png")}));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"big1.png", "big2.png"}));
    EXPECT_EQ(ReadFileBytes(folder / "big1.png"), BigImage1);
    EXPECT_EQ(ReadFileBytes(folder / "big2.png"), BigImage2);
    // The relative export paths led to the working folder, and the job wrote nothing else there.
    EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"images.txt", "urls.txt"}));
}

// A disk that refuses the first picture (here the kernel's file size limit, as a full disk
// would) ends the job at once with the file and the reason, and the lists are still written.
TEST_F(CliProcessTest, ADiskThatRefusesAPictureEndsTheJobWithStatusOne)
{
    // One connection and several are both tried, because several put the picture into a temporary
    // file first, and both ways must end in the same message.
    for (const char* connections : {"1", "8"}) {
        SCOPED_TRACE(connections);
        const fs::path folder = Home() / "images" / connections;
        CliProcess::Options options = Options();
        // The limit lies between the two pictures: BigImage2 would fit, BigImage1, which the start
        // page asks for, does not. The assertion below keeps the test meaningful if the sizes
        // change.
        options.FileSizeLimit = BigImage2.size() + 100;
        ASSERT_LT(options.FileSizeLimit, BigImage1.size());
        const auto result = RunCli({"--url", Url("/"), "--folder", folder.string(), "--connections",
                                    connections, "--export-images", "images.txt"},
                                   options);
        EXPECT_EQ(result.Status, 1);
        // "File too large" is the system's text for a write beyond the file size limit.
        EXPECT_EQ(result.Stderr, "ERROR: Cannot write file \"" + (folder / "big1.png").string() +
                                     "\". File too large\n");
        EXPECT_EQ(result.Stdout, "");
        EXPECT_TRUE(NamesIn(folder).empty()) << "no part of the picture is left";
        // Only the beginning of the list is compared; how much follows the first picture is left
        // open.
        EXPECT_EQ(ReadWork("images.txt").substr(0, Url("/img/big1.png").size()),
                  Url("/img/big1.png"));
    }
}

// On a disk that fills up, the job ends at the first picture the disk refuses, with status 1 and
// that file named; every picture before it is whole and nothing half-written or hidden stays.
TEST_F(CliProcessTest, AFullDiskEndsTheJobWithStatusOneAndWholePicturesBeforeIt)
{
    for (const char* connections : {"1", "8"}) {
        SCOPED_TRACE(connections);
        const fs::path folder = Home() / (std::string("disk") + connections);
        // Mounted at the image folder itself, so only the pictures run out of room while the rest
        // of the home folder keeps its space.
        const testing::SmallDisk disk(folder, "1m");
        // Mounting needs rights that not every machine grants, so the test is skipped there rather
        // than failed.
        if (!disk.Mounted())
            GTEST_SKIP() << "no file system can be mounted here (" << std::strerror(errno)
                         << "); a file size limit shows the same in the test above";
        const auto result = RunCli(
            {"--url", Url("/many.html"), "--folder", folder.string(), "--connections", connections},
            Options());
        EXPECT_EQ(result.Status, 1);
        int saved = 0;
        // Counts the unbroken run of names from p01.png on. If p01 to p12 exist, saved is 12 and
        // the error must name p13.png.
        while (fs::exists(folder / ManyPictureName(saved + 1)))
            ++saved;
        // Both bounds are needed: at least one picture has to fit and at least one has to be
        // refused, or the disk never filled up during the job.
        EXPECT_GT(saved, 0);
        EXPECT_LT(saved, ManyPictures);
        EXPECT_EQ(result.Stderr, "ERROR: Cannot write file \"" +
                                     (folder / ManyPictureName(saved + 1)).string() +
                                     "\". No space left on device\n");
        // The count of all names, hidden ones included, must equal the unbroken run, so no later
        // picture and no temporary file may be there, even with eight connections.
        EXPECT_EQ(NamesIn(folder).size(), static_cast<std::size_t>(saved))
            << "only whole pictures, in order, and nothing hidden";
        for (int number = 1; number <= saved; ++number)
            EXPECT_EQ(ReadFileBytes(folder / ManyPictureName(number)), ManyPicture(number));
    }
}

// With a journal, the disk may refuse the journal first or a picture: either way the job ends with
// status 1 naming the file, and the journal stays whole for the job to be resumed.
TEST_F(CliProcessTest, AFullDiskNeverDamagesTheJournal)
{
    const fs::path folder = Home() / "disk";
    const testing::SmallDisk disk(folder, "1m");
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system can be mounted here (" << std::strerror(errno) << ")";
    const auto result = RunCli({"--url", Url("/many.html"), "--folder", folder.string(),
                                "--connections", "8", "--journal"},
                               Options());
    EXPECT_EQ(result.Status, 1);
    // Whether a picture or the journal is refused first is not fixed, so only the folder and the
    // reason are compared, not the file name.
    EXPECT_TRUE(result.Stderr.starts_with("ERROR: Cannot write file \"" + folder.string() + "/"))
        << result.Stderr;
    EXPECT_TRUE(result.Stderr.ends_with("\". No space left on device\n")) << result.Stderr;
    // Read where there is room: the full disk could not even take the reader's lock file.
    const fs::path copy = Home() / "journal-copy";
    fs::create_directories(copy);
    // The prefix takes in the database and whatever side files lie next to it. SQLite may need
    // those to read the latest state, so they are copied together.
    for (const auto& name : NamesIn(folder))
        if (name.starts_with(".zelmora-journal"))
            fs::copy_file(folder / name, copy / name);
    const std::string journal = (copy / ".zelmora-journal.sqlite").string();
    // RunCli starts any program, here Python with a one-line script. SQLite's quick_check returns
    // "ok" as its first row when it finds no damage.
    const auto check = RunCli({"-c",
                               "import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("
                               "'pragma quick_check').fetchone()[0])",
                               journal},
                              [&] {
                                  CliProcess::Options python = Options();
                                  python.Program = "/usr/bin/python3";
                                  return python;
                              }());
    EXPECT_EQ(check.Stdout, "ok\n") << check.Stderr;
    for (const auto& name : NamesIn(folder)) {
        // The marks of pictures saved but not yet recorded stay for the job to be resumed.
        if (name.starts_with(".zelmora-journal") || name.starts_with(".zelmora-saved-"))
            continue;
        ASSERT_TRUE(name.starts_with("p")) << name;
        // Takes the two digits after the "p", so "p07.png" gives 7, and the picture expected for
        // that number is built again for comparison.
        const int number = std::stoi(name.substr(1, 2));
        EXPECT_EQ(ReadFileBytes(folder / name), ManyPicture(number)) << name;
    }
}

// Minimum dimensions judge a photo as it is shown, not as it is stored.
TEST_F(CliProcessTest, MinimumDimensionsKeepAPhotoTurnedUprightByItsExif)
{
    // Shown upright, the portrait is 480x640 and passes 400x600. Judged by its stored 640x480 it
    // would fail on the height, 480 against 600, just as the landscape photo does.
    const fs::path folder = Home() / "images";
    const auto result = RunCli({"--no-recursive", "--url", Url("/photos.html"), "--folder",
                                folder.string(), "--min-dimensions", "400x600"},
                               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"portrait.jpg"}));
    // Compared whole, without printing the photo's bytes.
    EXPECT_TRUE(ReadFileBytes(folder / "portrait.jpg") == PortraitPhoto);
}

TEST_F(CliProcessTest, NoRecursiveVisitsTheStartUrlsOnly)
{
    const fs::path folder = Home() / "images";
    // Without a scheme the start URL is taken as http.
    const std::string root = Url("/").substr(std::string("http://").size());
    const auto result =
        RunCli({"--no-recursive", "--url", root, "--folder", folder.string(), "--export-urls",
                InWork("urls.txt"), "--export-images", InWork("images.txt")},
               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    // The list shows the URL with the scheme that was added to it.
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({Url("/")}));
    EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png"), Url("/img/small.png")}));
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"big1.png"}));
    // The list alone would not show a page that was fetched and then left out, so the server's
    // record is checked too.
    EXPECT_FALSE(WasRequested("/page2.html"));
}

TEST_F(CliProcessTest, LimitOneStopsAtTheFirstImage)
{
    const fs::path folder = Home() / "images";
    const auto result =
        RunCli({"--url", Url("/"), "--limit", "1", "--folder", folder.string(), "--export-urls",
                InWork("urls.txt"), "--export-images", InWork("images.txt")},
               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    // The limit counts images found: small.png on the same page is no longer listed, and the link
    // to page 2 is not followed.
    EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png")}));
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({Url("/")}));
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"big1.png"}));
    EXPECT_FALSE(WasRequested("/page2.html"));
}

TEST_F(CliProcessTest, NoDownloadListsImagesWithoutFetchingThem)
{
    const fs::path folder = Home() / "images";
    const auto result = RunCli({"--url", Url("/"), "--no-download", "--folder", folder.string(),
                                "--export-images", InWork("images.txt")},
                               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    // The same images as in a job that downloads: pages are still crawled and only the pictures
    // are not fetched.
    EXPECT_EQ(ReadWork("images.txt"),
              Lines({Url("/img/big1.png"), Url("/img/small.png"), Url("/img/big2.png")}));
    // No image is saved, so no folder is made.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(NamesIn(Home()).empty());
    EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"images.txt"}));
    // An empty folder could also mean pictures fetched and thrown away; the server's record shows
    // that none was asked for.
    for (const std::string& path : RequestedPaths())
        EXPECT_FALSE(path.starts_with("/img/")) << path;
}

// As wget does: without --folder the images go to the current folder, and nothing is made on
// the desktop.
TEST_F(CliProcessTest, DefaultFolderIsTheCurrentFolder)
{
    // The desktop folder really exists, so a program that preferred it would find it and fail the
    // last check.
    fs::create_directories(Home() / "Desktop");
    const auto result = RunCli({"--no-recursive", "--url", Url("/")}, Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"big1.png"}));
    EXPECT_EQ(ReadWork("big1.png"), BigImage1);
    EXPECT_TRUE(NamesIn(Home() / "Desktop").empty());
}

// A second URL without a scheme is visited like the first instead of being dropped.
TEST_F(CliProcessTest, EveryStartUrlWithoutASchemeIsTakenAsHttp)
{
    const auto bare = [this](const std::string& path) {
        return Url(path).substr(std::string("http://").size());
    };
    const auto result = RunCli({"--no-recursive", "--no-download", "--url", bare("/"), "--url",
                                bare("/page2.html"), "--export-urls", "urls.txt"},
                               Options());
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({Url("/"), Url("/page2.html")}));
}

// The folder of a list was there when the job started and is gone when the list is written.
TEST_F(CliProcessTest, ExportThatCannotBeWrittenFailsAfterTheOtherIsWritten)
{
    // An earlier list is already there, so the check at the end also shows that it is replaced and
    // not added to.
    std::ofstream(InWork("images.txt")) << "old list";
    fs::create_directories(Home() / "lists");
    const std::string unwritable = (Home() / "lists" / "urls.txt").string();
    // The second start URL is held by the server, which keeps the job running after its checks at
    // the start and before its lists are written.
    CliProcess cli({"--no-recursive", "--url", Url("/stalling.html"), "--url", Url("/stall"),
                    "--no-download", "--export-urls", unwritable, "--export-images", "images.txt"},
                   Options());
    ASSERT_TRUE(WaitUntil([&] { return WasRequested("/stall"); }));
    // The order matters: the request proves that the checks are over, the folder goes while the
    // job waits, and only then may the job finish and write its lists.
    fs::remove(Home() / "lists");
    ReleaseHeldAnswers();

    EXPECT_EQ(cli.Wait(), 1);
    EXPECT_EQ(cli.Stdout(), "");
    EXPECT_EQ(cli.Stderr(),
              "ERROR: Cannot create file \"" + unwritable + "\". No such file or directory\n");
    EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png")}));
    // The missing folder is not created again for the list, and --no-download made no image folder
    // either.
    EXPECT_TRUE(NamesIn(Home()).empty());
}

TEST_F(CliProcessTest, InterruptEndsTheJobAtItsNextCheckAndStillExports)
{
    // The program installs its own handling; the default action would end it with 130 instead of
    // the 0 expected by the helper.
    ExpectStopAtNextCheck(SIGINT);
}

TEST_F(CliProcessTest, TerminateEndsTheJobAtItsNextCheckAndStillExports)
{
    ExpectStopAtNextCheck(SIGTERM);
}

TEST_F(CliProcessTest, SecondInterruptQuitsAtOnce)
{
    CliProcess cli({"--url", Url("/stalling.html"), "--folder", (Home() / "images").string(),
                    "--export-urls", InWork("urls.txt")},
                   Options());
    ASSERT_TRUE(WaitUntil([&] { return WasRequested("/stall"); }));
    cli.Signal(SIGINT);
    // Two pending signals of the same kind merge into one, so the second may be sent only after
    // the first was taken in.
    ASSERT_TRUE(WaitUntil([&] { return !cli.HasPendingSignal(SIGINT); }));
    cli.Signal(SIGINT);

    // The page is still held back: only the second signal can end the process.
    EXPECT_EQ(cli.Wait(), 130);
    EXPECT_EQ(cli.Stderr(), "");
    // Unlike the first signal, the second leaves no time for the export: urls.txt was never
    // written.
    EXPECT_TRUE(NamesIn(Work()).empty());
}

// The partial picture of a download cut short by the quit must not stay under its name.
TEST_F(CliProcessTest, SecondInterruptRemovesTheImageBeingWritten)
{
    const fs::path folder = Home() / "images";
    CliProcess cli({"--url", Url("/held.html"), "--min-size", "0", "--folder", folder.string()},
                   Options());
    // Without --connections the picture is written directly under its final name, so its growth
    // can be watched there.
    const fs::path partial = folder / "held.png";
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ignored;
        // While the file does not exist yet, file_size returns its error value, which matches no
        // picture, and the wait goes on.
        return fs::file_size(partial, ignored) == BigImage1.size();
    }));
    cli.Signal(SIGINT);
    ASSERT_TRUE(WaitUntil([&] { return !cli.HasPendingSignal(SIGINT); }));
    cli.Signal(SIGINT);

    EXPECT_EQ(cli.Wait(), 130);
    EXPECT_EQ(cli.Stderr(), "");
    // The folder itself stays; only the half picture has to be gone.
    EXPECT_TRUE(NamesIn(folder).empty());
}

// A terminal paused with Ctrl-S holds every write to it; the second signal still quits at once
// and still takes the picture being written away. SIGHUP stops as SIGTERM does.
TEST_F(CliProcessTest, SecondSignalQuitsWhileTheTerminalIsPaused)
{
    struct Case
    {
        int First;
        int Second;
        std::string Connections;
    };
    // Covers equal and mixed pairs, each of the two ways of writing a picture, and SIGHUP as the
    // first signal. The expected status follows the second signal, not the first.
    const std::vector<Case> cases = {{SIGINT, SIGINT, "1"},
                                     {SIGINT, SIGTERM, "8"},
                                     {SIGHUP, SIGHUP, "1"},
                                     {SIGHUP, SIGINT, "8"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(strsignal(test.First)) + ", then " + strsignal(test.Second) +
                     ", " + test.Connections + " connections");
        // The position in the table names the folder, "images0" to "images3", so no case sees the
        // files of another.
        const fs::path folder = Home() / ("images" + std::to_string(&test - cases.data()));
        auto options = Options();
        options.Errors = CliProcess::ErrorOutput::Terminal;
        CliProcess cli({"--url", Url("/held.html"), "--min-size", "0", "--connections",
                        test.Connections, "--folder", folder.string()},
                       options);
        ASSERT_TRUE(WaitUntil([&] { return WritesTheHeldPicture(cli, folder); }));
        // Paused before the first signal, so a write the program makes to the terminal while
        // stopping would block it.
        cli.PauseTerminal();
        cli.Signal(test.First);
        ASSERT_TRUE(WaitUntil([&] { return !cli.HasPendingSignal(test.First); }));
        cli.Signal(test.Second);

        // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP. The wait of 30 seconds is shorter than
        // the 60 seconds the server holds the picture, so a late end of the download cannot pass
        // for a quick quit.
        EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 128 + test.Second);
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{});
    }
}

// With several connections the picture arrives in a temporary file; a stop cancels the download
// and takes that file away too.
TEST_F(CliProcessTest, InterruptWithSeveralConnectionsLeavesNoPartialFile)
{
    const fs::path folder = Home() / "images";
    CliProcess cli({"--url", Url("/held.html"), "--min-size", "0", "--connections", "4", "--folder",
                    folder.string()},
                   Options());
    ASSERT_TRUE(WaitUntil([&] { return WritesTheHeldPicture(cli, folder); }));
    // Where unnamed files are in use the folder is empty and the loop checks nothing; otherwise
    // the one file must carry the hidden prefix and not yet the picture's name.
    for (const std::string& name : NamesIn(folder))
        EXPECT_TRUE(name.starts_with(".zelmora-")) << name;
    cli.Signal(SIGINT);

    // The held picture is never released here, so an end with 0 shows that the stop itself
    // cancelled the download.
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_EQ(cli.Stderr(), "");
    EXPECT_TRUE(NamesIn(folder).empty());
}

// A process killed outright cannot clean up: where the file system has unnamed files there is
// nothing to clean; elsewhere the next job in the folder removes the hidden file left behind.
TEST_F(CliProcessTest, NoTemporaryFileOutlivesAKilledJob)
{
    const fs::path folder = Home() / "images";
    {
        CliProcess killed({"--url", Url("/held.html"), "--min-size", "0", "--connections", "4",
                           "--folder", folder.string()},
                          Options());
        ASSERT_TRUE(WaitUntil([&] { return WritesTheHeldPicture(killed, folder); }));
        // Asked while the process still runs, because its open files can no longer be looked up
        // after the kill.
        const bool unnamed = !testing::UnnamedFilesIn(folder, killed.Pid()).empty();
        killed.Signal(SIGKILL);
        // 137: SIGKILL is 9 and cannot be handled, so the program gets no chance to tidy up.
        EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
        if (unnamed) {
            // A file without a name disappears with the last process that has it open. In the
            // other case the hidden file is still there and is left for the next job.
            EXPECT_EQ(NamesIn(folder), std::set<std::string>{});
        }
    }
    ReleaseHeldAnswers();

    const auto next = RunCli(
        {"--no-recursive", "--url", Url("/after.html"), "--folder", folder.string()}, Options());
    EXPECT_EQ(next.Status, 0);
    // Only the new picture is left, so a hidden file from the killed job has been removed by this
    // one.
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"big2.png"});
}

// Nothing could be fetched: the status says so and the first failure is named, the lists are
// still written. A job that found what it was after on an error page, or was stopped, is no
// such case.
TEST_F(CliProcessTest, JobWithoutAnyPageFetchedEndsWithStatusThree)
{
    std::string refused;
    {
        // As above, a server that has come and gone gives an address where connections are
        // refused.
        testing::LocalHttpServer gone;
        gone.Start();
        refused = gone.Url("/");
    }
    const auto unreachable = RunCli(
        {"--url", refused, "--folder", (Home() / "images").string(), "--export-urls", "urls.txt"},
        Options());
    EXPECT_EQ(unreachable.Status, 3);
    EXPECT_EQ(unreachable.Stdout, "");
    EXPECT_EQ(unreachable.Stderr, "ERROR: no page could be fetched; first failure: " + refused +
                                      ": Couldn't connect to server\n");
    // A page counts as visited even when its fetch failed, so the list still names it.
    EXPECT_EQ(ReadWork("urls.txt"), Bom + Lines({refused}));

    const auto errorStatuses =
        RunCli({"--no-recursive", "--no-download", "--url", Url("/missing.html"), "--url",
                Url("/broken.html"), "--export-images", "images.txt"},
               Options());
    // A 404 and a 500 both count as not fetched, and the message names the first of them in the
    // order given.
    EXPECT_EQ(errorStatuses.Status, 3);
    EXPECT_EQ(errorStatuses.Stderr, "ERROR: no page could be fetched; first failure: " +
                                        Url("/missing.html") + ": HTTP 404\n");
    // An error page is still read for images, as the window reads it.
    EXPECT_EQ(ReadWork("images.txt"), Lines({Url("/img/big1.png")}));

    const auto someFetched = RunCli({"--no-recursive", "--no-download", "--url",
                                     Url("/missing.html"), "--url", Url("/after.html")},
                                    Options());
    // One page fetched is enough for status 0, and the failed one is then not reported.
    EXPECT_EQ(someFetched.Status, 0);
    EXPECT_EQ(someFetched.Stderr, "");

    const auto limitReached =
        RunCli({"--no-download", "--limit", "1", "--url", Url("/missing.html")}, Options());
    // The picture on the error page fulfils the limit of one, so the job got what it asked for
    // although no page was fetched.
    EXPECT_EQ(limitReached.Status, 0);
    EXPECT_EQ(limitReached.Stderr, "");
}

TEST_F(CliProcessTest, StoppedJobEndsWithStatusZeroEvenWhenNoPageWasFetched)
{
    CliProcess cli({"--no-download", "--url", Url("/stall-missing")}, Options());
    ASSERT_TRUE(WaitUntil([&] { return WasRequested("/stall-missing"); }));
    cli.Signal(SIGINT);
    ASSERT_TRUE(WaitUntil([&] { return !cli.HasPendingSignal(SIGINT); }));
    // The 404 arrives only after the stop was taken in. Without the stop the same answer would end
    // the job with status 3.
    ReleaseHeldAnswers();

    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_EQ(cli.Stderr(), "");
}

TEST_F(CliProcessTest, ProgressLineOnATerminal)
{
    auto options = Options();
    options.Errors = CliProcess::ErrorOutput::Terminal;
    // Wide enough for the loading and summary lines to appear uncut, so they can be searched for
    // as whole texts.
    options.TerminalColumns = 250;
    const std::vector<std::string> arguments = {"--url", Url("/"), "--folder",
                                                (Home() / "images").string()};
    const auto wide = RunCli(arguments, options);
    EXPECT_EQ(wide.Status, 0);
    EXPECT_EQ(wide.Stdout, "");
    // Carriage return and the erase sequence redraw the one line in place; the counts in between
    // show that it is updated during the job and not just at its end.
    for (const std::string& shown : std::vector<std::string>{
             "\r", "\x1B[K", "Loading " + Url("/") + "... (1)",
             "Loading " + Url("/page2.html") + "... (2)", "Total URLs: 1", "Total Images: 2"})
        EXPECT_NE(wide.Stderr.find(shown), std::string::npos) << shown << " in " << wide.Stderr;
    // The small image was listed and deleted again: two files stay.
    EXPECT_TRUE(wide.Stderr.ends_with("\r\x1B[KDone. Total URLs: 3   Total Images: 3   Saved: 2\n"))
        << wide.Stderr;

    // The limit is one less than the width, 29 of 30 columns, because a line that fills the last
    // column could wrap and would then not be erased as a whole.
    options.TerminalColumns = 30;
    const auto narrow = RunCli(arguments, options);
    EXPECT_EQ(narrow.Status, 0);
    std::size_t drawn = 0;
    // Each drawing starts with a carriage return, and its text runs up to the next escape sequence
    // or line end. For "\rLoading\x1B[K" with the return at 0, end is 8 and the length 7.
    for (std::size_t start = narrow.Stderr.find('\r'); start != std::string::npos;
         start = narrow.Stderr.find('\r', start + 1)) {
        const std::size_t end = narrow.Stderr.find_first_of("\x1B\n", start + 1);
        // A carriage return directly followed by the erase sequence draws no text, so there is
        // nothing to measure.
        if (end == start + 1)
            continue;
        EXPECT_LE(end - start - 1, 29u) << narrow.Stderr.substr(start + 1, end - start - 1);
        ++drawn;
    }
    // Without this, output that contained no drawn line would pass the loop unchecked.
    EXPECT_GT(drawn, 0u);

    // Still on the terminal, so the silence comes from --quiet and not from standard error being a
    // file.
    const auto quiet =
        RunCli({"--quiet", "--url", Url("/"), "--folder", (Home() / "images").string()}, options);
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Stderr, "");
}

} // namespace
} // namespace zelmora
