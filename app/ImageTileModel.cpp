#include "ImageTileModel.h"

#include "FormatCount.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <sys/resource.h>

namespace zelmora {
namespace {

// Pictures kept, by their size in KiB: about 500 thumbnails of the largest size.
constexpr int PictureCacheKiB = 32 * 1024;
// Decodes at once; the machine's other work keeps the rest of its cores.
constexpr int DecodeThreads = 2;
// Linux gives each thread its own niceness.
constexpr int DecodeNiceness = 5;

// Decoding threads step back for the window's thread when both want the same core, so that
// scrolling stays smooth while pictures are made.
void YieldToTheWindow()
{
    thread_local const bool lowered = setpriority(PRIO_PROCESS, 0, DecodeNiceness) == 0;
    (void)lowered;
}

// A frame with a hill and a sun: a picture that is not there (yet).
QPixmap Placeholder(int edge)
{
    QPixmap pixmap(edge, edge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal margin = edge / 8.0;
    const QRectF frame(margin, margin * 1.5, edge - 2 * margin, edge - 3 * margin);
    painter.setPen(QPen(QColor(150, 150, 150), std::max(1.0, edge / 64.0)));
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRoundedRect(frame, margin / 3, margin / 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(190, 190, 190));
    QPainterPath hill;
    hill.moveTo(frame.left(), frame.bottom());
    hill.lineTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.45);
    hill.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.7);
    hill.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.55);
    hill.lineTo(frame.right(), frame.bottom());
    hill.closeSubpath();
    painter.drawPath(hill);
    painter.drawEllipse(
        QPointF(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.28),
        frame.width() / 12, frame.width() / 12);
    return pixmap;
}

// What shows under a tile: the URL's file name, else its host, else its start.
QString CaptionOf(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.scheme() == QStringLiteral("http") || parsed.scheme() == QStringLiteral("https")) {
        if (const QString name = parsed.fileName(); !name.isEmpty())
            return name;
        if (const QString host = parsed.host(); !host.isEmpty())
            return host;
    }
    // An inline picture: its media type.
    return url.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(','), 0, 0).left(64);
}

QString Count(std::int64_t value)
{
    return QString::fromStdString(FormatCount(value, QLocale().groupSeparator().toStdString()));
}

} // namespace

ImageTileModel::ImageTileModel(int edge, QObject* parent)
    : QAbstractListModel(parent), m_decoder(edge), m_placeholder(Placeholder(edge)),
      m_pictures(PictureCacheKiB)
{
    m_pool.setMaxThreadCount(DecodeThreads);
}

ImageTileModel::~ImageTileModel()
{
    m_pool.clear();
    m_pool.waitForDone();
}

int ImageTileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_tiles.size());
}

QVariant ImageTileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Tile& tile = m_tiles[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return tile.Caption;
    case Qt::DecorationRole:
        return Decoration(index.row());
    case Qt::ToolTipRole:
        return ToolTip(tile);
    case FileRole:
        return tile.File;
    case UrlRole:
        return tile.Url;
    default:
        return {};
    }
}

QVariant ImageTileModel::Decoration(int row) const
{
    Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    if (tile.File.isEmpty() || tile.State == Decoding::Failed)
        return m_placeholder;
    if (const QPixmap* picture = m_pictures.object(tile.File))
        return *picture;
    // Not decoded yet, or pushed out of the cache since.
    if (tile.State != Decoding::Waiting && tile.State != Decoding::Running)
        AskForDecode(row);
    return m_placeholder;
}

bool ImageTileModel::ShowsPicture(int row) const
{
    const Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    return !tile.File.isEmpty() && tile.State == Decoding::Done && m_pictures.contains(tile.File);
}

QString ImageTileModel::ToolTip(const Tile& tile) const
{
    QStringList lines{tile.Url};
    if (!tile.File.isEmpty())
        lines << tile.File;
    if (tile.PixelSize.isValid())
        lines << QStringLiteral("%1 x %2 pixels")
                     .arg(Count(tile.PixelSize.width()), Count(tile.PixelSize.height()));
    if (tile.Bytes >= 0)
        lines << Count(tile.Bytes) + QStringLiteral(" bytes");
    return lines.join(QLatin1Char('\n'));
}

