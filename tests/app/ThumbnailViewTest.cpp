/*
 * Drives the real main window through its thumbnail view, with faked dialogs and temporary places
 * for settings and pictures. The tests play the part of a running job: ImageAdded makes a row in
 * both the URL list and the tile model, and ImageSaved later gives that row a file. Decoding goes
 * on in the background and is requested for tiles in view, so results are awaited with WaitFor
 * rather than read at once. The tests then check what the model hands to the view, which widget is
 * on top, what the menu does and what reaches the settings file.
 */
#include "ImageTileModel.h"
#include "TAppForm.h"
#include "ThumbnailPane.h"
#include "ThumbnailSamples.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

using testing::FakeDialogs;
using testing::ReadFileBytes;
using testing::WaitFor;
using testing::WindowPlaces;
using testing::WriteFileBytes;

// The places and the dialogs belong to the fixture and the window to the test body, so the window
// is destroyed before either of them. A test can open a second window on the same places to see
// what the first one stored.
class ThumbnailViewTest : public ::testing::Test
{
protected:
    // The folder has to exist before Picture or Bytes writes into it.
    ThumbnailViewTest() { std::filesystem::create_directories(Images()); }

    // The window is really shown, because tiles have to be laid out and painted before their
    // pictures are asked for.
    std::unique_ptr<TAppForm> OpenWindow()
    {
        auto form = std::make_unique<TAppForm>(places.Places(), dialogs);
        form->show();
        // As after the first Start.
        form->Ui().GroupBox2->setVisible(true);
        return form;
    }

    std::filesystem::path Images() const { return places.Root() / "images"; }

    // Writes PNG data whatever the name says, and returns the full path in the form ImageSaved
    // takes.
    std::string Picture(const std::string& name, QSize size) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const std::string path = (Images() / name).string();
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // For content no image writer would produce, such as a broken file or a header without its
    // pixels.
    std::string Bytes(const std::string& name, const std::string& bytes) const
    {
        WriteFileBytes(Images() / name, bytes);
        return (Images() / name).string();
    }

    // Tells a picture from the placeholder by size: a 300 x 200 picture gives 128 x 85, the
    // placeholder a full square. A row without a pixmap would give 0 x 0.
    static QSize DecorationSize(const ImageTileModel& model, int row)
    {
        return model.index(row).data(Qt::DecorationRole).value<QPixmap>().size();
    }

    static QString ToolTip(const ImageTileModel& model, int row)
    {
        return model.index(row).data(Qt::ToolTipRole).toString();
    }

    // Depends on the scroll position at the moment of the call. A tile that is only partly in view
    // counts as shown.
    static std::vector<int> ShownRows(const QListView& view, const ImageTileModel& model)
    {
        std::vector<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (view.viewport()->rect().intersects(view.visualRect(model.index(row))))
                rows.push_back(row);
        }
        return rows;
    }

    // Goes through trigger, as a click on the menu does; setChecked would not emit the triggered
    // signal. Since trigger flips the state, it is skipped when the state is already right.
    static void ShowThumbnails(TAppForm& form, bool on)
    {
        if (form.Ui().ThumbnailsAction->isChecked() != on)
            form.Ui().ThumbnailsAction->trigger();
    }

    WindowPlaces places;
    FakeDialogs dialogs;
};

