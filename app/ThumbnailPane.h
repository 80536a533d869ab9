// The "Image List" box's second face: the same images as tiles, switched with View >
// "Thumbnails", with a menu to open, show, copy or delete what a tile stands for.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace zelmora {

class DialogSeam;
class ImageTileModel;
struct TAppFormUi;

class ThumbnailPane : public QObject
{
public:
    // window parents the boxes shown; the tiles follow ListBox2 row for row.
    ThumbnailPane(const TAppFormUi& controls, DialogSeam& dialogs, QWidget* window);

    void AddImage(const QString& url);
    void ImageSaved(const QString& url, const QString& file);
    void Clear();
    // Shows the tiles or the list, keeping the selected row selected.
    void ShowThumbnails(bool on);

    ImageTileModel& Model() noexcept { return *m_model; }

private:
    void ConnectHandlers();
    bool TileShown(int row) const;
    void DropDecodesNotShown();
    void ShowMenu(const QPoint& at);
    std::optional<int> SelectedTile() const;
    std::optional<int> SelectedListRow() const;
    void SelectTile(std::optional<int> row);
    void SelectListRow(std::optional<int> row);
    void OpenFile(int row);
    void OpenSelectedFile();
    void OpenSelectedFolder();
    void CopySelectedUrl();
    void DeleteSelectedFile();

    const TAppFormUi& ui;
    DialogSeam& m_dialogs;
    QWidget* m_window;
    ImageTileModel* m_model;
};

} // namespace zelmora
