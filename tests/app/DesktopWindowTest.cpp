// The window on a real X server, as a person sees and clicks it: the program starts an Xvfb of its
// own and, given --window-manager, a window manager, and drives the window with real pointer
// events. Only here does a window of the browser that lies over the main window show: offscreen,
// every window is drawn apart and clicks go to the widget named.
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "TAppForm.h"
#include "TemporaryFolder.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace zelmora {
namespace {

using testing::FakeDialogs;
using testing::LocalHttpServer;
using testing::TemporaryFolder;
using testing::WaitFor;
using testing::WindowPlaces;

// An X server of the test program's own, on a display number it picks itself.
class VirtualScreen
{
public:
    VirtualScreen()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        const std::string readyFd = std::to_string(ready[1]);
        m_pid = ::fork();
        if (m_pid == 0)
            RunServer(ready[1], readyFd.c_str());
        ::close(ready[1]);
        m_display = ReadDisplay(ready[0]);
        ::close(ready[0]);
        if (m_pid < 0 || m_display.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start");
        }
    }
    ~VirtualScreen() { Stop(); }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":N", for DISPLAY.
    const std::string& Display() const noexcept { return m_display; }

private:
    [[noreturn]] static void RunServer(int readyFd, const char* readyFdText)
    {
        // Gone with the test program, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::fcntl(readyFd, F_SETFD, 0);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", readyFdText, "-screen", "0", "1600x1000x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // The server writes its display number once it takes connections; nothing if it ended.
    static std::string ReadDisplay(int fd)
    {
        std::string number;
        pollfd wait{fd, POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 30000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
            number += c;
        return c == '\n' && !number.empty() ? ":" + number : std::string();
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// Runs one of the X tools on the test's display and gives what it printed.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QString Hex(quint64 window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// The windows a listing of xwininfo names, each on a line of its own that begins with its id.
std::vector<quint64> ListedWindows(const QString& listing)
{
    static const QRegularExpression idAtLineStart(QStringLiteral(R"(^\s+(0x[0-9a-f]+)\s)"),
                                                  QRegularExpression::MultilineOption);
    std::vector<quint64> windows;
    for (const QRegularExpressionMatch& match : idAtLineStart.globalMatch(listing))
        windows.push_back(match.captured(1).toULongLong(nullptr, 16));
    return windows;
}

struct TopLevelWindow
{
    quint64 Id = 0;
    QRect Geometry;
    bool Viewable = false;
};

std::optional<TopLevelWindow> DescribeWindow(quint64 id)
{
    const QString info = RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Hex(id)});
    const auto field = [&info](const char* name) -> std::optional<int> {
        const QRegularExpression pattern(QString::fromLatin1(name) +
                                         QStringLiteral(R"(:\s+(-?\d+))"));
        const QRegularExpressionMatch match = pattern.match(info);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto width = field("Width");
    const auto height = field("Height");
    // Gone since the root's children were listed.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return TopLevelWindow{id, QRect(*x, *y, *width, *height),
                          info.contains(QStringLiteral("Map State: IsViewable"))};
}

// The root's children that a person can see: mapped, and on the screen. A window manager keeps
// a 1x1 window of its own mapped off the screen.
std::vector<TopLevelWindow> VisibleTopLevelWindows()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<TopLevelWindow> visible;
    const QString children =
        RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (const quint64 id : ListedWindows(children)) {
        const std::optional<TopLevelWindow> window = DescribeWindow(id);
        if (window && window->Viewable && window->Geometry.intersects(screen))
            visible.push_back(*window);
    }
    return visible;
}

// The window itself, or the frame a window manager put around it.
bool Holds(const TopLevelWindow& topLevel, WId window)
{
    if (topLevel.Id == window)
        return true;
    const std::vector<quint64> inside =
        ListedWindows(RunTool(QStringLiteral("xwininfo"),
                              {QStringLiteral("-id"), Hex(topLevel.Id), QStringLiteral("-tree")}));
    return std::find(inside.begin(), inside.end(), window) != inside.end();
}

// Every window a person sees, described for a failure message.
QString Described(const std::vector<TopLevelWindow>& windows)
{
    QString text;
    for (const TopLevelWindow& window : windows) {
        const QRect& at = window.Geometry;
        text += QStringLiteral("%1 %2x%3+%4+%5; ")
                    .arg(Hex(window.Id))
                    .arg(at.width())
                    .arg(at.height())
                    .arg(at.x())
                    .arg(at.y());
    }
    return text;
}

QImage OnScreen(const QWidget& widget)
{
    const QPoint topLeft = widget.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, topLeft.x(), topLeft.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the window paints where the widget is: the widget over its parents, as on the screen.
QImage AsPainted(const QWidget& widget)
{
    QWidget* const window = widget.window();
    return window->grab(QRect(widget.mapTo(window, QPoint(0, 0)), widget.size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What a person sees where the widget is equals what the window paints there: nothing lies over
// it, and the screen is not left showing an old picture of it.
bool ShownOnScreen(const QWidget& widget)
{
    return OnScreen(widget) == AsPainted(widget);
}

// A real click: the X server hands it to whichever window is on top at that point.
void ClickOnScreen(const QWidget& widget)
{
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

bool WindowManagerRuns()
{
    return RunTool(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
}

// A page whose pictures only its script adds, with a link to the next page.
std::string PageWithPictures(const std::string& name, const std::string& next)
{
    return "<a href='" + next +
           "'>next</a><script>window.addEventListener('load', () => {"
           " for (let i = 0; i < 3; ++i) { const img = document.createElement('img');"
           " img.src = '/pic/" +
           name + "-' + i + '.png'; document.body.appendChild(img); } });</script>";
}

// A window manager on the test's display, taken over before any window of the program is made,
// as on a desktop.
class WindowManager
{
public:
    WindowManager()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Its own defaults, whatever the user running the tests has set up.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QString::fromStdString(m_config.Path().string()));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~WindowManager()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Waits until it manages the screen; false when it did not start.
    bool TakesOver()
    {
        return m_process.waitForStarted() && WaitFor(WindowManagerRuns, std::chrono::seconds(10));
    }

private:
    TemporaryFolder m_config;
    QProcess m_process;
};

class DesktopWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ServeSite(); }

    // Three pages of pictures, the last linking to a page that never comes.
    void ServeSite()
    {
        server.Routes().Get(
            R"(/page/(\d))", [](const httplib::Request& request, httplib::Response& response) {
                const int page = std::stoi(request.matches[1].str());
                const std::string next =
                    page < 3 ? "/page/" + std::to_string(page + 1) : std::string("/never");
                response.set_content(PageWithPictures(std::to_string(page), next), "text/html");
            });
        server.Routes().Get(R"(/pic/(.*))",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(std::string(2048, 'p'), "image/png");
                            });
        server.Routes().Get("/never", [this](const httplib::Request&, httplib::Response&) {
            server.HoldUntilReleased(std::chrono::minutes(2));
        });
        server.Start();
    }

    bool Requested(const std::string& target) const
    {
        const std::vector<std::string> targets = server.Targets();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
    }

    std::unique_ptr<TAppForm> OpenWindow()
    {
        TAppFormPlaces withBrowser = places.Places();
        withBrowser.BrowserModulePath = QStringLiteral(ZELMORA_BROWSER_MODULE);
        withBrowser.BrowserDataFolder =
            QString::fromStdString((folder.Path() / "profile").string());
        // A page may take a minute: the one that never comes holds the job while the test looks.
        withBrowser.BrowserTiming = {100, 600, 200, {}};
        auto form = std::make_unique<TAppForm>(withBrowser, dialogs);
        form->show();
        return form;
    }

    // Sets up a rendered, recursive URL job in the window and clicks its Start button.
    void StartRenderedJob(const TAppForm& form)
    {
        const TAppFormUi& ui = form.Ui();
        ui.PageControl1->setCurrentWidget(ui.TabSheet2);
        ui.Edit1->setPlainText(QString::fromStdString(server.Url("/page/1")));
        ui.Edit5->setText(QString::fromStdString((folder.Path() / "images").string()));
        ui.CheckBoxRecursive->setChecked(true);
        if (!ui.UrlBrowserEngineCheckBox->isChecked())
            ui.UrlBrowserEngineCheckBox->click();
        ASSERT_TRUE(ui.UrlBrowserEngineCheckBox->isChecked());
        // A window manager may still be placing the window: click once it is where Qt has it.
        ASSERT_TRUE(WaitFor([&] { return ShownOnScreen(*ui.BitBtn1); }))
            << "the Start button never showed on the screen";
        ClickOnScreen(*ui.BitBtn1);
        ASSERT_TRUE(WaitFor([&] { return form.JobRunning(); }));
    }

    TemporaryFolder folder;
    LocalHttpServer server;
    WindowPlaces places;
    FakeDialogs dialogs;
};

// While the browser renders the job's pages, the main window is what a person sees: no window of
// the browser lies over it, the image list grows on the screen, and STOP takes a click.
TEST_F(DesktopWindowTest, ARenderedJobLeavesTheWindowSeenAndStoppable)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ASSERT_NO_FATAL_FAILURE(StartRenderedJob(*form));
    ASSERT_TRUE(WaitFor([&] { return Requested("/never"); })) << "the job never reached its end";
    ASSERT_GT(ui.ListBox2->count(), 0);

    const std::vector<TopLevelWindow> visible = VisibleTopLevelWindows();
    EXPECT_FALSE(visible.empty()) << "the main window is not on the screen";
    for (const TopLevelWindow& window : visible) {
        EXPECT_TRUE(Holds(window, form->winId()))
            << "a window other than the main one is seen: " << Described(visible).toStdString();
    }

    EXPECT_TRUE(WaitFor([&] { return ShownOnScreen(*ui.ListBox2); }, std::chrono::seconds(10)))
        << "the screen does not show the image list as it is";

    ASSERT_TRUE(form->JobRunning());
    ClickOnScreen(*ui.BitBtn1);
    EXPECT_TRUE(WaitFor([&] { return !form->JobRunning(); }, std::chrono::seconds(20)))
        << "a click on STOP did not end the job";
    EXPECT_EQ(ui.BitBtn1->text().toStdString(), "Start");
    server.Release();
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Takes the flag out of the arguments; true when it was there.
bool TakeFlag(int& argc, char** argv, std::string_view flag)
{
    char** const end = argv + argc;
    char** const found = std::find(argv + 1, end, flag);
    if (found == end)
        return false;
    // The closing null pointer moves up too.
    std::copy(found + 1, end + 1, found);
    --argc;
    return true;
}

} // namespace
} // namespace zelmora

// Listing the tests needs no display. Running them starts the X server before the application
// and, given --window-manager, a window manager before any window.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const bool underWindowManager = zelmora::TakeFlag(argc, argv, "--window-manager");
    const zelmora::VirtualScreen screen;
    qputenv("DISPLAY", QByteArray::fromStdString(screen.Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    const zelmora::CurlGlobal curl;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    std::optional<zelmora::WindowManager> windowManager;
    if (underWindowManager && !windowManager.emplace().TakesOver()) {
        std::cerr << "openbox did not take over the screen\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
