// zelmora: the desktop window.
#include "ApplicationIdentity.h"
#include "CurlGlobal.h"
#include "DialogSeam.h"
#include "KeychainPasswordStore.h"
#include "MakerSite.h"
#include "ProgramLayout.h"
#include "TAppForm.h"
#include "ThumbnailDecoder.h"

#include <QApplication>
#include <QImageReader>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// Without any display the toolkit would abort with a message about plugins; say what to use.
bool HasDisplay()
{
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fputs("zelmora: no display to open a window on; use zelmora-cli for jobs without "
                   "a window.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    // libcurl's set-up comes before any thread.
    const zelmora::CurlGlobal curl;
    // The embedded browser, loaded later from a module, draws with contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = EXIT_SUCCESS;
    bool checkStillRunning = false;
    {
        QApplication application(argc, argv);
        zelmora::SetApplicationIdentity();
        // No picture the program reads may take more than a thumbnail's decode is allowed.
        QImageReader::setAllocationLimit(
            static_cast<int>(zelmora::ThumbnailDecoder::MaxDecodeBytes / (1024 * 1024)));

        const zelmora::ProgramLayout layout =
            zelmora::FindProgramLayout(QCoreApplication::applicationDirPath().toStdString());
        zelmora::DialogSeam dialogs;
        const zelmora::TAppFormPlaces places{
            QCoreApplication::applicationFilePath(),
            QString::fromStdString(layout.OwnFolder),
            QString::fromStdString(layout.LicenseFolder),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QString::fromStdString(layout.BrowserModulePath),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Kestrum/Zelmora/Browser"),
            {},
            std::string(zelmora::MakerWebHost),
            {},
            {},
            std::make_shared<zelmora::KeychainPasswordStore>(QStringLiteral("Zelmora"))};
        try {
            zelmora::TAppForm form(places, dialogs);
            form.show();
            status = QApplication::exec();
            checkStillRunning = form.UpdateCheckRunning();
        } catch (const std::exception& error) {
            dialogs.ShowMessage(nullptr, QMessageBox::Critical, QStringLiteral("Zelmora"),
                                QString::fromStdString(error.what()));
            return EXIT_FAILURE;
        }
    }
    // The window and the toolkit are gone, and the desktop has taken over the clipboard. An
    // update check still waiting for its reply is using libcurl, whose clean-up must not run
    // under it: leave without the clean-ups.
    if (checkStillRunning) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