void ImageTileModel::AskForDecode(int row) const
{
    m_tiles[static_cast<std::size_t>(row)].State = Decoding::Waiting;
    m_waiting.push_back(row);
    StartWaitingDecodes();
}

void ImageTileModel::StartWaitingDecodes() const
{
    while (m_decoding < DecodeThreads && !m_waiting.empty()) {
        const int row = m_waiting.back();
        m_waiting.pop_back();
        // A row whose file changed while it waited is asked for again when shown.
        if (m_tiles[static_cast<std::size_t>(row)].State == Decoding::Waiting)
            StartDecode(row);
    }
}

void ImageTileModel::DropWaitingDecodes(const std::function<bool(int row)>& shown)
{
    std::erase_if(m_waiting, [&](int row) {
        if (shown(row))
            return false;
        Tile& tile = m_tiles[static_cast<std::size_t>(row)];
        if (tile.State == Decoding::Waiting)
            tile.State = Decoding::NotAsked;
        return true;
    });
}

void ImageTileModel::StartDecode(int row) const
{
    Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    tile.State = Decoding::Running;
    ++m_decodesStarted;
    ++m_decoding;
    auto* self = const_cast<ImageTileModel*>(this);
    m_pool.start([self, decoder = m_decoder, file = tile.File, row, generation = m_generation] {
        YieldToTheWindow();
        const ThumbnailPicture picture = decoder.Decode(file);
        // The pool is waited for before this model goes, so it is still there.
        QMetaObject::invokeMethod(
            self,
            [self, generation, row, file, picture] {
                self->TakePicture(generation, row, file, picture);
            },
            Qt::QueuedConnection);
    });
}

void ImageTileModel::TakePicture(std::uint64_t generation, int row, const QString& file,
                                 const ThumbnailPicture& picture)
{
    --m_decoding;
    StartWaitingDecodes();
    // The list was emptied, or the row's file deleted, while the picture was decoded.
    if (generation != m_generation || row >= rowCount())
        return;
    Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    if (tile.File != file || tile.State != Decoding::Running)
        return;
    tile.PixelSize = picture.PixelSize;
    if (picture.Picture.isNull()) {
        tile.State = Decoding::Failed;
    } else {
        tile.State = Decoding::Done;
        const QImage& image = picture.Picture;
        const qsizetype kib = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
        m_pictures.insert(file, new QPixmap(QPixmap::fromImage(image)), kib);
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
}

void ImageTileModel::AddImage(const QString& url)
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_tiles.push_back({url, {}, CaptionOf(url), -1, {}, Decoding::NotAsked});
    m_unsavedRows[url].push_back(row);
    endInsertRows();
}

void ImageTileModel::ImageSaved(const QString& url, const QString& file, std::int64_t bytes)
{
    const auto waiting = m_unsavedRows.find(url);
    if (waiting == m_unsavedRows.end())
        return;
    const int row = waiting->takeFirst();
    if (waiting->isEmpty())
        m_unsavedRows.erase(waiting);
    Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    tile.File = file;
    tile.Bytes = bytes;
    tile.State = Decoding::NotAsked;
    // A file of the same name from an earlier job may have left its picture.
    m_pictures.remove(file);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole, FileRole});
}

void ImageTileModel::ForgetFile(int row)
{
    Tile& tile = m_tiles[static_cast<std::size_t>(row)];
    m_pictures.remove(tile.File);
    tile.File.clear();
    tile.Bytes = -1;
    tile.PixelSize = {};
    tile.State = Decoding::NotAsked;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole, FileRole});
}

void ImageTileModel::Clear()
{
    beginResetModel();
    m_waiting.clear();
    ++m_generation;
    m_tiles.clear();
    m_unsavedRows.clear();
    m_pictures.clear();
    endResetModel();
}

} // namespace zelmora
