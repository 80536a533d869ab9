// Rendered crawls of local sites with the program's own timing, in the window's harvest and in
// zelmora-cli: 20 pages whose 10 pictures each come by script (half on load, half when the page's
// end scrolls into view), and 20 plain documentation pages that are quiet once loaded. Prints the
// time per page and the memory of the whole process tree (the program's own process, which holds
// the browser, and the browser's helpers) page by page, to show it does not grow.
#include "BrowserModule.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "EdgeHarvest.h"
#include "LocalHttpServer.h"
#include "ProcessTree.h"
#include "TCollector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Builds two chains of linked pages on request and crawls each twice, first in this process and
// then with zelmora-cli as a child. In the first kind of run a TCollector on a worker thread
// reports to a PageClock, whose marks become the times and memory figures per page, while the main
// thread serves Qt events and prints after the join. A child can only be watched from outside, so
// the second kind gives an average over the run and one memory peak.
extern char** environ;

namespace {

constexpr int Pages = 20;
// Only printed as the expected figure: the script in ScriptedPage has its own 5 and 10, so a
// change here must be made there too.
constexpr int PicturesPerPage = 10;

std::string ScriptedPage(int page)
{
    std::string html = "<!DOCTYPE html><title>Page " + std::to_string(page) + "</title>";
    // Page 0 links to page 1 and so on; page 19 has no link, which ends a recursive crawl after 20
    // pages.
    if (page + 1 < Pages)
        html += "<a href='/scripted/" + std::to_string(page + 1) + "'>next</a>";
    // The tall empty block keeps the end mark out of view until something scrolls down, and only
    // then are pictures 5 to 9 added, once, since the observer disconnects. The script joins each
    // address from parts, so the page's source holds no complete one such as /pic/3-7.png.
    html += "<div style='height:4000px'></div><div id='end'>end</div><script>"
            "function add(n) { const img = document.createElement('img');"
            " img.src = '/pic/" +
            std::to_string(page) +
            "-' + n + '.' + 'png'; document.body.appendChild(img); }"
            "window.addEventListener('load', () => { for (let n = 0; n < 5; ++n) add(n); });"
            "new IntersectionObserver((entries, observer) => {"
            " if (entries.some(entry => entry.isIntersecting)) {"
            " for (let n = 5; n < 10; ++n) add(n); observer.disconnect(); } })"
            ".observe(document.getElementById('end'));</script>";
    return html;
}

std::string Words(int count)
{
    std::string text;
    // Word 0 and every seventh after it is "picture": for 100 words these are 0, 7 and so on to
    // 98, 15 in all.
    for (int word = 0; word < count; ++word)
        text += word % 7 == 0 ? "picture " : "words ";
    return text;
}

// A page of a manual: headings, text, a few figures and links, no script.
std::string PlainPage(int page)
{
    std::string html = "<!DOCTYPE html><title>Chapter " + std::to_string(page) +
                       "</title><h1>Chapter " + std::to_string(page) + "</h1>";
    for (int section = 0; section < 8; ++section) {
        html += "<h2>Section " + std::to_string(section) + "</h2>";
        for (int paragraph = 0; paragraph < 4; ++paragraph)
            html += "<p>" + Words(100) + "</p>";
        // Sections 0, 2, 4 and 6 get a figure, four a page. Page and section in the name, as in
        // plain-3-2.png, keep the addresses distinct over the whole site.
        if (section % 2 == 0)
            html += "<img src='/pic/plain-" + std::to_string(page) + "-" + std::to_string(section) +
                    ".png' width='400' height='300'>";
    }
    if (page + 1 < Pages)
        html += "<a href='/plain/" + std::to_string(page + 1) + "'>next chapter</a>";
    return html;
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double Megabytes(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// Takes a time and a memory reading at each page start and at the job's end. The crawl adds them
// while it runs and the main thread reads them, so both lists sit behind one mutex.
class PageClock : public zelmora::CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override { Mark(); }
    // Adds no mark, so the time a failed page costs stays in the interval open at that moment.
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        std::fprintf(stderr, "%s failed: %s\n", url.c_str(), reason.c_str());
    }
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    // Closes the last page's interval; without this mark that page would have no time.
    void JobFinished() override { Mark(); }
    void PlayDefaultAlert() override {}

    std::atomic<int> Saved{0};

    // The time each page took, from its start to the next one's (or the job's end).
    std::vector<double> PageSeconds() const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<double> seconds;
        // Marks at 0, 2.5 and 4 s give 2.5 and 1.5. With fewer than two marks the list is empty.
        for (std::size_t i = 1; i < m_marks.size(); ++i)
            seconds.push_back(Seconds(m_marks[i] - m_marks[i - 1]));
        return seconds;
    }
    std::vector<long> MemoryKiB() const
    {
        const std::lock_guard lock(m_mutex);
        return m_memoryKiB;
    }

private:
    void Mark()
    {
        // Weighed before the clock is read, so the weighing itself counts in the interval now
        // ending, not in the next page's. It also stays outside the lock, which then covers just
        // the two appends that keep both lists in step.
        const long kib = zelmora::testing::TreeProportionalSetKiB(static_cast<int>(::getpid()));
        const std::lock_guard lock(m_mutex);
        m_marks.push_back(std::chrono::steady_clock::now());
        m_memoryKiB.push_back(kib);
    }

    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_marks;
    std::vector<long> m_memoryKiB;
};

