// A rendered crawl of 20 local pages, each with 10 pictures made by script (half on load, half
// when its end scrolls into view), linked one to the next, with the program's own timing. Prints
// the time per page beyond the lazy-load delay and the memory of the browser's processes after
// each page, to show it does not grow from page to page.
#include "BrowserModule.h"
#include "CrawlEvents.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "EdgeHarvest.h"
#include "LocalHttpServer.h"
#include "TCollector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Pages = 20;
constexpr int PicturesPerPage = 10;

std::string ScriptedPage(int page)
{
    std::string html = "<!DOCTYPE html><title>Page " + std::to_string(page) + "</title>";
    if (page + 1 < Pages)
        html += "<a href='/page/" + std::to_string(page + 1) + "'>next</a>";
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

// Proportional set size, in KiB, of every process descended from this one: the browser's.
long BrowserProcessesKiB()
{
    std::map<int, std::vector<int>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    long total = 0;
    std::vector<int> pending = children[static_cast<int>(::getpid())];
    while (!pending.empty()) {
        const int pid = pending.back();
        pending.pop_back();
        for (const int child : children[pid])
            pending.push_back(child);
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string key; rollup >> key;) {
            long kib = 0;
            if (key == "Pss:" && rollup >> kib) {
                total += kib;
                break;
            }
        }
    }
    return total;
}

class PageClock : public zelmora::CrawlEvents
{
public:
    void PageStarted(const std::string&, std::int64_t) override
    {
        const std::lock_guard lock(m_mutex);
        m_memoryKiB.push_back(BrowserProcessesKiB());
    }
    void PageFailed(const std::string& url, const std::string& reason) override
    {
        std::fprintf(stderr, "%s failed: %s\n", url.c_str(), reason.c_str());
    }
    void UrlsAdded(std::int64_t) override {}
    void ImageAdded(const std::string&, std::int64_t) override {}
    void JobFinished() override
    {
        const std::lock_guard lock(m_mutex);
        m_memoryKiB.push_back(BrowserProcessesKiB());
    }
    void PlayDefaultAlert() override {}

    std::vector<long> MemoryKiB() const
    {
        const std::lock_guard lock(m_mutex);
        return m_memoryKiB;
    }

private:
    mutable std::mutex m_mutex;
    // Before each page, and once the job has ended.
    std::vector<long> m_memoryKiB;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const zelmora::CurlGlobal curl;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    zelmora::testing::LocalHttpServer server;
    server.Routes().Get(
        R"(/page/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(ScriptedPage(std::stoi(request.matches[1].str())), "text/html");
        });
    server.Routes().Get(
        R"(/pic/(.*))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.matches[1].str() + std::string(20000, 'x'), "image/png");
        });
    server.Start();

    QTemporaryDir folder;
    zelmora::BrowserModule module(QStringLiteral(ZELMORA_BROWSER_MODULE));
    zelmora::CrawlState state;
    QWidget parent;
    const zelmora::EdgeHarvest::Timing timing;
    std::atomic<int> saved{0};
    zelmora::EdgeHarvest harvest(
        module, folder.path() + "/profile", state,
        {[](const QString&) {},
         [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); },
         [&saved](const std::string&, const std::string&) { ++saved; }},
        &parent, timing);
    zelmora::CrawlJob job;
    job.Mode = zelmora::JobMode::ByUrl;
    job.UseBrowser = true;
    job.Recursive = true;
    job.StartUrls = {server.Url("/page/0")};
    job.DownloadFolder = (folder.path() + "/images").toStdString();
    harvest.SetJob(job);

    PageClock clock;
    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        zelmora::TCollector(job, state, clock, &harvest).CollectNow();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;

    const auto memory = clock.MemoryKiB();
    std::printf("rendered crawl: %zu pages, %d pictures saved (%d expected) in %.2f s\n",
                state.UrlCount(), saved.load(), Pages * PicturesPerPage, seconds);
    std::printf("per page: %.2f s, of which %.2f s beyond the lazy-load delay of %.1f s\n",
                seconds / Pages, seconds / Pages - timing.LazyLoadMs / 1000.0,
                timing.LazyLoadMs / 1000.0);
    std::printf("browser processes (PSS, MB) before each page and at the end:");
    for (const long kib : memory)
        std::printf(" %.0f", static_cast<double>(kib) / 1024.0);
    std::printf("\n");
    return 0;
}
