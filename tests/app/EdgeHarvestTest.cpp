// The browser path against pages served on 127.0.0.1, rendered by the real embedded browser
// offscreen; the worker's side runs on a thread of its own, as in a job.
#include "EdgeHarvest.h"

#include "BrowserModule.h"
#include "CrawlState.h"
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "TAppForm.h"
#include "TemporaryFolder.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::TemporaryFolder;
using testing::WaitFor;

// A GIF of a few dozen bytes.
constexpr char SmallGif[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

class EdgeHarvestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.Routes().Get(R"(/img/(.*))",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(std::string(2048, 'x'), "image/png");
                            });
        server.Routes().Get(
            R"(/page/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
                response.set_content(pages.at(request.matches[1].str()), "text/html");
            });
        server.Start();
    }

    std::unique_ptr<EdgeHarvest> MakeHarvest(EdgeHarvest::Timing timing, CrawlJob job = {})
    {
        job.DownloadFolder = (folder.Path() / "images").string();
        job.MinimumFileSize = 1024;
        auto harvest = std::make_unique<EdgeHarvest>(
            module, QString::fromStdString((folder.Path() / "profile").string()), state,
            EdgeHarvest::WindowHooks{[this](const QString& entry) { listed.push_back(entry); },
                                     [this](const QString& message) { errors.push_back(message); },
                                     [this](const std::string&, const std::string& file) {
                                         told.insert(
                                             std::filesystem::path(file).filename().string());
                                     }},
            &parent, timing);
        harvest->SetJob(job);
        return harvest;
    }

    // Runs the worker's side for a page and serves the window until it returns.
    void Harvest(EdgeHarvest& harvest, const std::string& page,
                 const std::function<void()>& whileWaiting = {})
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            harvest.DownloadImagesWithEdge(server.Url("/page/" + page));
            done = true;
        });
        const bool finished = WaitFor(
            [&] {
                if (whileWaiting)
                    whileWaiting();
                return done.load();
            },
            std::chrono::seconds(90));
        worker.join();
        ASSERT_TRUE(finished);
    }

    std::set<std::string> SavedFiles() const
    {
        std::set<std::string> names;
        const auto images = folder.Path() / "images";
        if (std::filesystem::exists(images)) {
            for (const auto& entry : std::filesystem::directory_iterator(images))
                names.insert(entry.path().filename().string());
        }
        return names;
    }

    static EdgeHarvest::Timing Quick() { return {50, 400, 200}; }

    // The images the harvest downloaded; the browser fetches them too while it renders, but
    // under its own agent.
    std::vector<std::string> ImageRequests() const
    {
        const CrawlJob job;
        std::vector<std::string> images;
        for (const testing::SeenRequest& request : server.Requests()) {
            const auto agent = request.Headers.find("User-Agent");
            if (request.Target.starts_with("/img/") && agent != request.Headers.end() &&
                agent->second == job.UserAgent)
                images.push_back(request.Target);
        }
        return images;
    }

    LocalHttpServer server;
    std::map<std::string, std::string> pages;
    TemporaryFolder folder;
    BrowserModule module{QStringLiteral(ZELMORA_BROWSER_MODULE)};
    CrawlState state;
    QWidget parent;
    std::vector<QString> listed;
    std::vector<QString> errors;
    // Names of the files the harvest told of as saved.
    std::set<std::string> told;
};

TEST_F(EdgeHarvestTest, ListsDownloadsAndDecodesWhatTheRenderedPageShows)
{
    pages["gallery"] = "<img src='/img/a.png'><img src='" + std::string(SmallGif) +
                       "'><script>window.addEventListener('load', () => setTimeout(() => {"
                       " const late = document.createElement('img'); late.src = '/img/late.png';"
                       " document.body.appendChild(late); }, 100));</script>";
    // The lazy-load delay leaves the page's own scripts time to add their images.
    const auto harvest = MakeHarvest({50, 400, 1000});
    Harvest(*harvest, "gallery");

    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].toStdString(), server.Url("/img/a.png"));
    EXPECT_EQ(listed[1].toStdString(), SmallGif);
    EXPECT_EQ(listed[2].toStdString(), server.Url("/img/late.png"));
    EXPECT_EQ(state.ImageCount(), 3u);
    // The GIF was written as img_1.gif and deleted again as too small.
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"a.png", "late.png"}));
    EXPECT_EQ(told, SavedFiles()) << "the deleted GIF is not told of";
    EXPECT_TRUE(errors.empty());
}

// The job's checks apply to downloaded and inline pictures alike: the served bytes and one of the
// inline pictures are no image at all.
TEST_F(EdgeHarvestTest, TheChecksDeleteWhatIsNoImage)
{
    const QByteArray gif =
        QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13) + QByteArray(1100, '\0');
    const std::string realGif = "data:image/gif;base64," + gif.toBase64().toStdString();
    const std::string fakeGif = "data:image/gif;base64," + std::string(2000, 'A');
    pages["checked"] =
        "<img src='/img/a.png'><img src='" + realGif + "'><img src='" + fakeGif + "'>";
    CrawlJob job;
    job.OnlyRealImages = true;
    const auto harvest = MakeHarvest(Quick(), job);
    Harvest(*harvest, "checked");

    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"img_1.gif"}));
    EXPECT_EQ(told, SavedFiles());
    EXPECT_TRUE(errors.empty());
}

