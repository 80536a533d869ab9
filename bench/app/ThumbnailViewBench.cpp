// 2,000 saved photographs (JPEG, a mix of sizes up to 6000 x 4000) listed with the thumbnails
// shown: how long until the first screenful of tiles shows its pictures, how long the window's
// thread is held meanwhile, and the same after a jump to the end of the list.
#include "BenchPlaces.h"
#include "DialogSeam.h"
#include "ImageTileModel.h"
#include "TAppForm.h"
#include "ThumbnailPane.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

constexpr int Count = 2000;
// Pictures encoded; the other files are hard links to them, each decoded on its own.
constexpr int Distinct = 50;

constexpr QSize PhotoSizes[] = {{640, 480}, {2048, 1536}, {4000, 3000}, {6000, 4000}};

QString WritePhoto(const QString& folder, int index)
{
    const QSize size = PhotoSizes[index % std::size(PhotoSizes)];
    QImage photo(size, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.fillRect(photo.rect(), QColor::fromHsv(index * 7 % 360, 160, 200));
    for (int line = 0; line < 64; ++line)
        painter.drawLine(0, line * size.height() / 64, size.width() - 1,
                         size.height() - 1 - line * size.height() / 64);
    painter.end();
    const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(index);
    photo.save(path, "JPEG", 85);
    return path;
}

// The visible tiles, all showing their pictures; serves events until then. Gives the longest
// single turn of the event loop in milliseconds.
qint64 WaitForScreenful(const QListView& view, const zelmora::ImageTileModel& model)
{
    qint64 longestTurn = 0;
    for (;;) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, turn.elapsed());
        bool allShown = true;
        int visible = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (!view.viewport()->rect().intersects(view.visualRect(model.index(row))))
                continue;
            ++visible;
            allShown = allShown && model.ShowsPicture(row);
        }
        if (visible > 0 && allShown)
            return longestTurn;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;
    const QString images = root.path() + QStringLiteral("/images");
    QDir().mkpath(images);
    QStringList files;
    for (int i = 0; i < Count; ++i) {
        if (i < Distinct) {
            files << WritePhoto(images, i);
            continue;
        }
        const QString link = images + QStringLiteral("/link-%1.jpg").arg(i);
        std::filesystem::create_hard_link(files[i % Distinct].toStdString(), link.toStdString());
        files << link;
    }

    zelmora::DialogSeam dialogs;
    zelmora::TAppForm form(zelmora::bench::BenchPlaces(root.path()), dialogs);
    form.resize(1280, 900);
    form.show();
    form.Ui().GroupBox2->setVisible(true);
    form.Ui().ThumbnailsAction->trigger();
    QCoreApplication::processEvents();
    zelmora::ImageTileModel& model = form.Thumbnails().Model();
    const QListView& view = *form.Ui().ThumbnailView;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Count; ++i) {
        const std::string url = "https://www.example.com/photos/" + std::to_string(i) + ".jpg";
        form.ImageAdded(url, i + 1);
        form.ImageSaved(url, files[i].toStdString());
    }
    const double listMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const qint64 firstTurn = WaitForScreenful(view, model);
    const double firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const std::int64_t firstDecodes = model.DecodesStarted();

    form.Ui().ThumbnailView->scrollToBottom();
    timer.restart();
    const qint64 endTurn = WaitForScreenful(view, model);
    const double endMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("%d images listed in %.1f ms\n", Count, listMs);
    std::printf("first screenful: %.1f ms, %lld decodes, longest event-loop turn %lld ms\n",
                firstMs, static_cast<long long>(firstDecodes), static_cast<long long>(firstTurn));
    std::printf("after a jump to the end: %.1f ms, %lld decodes in all, longest turn %lld ms\n",
                endMs, static_cast<long long>(model.DecodesStarted()),
                static_cast<long long>(endTurn));
    return 0;
}
