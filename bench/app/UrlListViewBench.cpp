// A job that appends 1,000,000 URLs as the worker does, one UrlsAdded at a time: the memory the
// window takes beyond the URL list itself, and how fast the list view answers and repaints.
#include "BenchPlaces.h"
#include "DialogSeam.h"
#include "TAppForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Resident memory of this process, in bytes.
long long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value starts after the six characters of the label. stoll skips the padding and
        // stops at the unit, so "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152.
        if (line.starts_with("VmRSS:"))
            return std::stoll(line.substr(6)) * 1024;
    }
    // Zero stands for no reading: the file did not open or has no such line.
    return 0;
}

void Paint(QWidget& widget)
{
    widget.repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen while QApplication is constructed, so the default has to be
    // set before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Declared before the form, so the folder is removed only after the window is destroyed.
    QTemporaryDir root;
    zelmora::DialogSeam dialogs;
    zelmora::TAppForm form(zelmora::bench::BenchPlaces(root.path()), dialogs);
    form.show();
    QCoreApplication::processEvents();

    constexpr int Count = 1'000'000;
    // Taken once the shown window has handled its first events, so its start-up cost is not
    // counted as growth.
    const long long before = ResidentBytes();
    long long urlBytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Count; ++i) {
        const std::string url = "https://www.example.com/catalog/section-" +
                                std::to_string(i % 977) + "/item-" + std::to_string(i) + ".html";
        urlBytes += static_cast<long long>(url.size());
        // The append comes first, because its result is the argument of the notification.
        form.UrlsAdded(static_cast<std::int64_t>(form.State().AppendUrl(url)));
        // Lets the window handle queued work during the job, once per 10,000 URLs, so 100 times in
        // all.
        if (i % 10'000 == 0)
            QCoreApplication::processEvents();
    }
    const double appendSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
    // Work still queued runs after the append time is read but before memory is, so it counts only
    // towards memory.
    QCoreApplication::processEvents();
    const long long after = ResidentBytes();
    const long long listBytes =
        urlBytes + static_cast<long long>(form.State().UrlListOverheadBytes());

    const auto* view = form.Ui().ListView1;
    QAbstractItemModel* model = view->model();
    timer.restart();
    long long characters = 0;
    // The stride spreads the reads over the whole list, and the printed sum keeps their results in
    // use.
    for (int row = 0; row < Count; row += 997)
        characters += model->index(row, 0).data().toString().size();
    const double dataMicros = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / (Count / 997);

    timer.restart();
    constexpr int Repaints = 50;
    for (int k = 0; k < Repaints; ++k) {
        // Moves down in equal steps, so each repaint shows another part of the list: with a
        // maximum of 1000, k = 1 scrolls to 20 and k = 49 to 980.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() * k / Repaints);
        Paint(*form.Ui().ListView1);
    }
    const double repaintMillis = static_cast<double>(timer.elapsed()) / Repaints;

    std::printf("rows in the view: %d (rowCount)\n", model->rowCount());
    std::printf("1,000,000 UrlsAdded with appends: %.2f s\n", appendSeconds);
    std::printf("resident memory growth: %.1f MB; the URL list itself: %.1f MB; the window "
                "beyond it: %.1f MB\n",
                static_cast<double>(after - before) / 1e6, static_cast<double>(listBytes) / 1e6,
                static_cast<double>(after - before - listBytes) / 1e6);
    std::printf("data() of one row: %.2f us; scroll and repaint of the view: %.2f ms (%lld "
                "characters read)\n",
                dataMicros, repaintMillis, characters);
    return 0;
}
