#pragma once

#include <QAbstractListModel>

namespace zelmora {

class CrawlState;

// The URL list as a list view sees it: rows are read from the crawl state when shown, one entry
// under the lock at a time, and never copied.
class UrlListModel : public QAbstractListModel
{
public:
    explicit UrlListModel(const CrawlState& state, QObject* parent = nullptr);

    // The number of rows the view shows; the list may already hold more.
    void SetRowCount(int count);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const CrawlState& m_state;
    int m_rowCount = 0;
};

} // namespace zelmora
