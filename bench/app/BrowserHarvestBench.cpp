// From a browser job's navigation to its end, for a local page with 100 images, with the
// program's own timing (2 s lazy-load delay, 1 s polling).
#include "BrowserModule.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "EdgeHarvest.h"
#include "LocalHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <thread>

// Serves one page of 100 image tags from a local server and has a worker thread run the browser
// job over it, while the main thread keeps the Qt event loop turning. The worker sets an atomic
// flag once DownloadImagesWithEdge returns; the main thread then leaves its loop, joins the worker
// and prints the elapsed time with the number of images listed.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const zelmora::CurlGlobal curl;
    // Qt wants this attribute set before the application object exists, so it must stay above the
    // next line.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    zelmora::testing::LocalHttpServer server;
    std::string page;
    for (int i = 0; i < 100; ++i)
        page += "<img src='/img/" + std::to_string(i) + ".png'>";
    server.Routes().Get("/page", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    });
    server.Routes().Get(R"(/img/(.*))", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(20000, 'x'), "image/png");
    });
    server.Start();

    QTemporaryDir folder;
    zelmora::BrowserModule module(QStringLiteral(ZELMORA_BROWSER_MODULE));
    zelmora::CrawlState state;
    QWidget parent;
    std::size_t listed = 0;
    zelmora::EdgeHarvest harvest(module, folder.path() + "/profile", state,
                                 {[&listed](const QString&) { ++listed; }, [](const QString&) {},
                                  [](const std::string&, const std::string&) {}},
                                 &parent, {});
    zelmora::CrawlJob job;
    job.DownloadFolder = (folder.path() + "/images").toStdString();
    harvest.SetJob(job);

    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        harvest.DownloadImagesWithEdge(server.Url("/page"));
        done = true;
    });
    // Joining at once would stop this thread's event loop for the whole job, and with it the
    // widgets and whatever is queued to them.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    std::printf("browser job with 100 images: %.2f s from navigation to end; %zu listed\n",
                static_cast<double>(timer.elapsed()) / 1000.0, listed);
    return 0;
}
