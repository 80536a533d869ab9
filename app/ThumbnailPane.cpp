/*
 * Keeps a grid of picture tiles in step with a plain list of the same images, and acts on the file
 * or address a tile stands for. New images, finished saves and clearing go straight to the tile
 * model, while scrolling and page changes come back from the widgets and make that model drop
 * waiting decodes for tiles out of sight. Switching views carries the selection over by row
 * number, which works only while both views hold the same images in the same order. The menu's
 * actions look up the selected row afresh when they run.
 */
#include "ThumbnailPane.h"

#include "DialogSeam.h"
#include "ImageTileModel.h"
#include "TAppFormUi.h"
#include "ThumbnailDelegate.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>

namespace zelmora {

// The model is a child of this object and the delegate a child of the view, so Qt deletes each
// with its parent.
ThumbnailPane::ThumbnailPane(const TAppFormUi& controls, DialogSeam& dialogs, QWidget* window)
    : QObject(window), ui(controls), m_dialogs(dialogs), m_window(window),
      m_model(new ImageTileModel(ThumbnailEdge, this))
{
    ui.ThumbnailView->setModel(m_model);
    // A tile fills its cell of the grid but for a small gap.
    ui.ThumbnailView->setItemDelegate(
        new ThumbnailDelegate(ui.ThumbnailView->gridSize() - QSize(8, 8), ui.ThumbnailView));
    // Last, because the handlers reach the tiles through the model set above.
    ConnectHandlers();
}

void ThumbnailPane::ConnectHandlers()
{
    connect(ui.ThumbnailsAction, &QAction::toggled, this, &ThumbnailPane::ShowThumbnails);
    // Tiles scrolled past, or hidden with the list shown, need no picture any more.
    connect(ui.ThumbnailView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ThumbnailPane::DropDecodesNotShown);
    connect(ui.ImageListStack, &QStackedWidget::currentChanged, this,
            &ThumbnailPane::DropDecodesNotShown);
    connect(ui.ThumbnailView, &QListView::customContextMenuRequested, this,
            &ThumbnailPane::ShowMenu);
    // Opens the tile that was clicked, by its index, and does not go through the selection as the
    // menu does.
    connect(ui.ThumbnailView, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenFile(index.row()); });
    connect(ui.OpenThumbnailAction, &QAction::triggered, this, &ThumbnailPane::OpenSelectedFile);
    connect(ui.OpenThumbnailFolderAction, &QAction::triggered, this,
            &ThumbnailPane::OpenSelectedFolder);
    connect(ui.CopyThumbnailUrlAction, &QAction::triggered, this, &ThumbnailPane::CopySelectedUrl);
    connect(ui.DeleteThumbnailFileAction, &QAction::triggered, this,
            &ThumbnailPane::DeleteSelectedFile);
}

// visualRect is in viewport coordinates, so a tile cut by the edge still counts as shown. The page
// test is needed as well, because a view on a hidden page keeps its geometry and its tiles would
// still intersect.
bool ThumbnailPane::TileShown(int row) const
{
    const QListView& view = *ui.ThumbnailView;
    return ui.ImageListStack->currentWidget() == &view &&
           view.viewport()->rect().intersects(view.visualRect(m_model->index(row)));
}

void ThumbnailPane::DropDecodesNotShown()
{
    m_model->DropWaitingDecodes([this](int row) { return TileShown(row); });
}

void ThumbnailPane::AddImage(const QString& url)
{
    m_model->AddImage(url);
}

void ThumbnailPane::ImageSaved(const QString& url, const QString& file)
{
    // The size is read from the disk here, and is 0 when there is no such file.
    m_model->ImageSaved(url, file, QFileInfo(file).size());
}

void ThumbnailPane::Clear()
{
    m_model->Clear();
}

void ThumbnailPane::ShowThumbnails(bool on)
{
    // Without this, asking for the view already shown would overwrite its selection with the old
    // one of the hidden view.
    if (on == (ui.ImageListStack->currentWidget() == ui.ThumbnailView))
        return;
    if (on) {
        SelectTile(SelectedListRow());
        ui.ImageListStack->setCurrentWidget(ui.ThumbnailView);
    } else {
        SelectListRow(SelectedTile());
        ui.ImageListStack->setCurrentWidget(ui.ListBox2);
    }
}