TEST_F(EdgeHarvestTest, InlinePicturesNeverOverwriteEachOther)
{
    const std::string bigGif = "data:image/gif;base64," + std::string(2000, 'A');
    pages["inline"] = "<img src='" + bigGif + "'>";
    const auto harvest = MakeHarvest(Quick());
    Harvest(*harvest, "inline");
    Harvest(*harvest, "inline");
    EXPECT_EQ(SavedFiles(), (std::set<std::string>{"img_0.gif", "img_0 (2).gif"}));
    EXPECT_EQ(told, SavedFiles());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].size(), 200) << "a long source is listed cut";
}

TEST_F(EdgeHarvestTest, TheSameAddressTwiceIsListedAndSavedTwice)
{
    const std::string longName = "/img/" + std::string(250, 'n') + ".png";
    pages["twice"] = "<img src='/img/x.png'><img src='/img/x.png'><img src='" + longName + "'>";
    const auto harvest = MakeHarvest(Quick());
    Harvest(*harvest, "twice");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], listed[1]);
    EXPECT_EQ(listed[2].toStdString(), server.Url(longName).substr(0, 200));
    EXPECT_EQ(SavedFiles().count("x.png"), 1u);
    EXPECT_EQ(SavedFiles().count("x (2).png"), 1u);
    const std::vector<std::string> requests = ImageRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), longName), 1)
        << "the full address is downloaded";
}

TEST_F(EdgeHarvestTest, TheImageLimitEndsTheHarvest)
{
    std::string page;
    for (int i = 0; i < 10; ++i)
        page += "<img src='/img/" + std::to_string(i) + ".png'>";
    pages["ten"] = page;
    CrawlJob job;
    job.ImageLimit = 3;
    const auto harvest = MakeHarvest(Quick(), job);
    Harvest(*harvest, "ten");
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(state.StopRequested);
    EXPECT_EQ(ImageRequests().size(), 3u);
}

TEST_F(EdgeHarvestTest, StopDuringTheLazyLoadDelayHarvestsNothing)
{
    pages["one"] = "<img src='/img/a.png'>";
    const auto harvest = MakeHarvest({50, 400, 1500});
    const auto* lazyLoad = harvest->findChild<QTimer*>(QStringLiteral("TimerLazyLoad"));
    ASSERT_NE(lazyLoad, nullptr);
    Harvest(*harvest, "one", [&] {
        if (lazyLoad->isActive())
            state.StopRequested = true;
    });
    EXPECT_TRUE(state.StopRequested);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(ImageRequests().empty());
}

TEST_F(EdgeHarvestTest, AResultThatIsNoArrayLeavesTheWorkerWaitingToItsLimit)
{
    // The page breaks the script, whose result is then empty.
    pages["broken"] = "<img src='/img/a.png'><script>Array.from = null;</script>";
    const auto harvest = MakeHarvest({50, 40, 100});
    const auto started = std::chrono::steady_clock::now();
    Harvest(*harvest, "broken");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40 * 50));
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(ImageRequests().empty());
}

TEST(EdgeBrowserModuleTest, TheWindowKeepsBrowserEngineCheckedWhenTheModuleLoads)
{
    testing::WindowPlaces places;
    testing::FakeDialogs dialogs;
    TAppFormPlaces withModule = places.Places();
    withModule.BrowserModulePath = QStringLiteral(ZELMORA_BROWSER_MODULE);
    TAppForm form(withModule, dialogs);
    form.Ui().CheckBoxBrowser->setChecked(true);
    EXPECT_TRUE(form.Ui().CheckBoxBrowser->isChecked());
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_FALSE(BrowserModule(QStringLiteral(ZELMORA_BROWSER_MODULE)).Version().isEmpty());
}

// Quitting tears the window down in order; a browser made by a job must not outlive the window's
// controls, which hold it.
TEST_F(EdgeHarvestTest, AWindowThatRenderedAPageIsTornDownInOrder)
{
    pages["one"] = "<img src='/img/a.png'>";
    testing::WindowPlaces places;
    testing::FakeDialogs dialogs;
    TAppFormPlaces withModule = places.Places();
    withModule.BrowserModulePath = QStringLiteral(ZELMORA_BROWSER_MODULE);
    withModule.BrowserDataFolder = QString::fromStdString((folder.Path() / "profile").string());
    withModule.BrowserTiming = Quick();
    auto form = std::make_unique<TAppForm>(withModule, dialogs);
    EdgeHarvest* harvest = nullptr;
    for (QObject* child : form->children()) {
        if (auto* found = dynamic_cast<EdgeHarvest*>(child))
            harvest = found;
    }
    ASSERT_NE(harvest, nullptr);
    CrawlJob job;
    job.DownloadFolder = (folder.Path() / "images").string();
    harvest->SetJob(job);
    Harvest(*harvest, "one");
    EXPECT_EQ(form->Ui().ListBox2->count(), 1);
    form.reset();
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
