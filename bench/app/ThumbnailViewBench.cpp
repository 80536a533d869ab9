// 2,000 saved photographs of 6000 x 4000 (JPEG, half of them progressive) listed with the
// thumbnails shown: how long until the first screenful of tiles shows its pictures, then the same
// after each fast scroll to a random place of the list; the longest hold of the window's thread,
// the peak memory of the process, and the peak memory of one progressive photograph's thumbnail
// (in a process of its own, so nothing else counts). Twice: as cameras and phones write them, with
// a preview in their EXIF data, and with their metadata stripped, as many sites serve them.
#include "BenchPlaces.h"
#include "DialogSeam.h"
#include "ImageTileModel.h"
#include "TAppForm.h"
#include "ThumbnailDecoder.h"
#include "ThumbnailPane.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QImageWriter>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int Count = 2000;
// Pictures encoded; the other files are hard links to them, each decoded on its own.
constexpr int Distinct = 8;
constexpr QSize PhotoSize{6000, 4000};
// Fast scrolls to random places; the first argument may ask for fewer or more.
constexpr int DefaultJumps = 5;
// Steps of one fast scroll, each painted: what dragging the scroll bar's handle shows.
constexpr int ScrollSteps = 25;

// A camera's preview in the EXIF data, as exiv2 inserts it: 192 x 128, the photograph's
// proportions.
bool AddCameraPreview(const QString& photo)
{
    QString thumbnail = photo;
    thumbnail.replace(QStringLiteral(".jpg"), QStringLiteral("-thumb.jpg"));
    QImage(photo)
        .scaled(192, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(thumbnail, "jpeg", 85);
    const int status = QProcess::execute(QStringLiteral("exiv2"), {QStringLiteral("-it"), photo});
    QFile::remove(thumbnail);
    return status == 0;
}

QString WritePhoto(const QString& folder, int index, bool progressive)
{
    QImage photo(PhotoSize, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.fillRect(photo.rect(), QColor::fromHsv(index * 37 % 360, 160, 200));
    painter.setPen(QPen(QColor::fromHsv(index * 53 % 360, 200, 90), 9));
    for (int line = 0; line < 200; ++line)
        painter.drawLine(0, line * PhotoSize.height() / 200, PhotoSize.width() - 1,
                         PhotoSize.height() - 1 - line * PhotoSize.height() / 150);
    painter.end();
    const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(index);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(photo);
    return path;
}

long long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stoll(line.substr(std::char_traits<char>::length(field)));
    }
    return 0;
}

// Other work on the machine slows the decodes and holds the window's thread: shown with the
// figures.
void PrintLoad(const char* when)
{
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average %s: %s\n", when, load.c_str());
}

// The peak of resident memory starts again from what is resident now.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The longest the window's thread went without serving its timer, in milliseconds.
class EventLoopProbe
{
public:
    EventLoopProbe()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.nsecsElapsed());
            m_sinceLast.restart();
        });
    }
    void Restart()
    {
        m_longest = 0;
        m_sinceLast.start();
        m_timer.start();
    }
    double LongestMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

bool ScreenfulShown(const QListView& view, const zelmora::ImageTileModel& model)
{
    int visible = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!view.viewport()->rect().intersects(view.visualRect(model.index(row))))
            continue;
        ++visible;
        if (!model.ShowsPicture(row))
            return false;
    }
    return visible > 0;
}

// Serves events until the visible tiles all show their pictures; milliseconds taken.
double WaitForScreenful(const QListView& view, const zelmora::ImageTileModel& model)
{
    QElapsedTimer timer;
    timer.start();
    while (!ScreenfulShown(view, model))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Gives the longest step, scrolling and painting, in milliseconds.
double ScrollFast(QListView& view, int to)
{
    QScrollBar& bar = *view.verticalScrollBar();
    const int from = bar.value();
    qint64 longest = 0;
    for (int step = 1; step <= ScrollSteps; ++step) {
        QElapsedTimer timer;
        timer.start();
        bar.setValue(from + (to - from) * step / ScrollSteps);
        view.viewport()->repaint();
        longest = std::max(longest, timer.nsecsElapsed());
        QCoreApplication::processEvents();
    }
    return static_cast<double>(longest) / 1e6;
}

// Run as a child: the peak memory one thumbnail of the file takes.
int MeasureOneDecode(const QString& file)
{
    const zelmora::ThumbnailDecoder decoder(zelmora::ThumbnailEdge);
    // Loads the image plugins first, so only the decode counts.
    (void)decoder.Decode(QStringLiteral("/nonexistent.png"));
    ResetPeakMemory();
    const long long before = StatusKiB("VmRSS:");
    const zelmora::ThumbnailPicture picture = decoder.Decode(file);
    const long long peak = StatusKiB("VmHWM:");
    std::printf("%.1f MiB (%dx%d thumbnail)\n", static_cast<double>(peak - before) / 1024,
                picture.Picture.width(), picture.Picture.height());
    return picture.Picture.isNull() ? 1 : 0;
}

void PrintDecodePeak(const QString& file, const char* kind)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--decode"), file});
    child.waitForFinished(-1);
    std::printf("one thumbnail of a %s 6000x4000 JPEG: %s", kind,
                child.readAllStandardOutput().constData());
}

