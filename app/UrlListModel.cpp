/*
 * Gives a list view its rows on demand from the crawl state, keeping only the number of rows
 * announced so far.
 */
#include "UrlListModel.h"

#include "CrawlState.h"

namespace zelmora {

UrlListModel::UrlListModel(const CrawlState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state)
{}

void UrlListModel::SetRowCount(int count)
{
    if (count == m_rowCount)
        return;
    if (count > m_rowCount) {
        // Both ends are included: growing from 3 to 5 rows inserts rows 3 and 4. Growth leaves the
        // view's selection alone, where the reset used for shrinking clears it.
        beginInsertRows({}, m_rowCount, count - 1);
        m_rowCount = count;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rowCount = count;
    endResetModel();
}

int UrlListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant UrlListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return QString::fromStdString(m_state.UrlAt(static_cast<std::size_t>(index.row())));
}

} // namespace zelmora