TEST_F(ThumbnailViewTest, SavedPicturesShowAndEverythingElseKeepsThePlaceholder)
{
    const auto form = OpenWindow();
    ShowThumbnails(*form, true);
    ImageTileModel& model = form->Thumbnails().Model();
    // The four rows cover a good picture, a broken file, a header claiming far too many pixels
    // and, as row 2, an image whose file never comes.
    const std::string photo = Picture("photo.png", {300, 200});
    const std::string corrupt = Bytes("broken.png", "\x89PNG\r\n\x1A\nnot a picture at all");
    const std::string huge = Bytes("huge.png", testing::PngClaiming(100000, 100000));

    // As a running job tells of them: each image first, its file later.
    form->ImageAdded("http://pictures.test/a/photo.png?size=large", 1);
    form->ImageAdded("http://pictures.test/broken.png", 2);
    form->ImageAdded("http://pictures.test/never.png", 3);
    form->ImageAdded("http://pictures.test/huge.png", 4);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(form->Ui().ListBox2->count(), 4);
    EXPECT_EQ(DecorationSize(model, 0), QSize(ThumbnailEdge, ThumbnailEdge)) << "downloading";
    form->ImageSaved("http://pictures.test/a/photo.png?size=large", photo);
    form->ImageSaved("http://pictures.test/broken.png", corrupt);
    form->ImageSaved("http://pictures.test/huge.png", huge);

    ASSERT_TRUE(WaitFor([&] { return model.ShowsPicture(0); }));
    EXPECT_EQ(DecorationSize(model, 0), QSize(128, 85));
    // The caption is the bare file name, without the folders and the query of the URL.
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("photo.png"));
    const QString tip = ToolTip(model, 0);
    // The tip has a line each for the URL, the file, the pixel size and the byte count. The count
    // depends on the PNG writer, so only its ending is compared below.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("http://pictures.test/a/photo.png?size=large\n") +
                               QString::fromStdString(photo) +
                               QStringLiteral("\n300 x 200 pixels\n")))
        << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(QStringLiteral(" bytes")));

    // The corrupt and the huge file were asked for and gave up; their size is known from the
    // header all the same.
    ASSERT_TRUE(WaitFor([&] { return ToolTip(model, 3).contains(QStringLiteral("pixels")); }));
    // The numbers are written for the user's locale, perhaps as 100,000, so the separator is taken
    // out before comparing.
    EXPECT_TRUE(ToolTip(model, 3)
                    .remove(QLocale().groupSeparator())
                    .contains(QStringLiteral("100000 x 100000 pixels")));
    // The checks below expect that nothing changes, which proves little while a result is still on
    // its way. So the decodes are waited for first, and then the events they leave behind are
    // handled.
    model.WaitForDecodes();
    QCoreApplication::processEvents();
    for (const int row : {1, 2, 3}) {
        EXPECT_FALSE(model.ShowsPicture(row)) << row;
        EXPECT_EQ(DecorationSize(model, row), QSize(ThumbnailEdge, ThumbnailEdge)) << row;
    }
    // Without a file the tip is the URL alone, with no empty lines for the missing parts.
    EXPECT_EQ(ToolTip(model, 2), QStringLiteral("http://pictures.test/never.png"));
    // A file that cannot be decoded is no reason to interrupt the user with a message.
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(ThumbnailViewTest, OnlyTilesThatAreShownAreDecoded)
{
    const auto form = OpenWindow();
    ShowThumbnails(*form, true);
    ImageTileModel& model = form->Thumbnails().Model();
    constexpr int Count = 400;
    for (int i = 0; i < Count; ++i) {
        const std::string name = std::to_string(i) + ".png";
        form->ImageAdded("http://pictures.test/" + name, i + 1);
        // The picture is written before ImageSaved runs, as it is an argument of the call, so the
        // file is there when the tile asks for it.
        form->ImageSaved("http://pictures.test/" + name, Picture(name, {40, 30}));
    }
    ASSERT_TRUE(WaitFor([&] { return model.ShowsPicture(0); }));
    // A loose bound, as the number of tiles on screen depends on the window and its font. Decoding
    // every file would reach 400; the limit is 200.
    EXPECT_LT(model.DecodesStarted(), Count / 2);
    EXPECT_FALSE(model.ShowsPicture(Count - 1));

    form->Ui().ThumbnailView->scrollToBottom();
    ASSERT_TRUE(WaitFor([&] { return model.ShowsPicture(Count - 1); }));
    // The counter runs on from the first screenful, so the tiles at the top and at the bottom
    // together stay under half.
    EXPECT_LT(model.DecodesStarted(), Count / 2);
}

