// How long one keystroke in a text option holds the window's thread while the disk is slow:
// every sync of the settings file sleeps instead of syncing. First the synchronous store, as the
// window wrote each change before, then the window itself with its writer thread.
//
// Usage: settings_write_bench [SYNC_MS] [KEYSTROKES] [PAUSE_MS]
#include "BenchPlaces.h"
#include "DialogSeam.h"
#include "SettingsStore.h"
#include "TAppForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct Figures
{
    double MaxMs = 0;
    double MedianMs = 0;
};

Figures FiguresOf(std::vector<double> millis)
{
    std::sort(millis.begin(), millis.end());
    return {millis.back(), millis[millis.size() / 2]};
}

// A disk on which each sync takes the given time; counts the file writes it makes durable.
class SlowDisk
{
public:
    explicit SlowDisk(std::chrono::milliseconds delay) : m_delay(delay) {}

    zelmora::FileSync Sync()
    {
        return [this](int fd) {
            struct stat status = {};
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
                ++m_fileWrites;
            std::this_thread::sleep_for(m_delay);
            return 0;
        };
    }
    int FileWrites() const { return m_fileWrites; }

private:
    std::chrono::milliseconds m_delay;
    std::atomic<int> m_fileWrites{0};
};

int ArgumentOr(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

double MillisOf(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// What the window did for each keystroke before: compare with the file, then write it.
Figures SynchronousStore(const QString& folder, const zelmora::FileSync& sync, int keystrokes)
{
    zelmora::SettingsStore store(folder.toStdString() + "/settings.ini", sync);
    std::string query;
    std::vector<double> millis;
    for (int i = 0; i < keystrokes; ++i) {
        query += static_cast<char>('a' + i % 26);
        QElapsedTimer timer;
        timer.start();
        if (store.ReadText("SearchQuery") != query)
            store.WriteText("SearchQuery", query);
        millis.push_back(MillisOf(timer));
    }
    return FiguresOf(millis);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int syncMs = ArgumentOr(argc, argv, 1, 20);
    const int keystrokes = ArgumentOr(argc, argv, 2, 60);
    const int pauseMs = ArgumentOr(argc, argv, 3, 15);
    QApplication application(argc, argv);

    QTemporaryDir before;
    SlowDisk slowBefore{std::chrono::milliseconds(syncMs)};
    const Figures synchronous = SynchronousStore(before.path(), slowBefore.Sync(), keystrokes);

    QTemporaryDir root;
    SlowDisk slowDisk{std::chrono::milliseconds(syncMs)};
    zelmora::TAppFormPlaces places = zelmora::bench::BenchPlaces(root.path());
    places.SettingsSync = slowDisk.Sync();
    zelmora::DialogSeam dialogs;
    zelmora::TAppForm form(places, dialogs);
    form.show();
    QCoreApplication::processEvents();
    const int startupWrites = slowDisk.FileWrites();
    QPlainTextEdit* query = form.Ui().Edit7;
    query->setFocus();
    query->moveCursor(QTextCursor::End);

    std::vector<double> millis;
    for (int i = 0; i < keystrokes; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(query, static_cast<char>('a' + i % 26));
        millis.push_back(MillisOf(timer));
        QTest::qWait(pauseMs);
    }
    const Figures writer = FiguresOf(millis);
    QElapsedTimer flush;
    flush.start();
    form.FlushSettings();
    const double flushMs = MillisOf(flush);

    std::printf("slow disk: each sync takes %d ms; %d keystrokes, %d ms apart\n", syncMs,
                keystrokes, pauseMs);
    std::printf("before, synchronous store: one keystroke holds the window's thread %.2f ms at "
                "most (median %.2f ms); %d file writes\n",
                synchronous.MaxMs, synchronous.MedianMs, slowBefore.FileWrites());
    std::printf("after, writer thread: one keystroke holds the window's thread %.2f ms at most "
                "(median %.2f ms); %d file writes; the flush at exit waited %.1f ms\n",
                writer.MaxMs, writer.MedianMs, slowDisk.FileWrites() - startupWrites, flushMs);
    return 0;
}
