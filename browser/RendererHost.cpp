#include "RendererHost.h"

#include "EdgeBrowser.h"

#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>
#include <QWidget>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <dlfcn.h>
#include <exception>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zelmora {
namespace {

// Whether an X server answers at DISPLAY; asked through the X client library the toolkit's X
// platform loads anyway, so nothing more is linked.
bool XServerAnswers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    void* const library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr)
        return false;
    void* const connection = connect(nullptr, nullptr);
    const bool answers = hasError(connection) == 0;
    disconnect(connection);
    return answers;
}

// Whether a Wayland compositor listens at WAYLAND_DISPLAY.
bool WaylandAnswers()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answers =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return answers;
}

// The browser's and the toolkit's own messages, kept off standard error unless asked for.
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

void KeepTheBrowserQuiet()
{
    qInstallMessageHandler(DropMessage);
    // Chromium's own log lines, in this process and in its helpers.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --disable-logging --log-level=3");
}

// Qt WebEngine writes a profile's first files (its preferences among them) under the
// application's data location, named after the application, before the profile is pointed at a
// folder of its own. A data folder in the user's data location becomes the application's, so
// those files stay inside it too.
void KeepProfileFilesIn(const std::string& dataFolder)
{
    const QString folder = QDir::cleanPath(QString::fromStdString(dataFolder));
    const QString userData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/';
    if (!folder.startsWith(userData) || folder.size() == userData.size())
        return;
    QCoreApplication::setOrganizationName({});
    QCoreApplication::setApplicationName(folder.mid(userData.size()));
}

} // namespace

void RendererHost::ChoosePlatform() const
{
    // A display named but not there would make the toolkit abort: draw offscreen instead.
    if (m_request.Offscreen || !(XServerAnswers() || WaylandAnswers()))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool RendererHost::MakeDataFolder(std::string& error) const
{
    if (QDir().mkpath(QString::fromStdString(m_request.DataFolder)))
        return true;
    error = "cannot create the browser's data folder \"" + m_request.DataFolder + "\"";
    return false;
}

bool RendererHost::Run(int& workResult, std::string& error)
{
    if (m_request.Work == nullptr) {
        error = "no work given";
        return false;
    }
    if (QCoreApplication::instance() != nullptr) {
        error = "the toolkit's application exists already";
        return false;
    }
    if (std::string(qWebEngineChromiumVersion()).empty()) {
        error = "the browser engine cannot run";
        return false;
    }
    if (!MakeDataFolder(error))
        return false;
    ChoosePlatform();
    if (!m_request.Verbose)
        KeepTheBrowserQuiet();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int argc = 1;
    char name[] = "zelmora";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    KeepProfileFilesIn(m_request.DataFolder);

    // Owns the browser, which shows its page at a desktop size, never on the screen.
    const auto owner = std::make_unique<QWidget>();
    EdgeBrowser browser(owner.get(), QString::fromStdString(m_request.DataFolder), m_request.Proxy,
                        m_request.Verbose);
    PageRenderer& renderer = browser.Renderer();
    renderer.SetTiming(m_request.Timing);

    std::string workError;
    std::thread worker([&] {
        try {
            workResult = m_request.Work(renderer, m_request.Context);
        } catch (const std::exception& escaped) {
            workError = escaped.what();
        } catch (...) {
            workError = "unknown error";
        }
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    if (workError.empty())
        return true;
    error = workError;
    return false;
}

} // namespace zelmora

extern "C" {

Q_DECL_EXPORT bool zelmora_run_with_renderer(const zelmora::RendererHostRequest& request,
                                             int& workResult, std::string& error)
{
    try {
        return zelmora::RendererHost(request).Run(workResult, error);
    } catch (const std::exception& escaped) {
        error = escaped.what();
        return false;
    }
}
}