// Files that hold a decode until the test lets go: a reader opening one waits for a writer.
class HeldFiles
{
public:
    // Makes a named pipe. Opening it to read blocks until someone opens it to write, so a decode
    // thread that takes this path is stuck there until LetWaitingGo reaches it.
    std::string Add(const std::filesystem::path& path)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        m_paths.push_back(path.string());
        return path.string();
    }

    // Lets every decode waiting on one of the files go on, to find it empty; notes which.
    void LetWaitingGo(std::set<std::string>& released) const
    {
        for (const std::string& path : m_paths) {
            // Opening a pipe to write without blocking fails when nobody has it open to read. So
            // success means that a decode is waiting on this very file, and failure that none has
            // got to it.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                continue;
            // Closing without writing gives the reader an immediate end of file, so the decode
            // ends without a picture and its thread is free for the next one.
            close(writer);
            // The caller's set gathers names over many calls; a file released twice is noted once.
            released.insert(path);
        }
    }

private:
    std::vector<std::string> m_paths;
};

TEST_F(ThumbnailViewTest, TilesScrolledPastAreNotDecodedAndTheShownOnesGoFirst)
{
    const auto form = OpenWindow();
    ShowThumbnails(*form, true);
    ImageTileModel& model = form->Thumbnails().Model();
    QListView& view = *form->Ui().ThumbnailView;
    constexpr int Count = 400;
    constexpr int Pictures = 100;
    HeldFiles held;
    for (int i = 0; i < Count; ++i) {
        const std::string name = std::to_string(i) + ".png";
        form->ImageAdded("http://pictures.test/" + name, i + 1);
        // Rows 0 to 299 get pipes and rows 300 to 399 real pictures, so the tiles at the bottom
        // can be decoded while those above them would hold a thread.
        form->ImageSaved("http://pictures.test/" + name, i < Count - Pictures
                                                             ? held.Add(Images() / name)
                                                             : Picture(name, {40, 30}));
    }
    // Every decode thread waits on a file of the first screenful while the tiles fly past.
    ASSERT_TRUE(WaitFor([&] { return model.DecodesStarted() > 0; }));
    std::set<std::string> firstScreenful;
    // Taken before the scrolling starts, since ShownRows answers for the current position. Only
    // these files may have been opened by a decode.
    for (const int row : ShownRows(view, model))
        firstScreenful.insert(model.FileAt(row).toStdString());
    QScrollBar& bar = *view.verticalScrollBar();
    for (int step = 1; step <= 20; ++step) {
        // Multiplying before dividing makes the last step land exactly on the maximum: with a
        // maximum of 1010, step 1 gives 50 and step 20 gives 1010.
        bar.setValue(bar.maximum() * step / 20);
        // Paints at once, so the tiles at each stop really ask for their pictures. With update,
        // the steps could merge into a single paint at the end.
        view.viewport()->repaint();
    }

    std::set<std::string> released;
    // Releases again on each try, because a freed thread may take another pipe from the first
    // screenful and wait once more.
    ASSERT_TRUE(WaitFor([&] {
        held.LetWaitingGo(released);
        return model.ShowsPicture(Count - 1);
    }));
    // A released file was one a decode had opened. A name from outside the first screenful would
    // mean that a tile scrolled past was still decoded.
    for (const std::string& file : released)
        EXPECT_TRUE(firstScreenful.contains(file)) << file;
    for (const int row : ShownRows(view, model))
        EXPECT_TRUE(WaitFor([&] { return model.ShowsPicture(row); })) << row;
}

TEST_F(ThumbnailViewTest, TheToolTipTellsThePixelSizeAsShown)
{
    const auto form = OpenWindow();
    ShowThumbnails(*form, true);
    ImageTileModel& model = form->Thumbnails().Model();
    const std::string source = Picture("source.png", {300, 200});
    const std::string turned = (Images() / "turned.jpg").string();
    // Orientation 6: shown turned a quarter clockwise.
    ASSERT_TRUE(testing::JpegWithOrientation(QString::fromStdString(source),
                                             QString::fromStdString(turned), 6));
    form->ImageAdded("http://pictures.test/turned.jpg", 1);
    form->ImageSaved("http://pictures.test/turned.jpg", turned);
    ASSERT_TRUE(WaitFor([&] { return model.ShowsPicture(0); }));
    // The file stores 300 x 200; the tip gives the size after turning, and the tile follows it:
    // 200 * 128 / 300 = 85.3, so 85 x 128.
    EXPECT_TRUE(ToolTip(model, 0).contains(QStringLiteral("\n200 x 300 pixels\n")))
        << ToolTip(model, 0).toStdString();
    EXPECT_EQ(DecorationSize(model, 0), QSize(85, 128));
}