void PrintPages(const char* what, const std::vector<double>& seconds)
{
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    // The intervals adjoin, so the sum runs from the first page's start to the last mark; browser
    // start-up before the first mark is not in it.
    double total = 0;
    for (const double s : seconds)
        total += s;
    // With an even count the median is the upper of the two middle values: for 20 pages
    // sorted[10], the eleventh. An empty list prints zeros instead of being indexed.
    std::printf("%s: %zu pages in %.2f s; per page median %.2f s, slowest %.2f s\n", what,
                seconds.size(), total, sorted.empty() ? 0.0 : sorted[sorted.size() / 2],
                sorted.empty() ? 0.0 : sorted.back());
}

void PrintMemory(const std::vector<long>& kib)
{
    std::printf("  process tree (PSS, MB) before each page and at the end:");
    for (const long value : kib)
        std::printf(" %.0f", Megabytes(value));
    std::printf("\n");
}

// A URL job in the window's harvest, as the window runs it.
void CrawlInTheWindow(const char* what, const std::string& start, const QString& folder)
{
    zelmora::BrowserModule module(QStringLiteral(ZELMORA_BROWSER_MODULE));
    zelmora::CrawlState state;
    QWidget parent;
    PageClock clock;
    // Declared after the module, state, parent and clock it is handed, so it is destroyed before
    // them.
    zelmora::EdgeHarvest harvest(
        module, folder + "/profile", state,
        {[](const QString&) {},
         [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); },
         [&clock](const std::string&, const std::string&) { ++clock.Saved; }},
        &parent, zelmora::EdgeHarvest::Timing{});
    zelmora::CrawlJob job;
    job.Mode = zelmora::JobMode::ByUrl;
    job.UseBrowser = true;
    // The other 19 pages are reached only through the links, so without this the crawl would end
    // at the start page.
    job.Recursive = true;
    job.StartUrls = {start};
    job.DownloadFolder = (folder + "/images").toStdString();
    harvest.SetJob(job);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        zelmora::TCollector(job, state, clock, &harvest).CollectNow();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // Read after the join, when the worker can add no more marks or saved pictures.
    PrintPages(what, clock.PageSeconds());
    std::printf("  %d pictures saved\n", clock.Saved.load());
    PrintMemory(clock.MemoryKiB());
}

// zelmora-cli --browser over the site, its process tree weighed every 100 ms.
void CrawlOnTheCommandLine(const char* what, const std::string& start, const QString& folder)
{
    const std::string images = (folder + "/cli-images").toStdString();
    std::vector<std::string> arguments = {ZELMORA_CLI_PROGRAM, "--browser", "--url", start,
                                          "--folder",          images};
    // posix_spawn takes mutable pointers ended by a null. These point into the strings of
    // arguments, which must stay unchanged until the child has been started.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    // The child inherits this environment, including the QT_QPA_PLATFORM that main may have set.
    if (::posix_spawn(&child, ZELMORA_CLI_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", ZELMORA_CLI_PROGRAM);
        return;
    }
    long peak = 0;
    int status = 0;
    // With WNOHANG the call gives 0 while the child runs and its id once it has ended, which also
    // reaps it. A peak between two readings can be missed, and the end is seen up to about 100 ms
    // late, some 5 ms a page over 20 pages.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        peak = std::max(peak, zelmora::testing::TreeProportionalSetKiB(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - started);
    // The average divides by the site's page count, not by a count from the child: 50 s prints as
    // 2.50 s a page.
    std::printf("%s: %d pages in %.2f s (%.2f s a page, browser start included), status %d;"
                " process tree peak %.0f MB\n",
                what, Pages, seconds, seconds / Pages, WEXITSTATUS(status), Megabytes(peak));
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform when constructed; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const zelmora::CurlGlobal curl;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    zelmora::testing::LocalHttpServer server;
    server.Routes().Get(
        R"(/scripted/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(ScriptedPage(std::stoi(request.matches[1].str())), "text/html");
        });
    server.Routes().Get(
        R"(/plain/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(PlainPage(std::stoi(request.matches[1].str())), "text/html");
        });
    server.Routes().Get(
        R"(/pic/(.*))", [](const httplib::Request& request, httplib::Response& response) {
            // The name leads the filler bytes, so pictures with different names also differ in
            // content.
            response.set_content(request.matches[1].str() + std::string(20000, 'x'), "image/png");
        });
    server.Start();

    // Each run has a folder of its own, so no profile or saved picture carries over to the next.
    QTemporaryDir windowFolder;
    CrawlInTheWindow("window, scripted pages", server.Url("/scripted/0"), windowFolder.path());
    QTemporaryDir plainFolder;
    CrawlInTheWindow("window, plain pages (navigation to harvest)", server.Url("/plain/0"),
                     plainFolder.path());
    QTemporaryDir cliFolder;
    CrawlOnTheCommandLine("zelmora-cli, scripted pages", server.Url("/scripted/0"),
                          cliFolder.path());
    QTemporaryDir cliPlainFolder;
    CrawlOnTheCommandLine("zelmora-cli, plain pages", server.Url("/plain/0"),
                          cliPlainFolder.path());
    std::printf("(%d pictures a scripted page expected)\n", PicturesPerPage);
    return 0;
}
