// Draws the tiles as the style does, but tells every tile's size without asking its row: laying
// out the grid must not make a picture be decoded for a tile nobody sees.
#pragma once

#include <QSize>
#include <QStyledItemDelegate>

namespace zelmora {

class ThumbnailDelegate : public QStyledItemDelegate
{
public:
    ThumbnailDelegate(QSize tileSize, QObject* parent)
        : QStyledItemDelegate(parent), m_tileSize(tileSize)
    {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return m_tileSize;
    }

private:
    QSize m_tileSize;
};

} // namespace zelmora
