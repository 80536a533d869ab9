#include "RendererHost.h"

#include "EdgeBrowser.h"
#include "EdgePageRenderer.h"

#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QWidget>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <exception>
#include <memory>
#include <thread>

namespace zelmora {
namespace {

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

void RendererHost::ChoosePlatform() const
{
    if (m_request.Offscreen || !HasDisplay())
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int argc = 1;
    char name[] = "zelmora";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // Owns the browser, which shows its page at a desktop size, never on the screen.
    const auto owner = std::make_unique<QWidget>();
    auto browser =
        std::make_unique<EdgeBrowser>(owner.get(), QString::fromStdString(m_request.DataFolder));
    EdgePageRenderer renderer(std::move(browser), m_request.Timing);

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