// Count files in folder: the distinct photographs encoded, the rest hard links to them.
QStringList WritePhotos(const QString& folder, bool withCameraPreview)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < Count; ++i) {
        if (i < Distinct) {
            files << WritePhoto(folder, i, i % 2 == 1);
            if (withCameraPreview && !AddCameraPreview(files.back())) {
                std::fprintf(stderr, "exiv2 could not add a preview to %s\n",
                             qPrintable(files.back()));
                std::exit(1);
            }
            continue;
        }
        const QString link = folder + QStringLiteral("/link-%1.jpg").arg(i);
        std::filesystem::create_hard_link(files[i % Distinct].toStdString(), link.toStdString());
        files << link;
    }
    return files;
}

void Measure(const QString& root, const QStringList& files, int jumps)
{
    PrintDecodePeak(files[0], "baseline");
    PrintDecodePeak(files[1], "progressive");
    std::fflush(stdout);

    zelmora::DialogSeam dialogs;
    zelmora::TAppForm form(zelmora::bench::BenchPlaces(root), dialogs);
    form.resize(1280, 900);
    form.show();
    form.Ui().GroupBox2->setVisible(true);
    form.Ui().ThumbnailsAction->trigger();
    QCoreApplication::processEvents();
    zelmora::ImageTileModel& model = form.Thumbnails().Model();
    QListView& view = *form.Ui().ThumbnailView;
    ResetPeakMemory();
    const long long startKiB = StatusKiB("VmRSS:");

    for (int i = 0; i < Count; ++i) {
        const std::string url = "https://www.example.com/photos/" + std::to_string(i) + ".jpg";
        form.ImageAdded(url, i + 1);
        form.ImageSaved(url, files[i].toStdString());
    }
    EventLoopProbe probe;
    probe.Restart();
    std::printf("first screenful: %.1f ms\n", WaitForScreenful(view, model));
    // The first turn lays out all 2,000 tiles at once, which a job adding them one by one does not.
    std::printf("longest hold of the window's thread till then: %.1f ms\n", probe.LongestMs());
    std::fflush(stdout);
    probe.Restart();

    std::mt19937 random(2000);
    QScrollBar& bar = *view.verticalScrollBar();
    double slowest = 0;
    double longestStep = 0;
    for (int jump = 0; jump < jumps; ++jump) {
        const int to = std::uniform_int_distribution<int>(bar.minimum(), bar.maximum())(random);
        longestStep = std::max(longestStep, ScrollFast(view, to));
        const double ms = WaitForScreenful(view, model);
        slowest = std::max(slowest, ms);
        std::printf("after a fast scroll to %d of %d: %.1f ms\n", to, bar.maximum(), ms);
        std::fflush(stdout);
    }
    std::printf("slowest screenful after a scroll: %.1f ms; %lld decodes in all\n", slowest,
                static_cast<long long>(model.DecodesStarted()));
    std::printf("longest hold of the window's thread while scrolling: %.1f ms (of which the "
                "longest scroll step with its painting: %.1f ms)\n",
                probe.LongestMs(), longestStep);
    std::printf("peak memory: %.1f MiB above the %.1f MiB of the shown window\n",
                static_cast<double>(StatusKiB("VmHWM:") - startKiB) / 1024,
                static_cast<double>(startKiB) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--decode")
        return MeasureOneDecode(QString::fromLocal8Bit(argv[2]));
    const int jumps = argc > 1 ? std::atoi(argv[1]) : DefaultJumps;

    PrintLoad("at the start");
    QTemporaryDir root;
    for (const bool withCameraPreview : {true, false}) {
        std::printf("\n%s\n", withCameraPreview ? "photographs as a camera writes them, with a "
                                                  "preview in their EXIF data:"
                                                : "photographs stripped of their metadata:");
        const QString folder =
            root.path() + (withCameraPreview ? QStringLiteral("/camera") : QStringLiteral("/bare"));
        Measure(folder, WritePhotos(folder + QStringLiteral("/images"), withCameraPreview), jumps);
    }
    PrintLoad("at the end");
    return 0;
}
