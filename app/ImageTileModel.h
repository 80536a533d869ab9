// The image list as tiles: each accepted image with its picture once saved, a placeholder until
// then and when it is not saved. Pictures are decoded on the pool's threads only when a view
// asks for one, the latest asked first, and kept in a bounded cache; asks for tiles scrolled out
// of sight are dropped before their decode starts.
#pragma once

#include "ThumbnailDecoder.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelmora {

class ImageTileModel : public QAbstractListModel
{
public:
    // The saved file of a row; empty while it is not saved.
    static constexpr int FileRole = Qt::UserRole + 1;
    static constexpr int UrlRole = Qt::UserRole + 2;

    explicit ImageTileModel(int edge, QObject* parent = nullptr);
    ~ImageTileModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void AddImage(const QString& url);
    // The first row of url that has no file yet takes it.
    void ImageSaved(const QString& url, const QString& file, std::int64_t bytes);
    // The row's file is gone: back to the placeholder, the URL stays.
    void ForgetFile(int row);
    void Clear();

    QString UrlAt(int row) const { return m_tiles[static_cast<std::size_t>(row)].Url; }
    QString FileAt(int row) const { return m_tiles[static_cast<std::size_t>(row)].File; }
    // Whether the row shows its picture rather than the placeholder.
    bool ShowsPicture(int row) const;
    // Drops the decodes not started yet of the rows shown no longer.
    void DropWaitingDecodes(const std::function<bool(int row)>& shown);
    // Decodes handed to the pool so far.
    std::int64_t DecodesStarted() const noexcept { return m_decodesStarted; }
    // Waits for the decodes on their way; their results still arrive through the event loop.
    void WaitForDecodes() { m_pool.waitForDone(); }

private:
    enum class Decoding
    {
        NotAsked,
        Waiting,
        Running,
        Done,
        Failed
    };

    struct Tile
    {
        QString Url;
        QString File;
        QString Caption;
        std::int64_t Bytes = -1;
        QSize PixelSize;
        Decoding State = Decoding::NotAsked;
    };

    QVariant Decoration(int row) const;
    QString ToolTip(const Tile& tile) const;
    void AskForDecode(int row) const;
    void StartWaitingDecodes() const;
    void StartDecode(int row) const;
    void TakePicture(std::uint64_t generation, int row, const QString& file,
                     const ThumbnailPicture& picture);

    ThumbnailDecoder m_decoder;
    QPixmap m_placeholder;
    // Mutable: a view asking for a picture starts its decode.
    mutable std::vector<Tile> m_tiles;
    mutable QCache<QString, QPixmap> m_pictures;
    mutable std::int64_t m_decodesStarted = 0;
    // Rows asked for and not started yet, the latest last.
    mutable std::vector<int> m_waiting;
    mutable int m_decoding = 0;
    // The rows of each URL still waiting for their file, first row first.
    QHash<QString, QList<int>> m_unsavedRows;
    // Results of decodes started before the last Clear are dropped.
    std::uint64_t m_generation = 0;
    // Last: it waits for its threads before the rest goes.
    mutable QThreadPool m_pool;
};

} // namespace zelmora
