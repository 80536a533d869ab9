// Prints the wall-clock time (ns since the epoch) at which the main window is first painted, for
// a fresh settings folder; window-start.sh compares it with the time the process was started.
#include "ApplicationIdentity.h"
#include "BenchPlaces.h"
#include "CurlGlobal.h"
#include "DialogSeam.h"
#include "TAppForm.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// True when any library of the embedded browser is mapped into this process.
bool BrowserModuleLoaded()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("WebEngine") != std::string::npos)
            return true;
    }
    return false;
}

class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("%lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fprintf(stderr, "browser module loaded: %s\n",
                         BrowserModuleLoaded() ? "yes" : "no");
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    const zelmora::CurlGlobal curl;
    QApplication application(argc, argv);
    zelmora::SetApplicationIdentity();
    QTemporaryDir root;
    zelmora::DialogSeam dialogs;
    zelmora::TAppForm form(zelmora::bench::BenchPlaces(root.path()), dialogs);
    FirstPaint firstPaint;
    form.installEventFilter(&firstPaint);
    form.show();
    return QApplication::exec();
}