std::optional<int> ThumbnailPane::SelectedTile() const
{
    const QModelIndexList selected = ui.ThumbnailView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // Should several tiles be selected, the first index given stands for them all.
    return selected.constFirst().row();
}

std::optional<int> ThumbnailPane::SelectedListRow() const
{
    const QListWidgetItem* item = ui.ListBox2->currentItem();
    // The current item outlives clearSelection, so being current is not enough to count as
    // selected.
    if (!item || !item->isSelected())
        return std::nullopt;
    return ui.ListBox2->row(item);
}

void ThumbnailPane::SelectTile(std::optional<int> row)
{
    // No row, or one past the end, clears the selection: with 5 tiles, row 4 is the last that can
    // be selected.
    if (!row || *row >= m_model->rowCount()) {
        ui.ThumbnailView->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(*row);
    ui.ThumbnailView->setCurrentIndex(index);
    ui.ThumbnailView->scrollTo(index);
}

void ThumbnailPane::SelectListRow(std::optional<int> row)
{
    if (!row || *row >= ui.ListBox2->count()) {
        ui.ListBox2->clearSelection();
        return;
    }
    ui.ListBox2->setCurrentRow(*row);
    ui.ListBox2->scrollToItem(ui.ListBox2->item(*row));
}

void ThumbnailPane::ShowMenu(const QPoint& at)
{
    // The menu speaks for the selected tile; the point clicked only says where it pops up.
    const std::optional<int> row = SelectedTile();
    const bool saved = row && !m_model->FileAt(*row).isEmpty();
    for (QAction* action :
         {ui.OpenThumbnailAction, ui.OpenThumbnailFolderAction, ui.DeleteThumbnailFileAction})
        action->setEnabled(saved);
    // An address can be copied before its file is saved, so any selected row will do.
    ui.CopyThumbnailUrlAction->setEnabled(row.has_value());
    // A scroll area reports the clicked point relative to its viewport, so the viewport must map
    // it to the screen.
    ui.ThumbnailMenu->popup(ui.ThumbnailView->viewport()->mapToGlobal(at));
}

void ThumbnailPane::OpenFile(int row)
{
    // A tile without a file has an empty path, and a double click on it does nothing.
    if (const QString file = m_model->FileAt(row); !file.isEmpty())
        m_dialogs.OpenWithDesktop(QUrl::fromLocalFile(file));
}

void ThumbnailPane::OpenSelectedFile()
{
    if (const std::optional<int> row = SelectedTile())
        OpenFile(*row);
}

void ThumbnailPane::OpenSelectedFolder()
{
    const std::optional<int> row = SelectedTile();
    if (!row || m_model->FileAt(*row).isEmpty())
        return;
    m_dialogs.OpenWithDesktop(QUrl::fromLocalFile(QFileInfo(m_model->FileAt(*row)).absolutePath()));
}

void ThumbnailPane::CopySelectedUrl()
{
    if (const std::optional<int> row = SelectedTile())
        QGuiApplication::clipboard()->setText(m_model->UrlAt(*row));
}

void ThumbnailPane::DeleteSelectedFile()
{
    const std::optional<int> row = SelectedTile();
    if (!row || m_model->FileAt(*row).isEmpty())
        return;
    // Read once before the question, so the path shown to the user is the one removed.
    const QString file = m_model->FileAt(*row);
    // Two line breaks between a message and what follows it.
    const QMessageBox::StandardButton answer = m_dialogs.CustomMessageDialog(
        m_window, QStringLiteral("Delete File?\n\n") + file, QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No, QStringLiteral("Confirmation"),
        {QStringLiteral("Yes"), QStringLiteral("No")});
    if (answer != QMessageBox::Yes)
        return;
    // A file already gone by other means counts as deleted.
    QFile target(file);
    if (!target.remove() && QFileInfo::exists(file)) {
        m_dialogs.ShowMessage(
            m_window, QMessageBox::Critical, QStringLiteral("Zelmora"),
            QStringLiteral("Cannot delete file \"%1\": %2").arg(file, target.errorString()));
        return;
    }
    // Reached only when the removal worked or nothing is left at the path; a refusal or a failed
    // removal leaves the tile's file known.
    m_model->ForgetFile(*row);
}

} // namespace zelmora