TEST_F(ThumbnailViewTest, SwitchingKeepsTheSelectedUrlSelected)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    for (int i = 0; i < 5; ++i)
        form->ImageAdded("http://pictures.test/" + std::to_string(i) + ".png", i + 1);
    EXPECT_EQ(ui.ImageListStack->currentWidget(), ui.ListBox2);
    // Row 3 is selected in the list, and row 1 later in the tiles, so each direction of the switch
    // has to carry over a choice of its own.
    ui.ListBox2->setCurrentRow(3);

    ShowThumbnails(*form, true);
    EXPECT_EQ(ui.ImageListStack->currentWidget(), ui.ThumbnailView);
    QModelIndexList selected = ui.ThumbnailView->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    // Compared through the URL role, as the tile's caption is only a file name.
    EXPECT_EQ(selected.constFirst().data(ImageTileModel::UrlRole).toString(),
              QStringLiteral("http://pictures.test/3.png"));

    ui.ThumbnailView->setCurrentIndex(ui.ThumbnailView->model()->index(1, 0));
    ShowThumbnails(*form, false);
    EXPECT_EQ(ui.ImageListStack->currentWidget(), ui.ListBox2);
    ASSERT_EQ(ui.ListBox2->selectedItems().size(), 1);
    EXPECT_EQ(ui.ListBox2->selectedItems().constFirst()->text(),
              QStringLiteral("http://pictures.test/1.png"));

    // Nothing selected stays nothing selected.
    ui.ListBox2->clearSelection();
    ShowThumbnails(*form, true);
    EXPECT_TRUE(ui.ThumbnailView->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(ThumbnailViewTest, TheTileMenuOpensCopiesAndDeletesTheSavedFile)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ShowThumbnails(*form, true);
    ImageTileModel& model = form->Thumbnails().Model();
    const std::string file = Picture("kite.png", {60, 60});
    form->ImageAdded("http://pictures.test/kite.png", 1);
    form->ImageAdded("http://pictures.test/never.png", 2);
    form->ImageSaved("http://pictures.test/kite.png", file);
    ASSERT_TRUE(WaitFor([&] { return model.ShowsPicture(0); }));

    // A tile that was not saved has only its URL to offer.
    ui.ThumbnailView->setCurrentIndex(model.index(1));
    emit ui.ThumbnailView->customContextMenuRequested(
        ui.ThumbnailView->visualRect(model.index(1)).center());
    EXPECT_FALSE(ui.OpenThumbnailAction->isEnabled());
    EXPECT_FALSE(ui.OpenThumbnailFolderAction->isEnabled());
    EXPECT_FALSE(ui.DeleteThumbnailFileAction->isEnabled());
    EXPECT_TRUE(ui.CopyThumbnailUrlAction->isEnabled());
    // The menu is closed before the test goes on, or it would stay open over the steps that
    // follow.
    ui.ThumbnailMenu->close();
    emit ui.ThumbnailView->doubleClicked(model.index(1));
    // A double click on a tile without a file opens nothing, in line with the disabled actions.
    EXPECT_TRUE(dialogs.Opened.empty());

    ui.ThumbnailView->setCurrentIndex(model.index(0));
    emit ui.ThumbnailView->customContextMenuRequested(
        ui.ThumbnailView->visualRect(model.index(0)).center());
    EXPECT_TRUE(ui.OpenThumbnailAction->isEnabled());
    EXPECT_TRUE(ui.DeleteThumbnailFileAction->isEnabled());
    ui.ThumbnailMenu->close();
    ui.OpenThumbnailAction->trigger();
    ui.OpenThumbnailFolderAction->trigger();
    emit ui.ThumbnailView->doubleClicked(model.index(0));
    ui.CopyThumbnailUrlAction->trigger();
    const QUrl saved = QUrl::fromLocalFile(QString::fromStdString(file));
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(Images().string()));
    // In the order of the steps above: the file from the menu, its folder, then the file again
    // from the double click. Copying the URL opens nothing.
    EXPECT_EQ(dialogs.Opened, (std::vector<QUrl>{saved, folder, saved}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("http://pictures.test/kite.png"));

    // Asked first; No keeps the file.
    ui.DeleteThumbnailFileAction->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1U);
    EXPECT_EQ(dialogs.Messages.back().Caption, QStringLiteral("Confirmation"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(model.ShowsPicture(0));

    // The faked dialog gives this answer from here on, so the second deletion goes through.
    dialogs.Answer = QMessageBox::Yes;
    ui.DeleteThumbnailFileAction->trigger();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The row goes back to its state before saving, with placeholder and bare URL, but stays in
    // both lists: deleting a file does not take back that the image was found.
    EXPECT_FALSE(model.ShowsPicture(0));
    EXPECT_EQ(DecorationSize(model, 0), QSize(ThumbnailEdge, ThumbnailEdge));
    EXPECT_EQ(ToolTip(model, 0), QStringLiteral("http://pictures.test/kite.png"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(ui.ListBox2->count(), 2);
    EXPECT_EQ(ui.ListBox2->item(0)->text(), QStringLiteral("http://pictures.test/kite.png"));
    // One question for each attempt. A failed deletion would have added a third message.
    EXPECT_EQ(dialogs.Messages.size(), 2U) << "no error";
}

TEST_F(ThumbnailViewTest, TheChoiceIsStoredOnlyWhenTheUserMakesIt)
{
    // Kept outside the blocks, as the second window's settings are compared with it too.
    std::string firstStart;
    {
        const auto form = OpenWindow();
        ASSERT_TRUE(form->FlushSettings());
        firstStart = ReadFileBytes(places.SettingsFile());
        EXPECT_FALSE(form->Ui().ThumbnailsAction->isChecked());
        // The key is left out while the default holds, so the file shows whether the user has
        // chosen.
        EXPECT_EQ(firstStart.find("ShowThumbnails"), std::string::npos);

        form->Ui().ThumbnailsAction->trigger();
        ASSERT_TRUE(form->FlushSettings());
        // Comparing the whole file shows that the choice adds one line and changes nothing else.
        EXPECT_EQ(ReadFileBytes(places.SettingsFile()), firstStart + "ShowThumbnails=1\r\n");
    }
    // Read after the first window is gone, so it includes whatever closing the window may store.
    const std::string chosen = ReadFileBytes(places.SettingsFile());
    {
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        EXPECT_TRUE(ui.ThumbnailsAction->isChecked());
        EXPECT_EQ(ui.ImageListStack->currentWidget(), ui.ThumbnailView);
        ASSERT_TRUE(form->FlushSettings());
        // Taking over the stored choice at start must not change the file, although it checks the
        // same action as a click does.
        EXPECT_EQ(ReadFileBytes(places.SettingsFile()), chosen);

        ui.ThumbnailsAction->trigger();
        ASSERT_TRUE(form->FlushSettings());
        EXPECT_EQ(ui.ImageListStack->currentWidget(), ui.ListBox2);
        // Switching off is a choice as well: the line stays with 0 in place of 1 instead of being
        // removed.
        EXPECT_EQ(ReadFileBytes(places.SettingsFile()), firstStart + "ShowThumbnails=0\r\n");
    }
}

TEST_F(ThumbnailViewTest, StartEmptiesTheTilesWithTheList)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    form->ImageAdded("http://pictures.test/old.png", 1);
    ASSERT_EQ(form->Thumbnails().Model().rowCount(), 1);
    // An invalid timeout ends Start right after the lists are emptied.
    ui.Edit3->setText(QStringLiteral("soon"));
    // Goes through the button as a user would; the one image added above has to be gone from the
    // list and the tiles alike.
    ui.BitBtn1->click();
    EXPECT_EQ(ui.ListBox2->count(), 0);
    EXPECT_EQ(form->Thumbnails().Model().rowCount(), 0);
}

} // namespace
} // namespace zelmora
