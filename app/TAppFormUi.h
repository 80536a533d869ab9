// The controls of the main window under their designer names, built the way a form file would
// build them.
#pragma once

#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace zelmora {

class JournalOptions;
class TSpinEdit;

// The square a thumbnail fits into, in pixels.
inline constexpr int ThumbnailEdge = 128;

struct TAppFormUi
{
    void Setup(QMainWindow* form);

    // Main menu.
    QMenu* File1 = nullptr;
    // Goes on with the last job of the folder in Edit5, with that job's own settings.
    QAction* ResumeJobAction = nullptr;
    QAction* ExportURLList1 = nullptr;
    QAction* ExportImageList1 = nullptr;
    // Where each picture of the folder's last job came from, as CSV or JSON Lines.
    QAction* ExportReportAction = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* ViewMenu = nullptr;
    // The image list as thumbnails instead of lines.
    QAction* ThumbnailsAction = nullptr;
    QMenu* Settings1 = nullptr;
    // Opens the connection options: referrer, cookies, proxy, wait, robots.txt.
    QAction* ConnectionAction = nullptr;
    QAction* ResettoDefaults1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* UpdateNotifications1 = nullptr;
    QAction* SendFeedback1 = nullptr;
    QAction* About1 = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QPlainTextEdit* Edit7 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* CheckBoxBrowser = nullptr;
    QCheckBox* CheckBoxCCL = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QPlainTextEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    // "Browser Engine" of the URL tab: renders the job's pages instead of fetching them.
    QCheckBox* UrlBrowserEngineCheckBox = nullptr;

    QWidget* Panel7 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QToolButton* Button1 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    // The journal checks, under the folder row.
    JournalOptions* JournalRow = nullptr;

    QSplitter* Splitter1 = nullptr;
    QWidget* OptionRows = nullptr;
    QWidget* Panel2 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QCheckBox* CheckBoxRecursive = nullptr;
    QWidget* Panel4 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QWidget* Panel8 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QWidget* Panel5 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QWidget* Panel9 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    TSpinEdit* SpinEdit2 = nullptr;
    TSpinEdit* ConnectionsEdit = nullptr;
    // Checks on each saved file; a dimension of 0 is not checked.
    QWidget* ImageChecksRow = nullptr;
    QCheckBox* OnlyRealImagesCheckBox = nullptr;
    TSpinEdit* MinimumWidthEdit = nullptr;
    TSpinEdit* MinimumHeightEdit = nullptr;
    QCheckBox* SkipDuplicatesCheckBox = nullptr;
    QWidget* Panel6 = nullptr;
    QPlainTextEdit* MemoIgnore = nullptr;

    QSplitter* Splitter2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QListView* ListView1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    // Shows ListBox2 or ThumbnailView.
    QStackedWidget* ImageListStack = nullptr;
    QListWidget* ListBox2 = nullptr;
    QListView* ThumbnailView = nullptr;

    // Status bar panels 0, 1 and 2.
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    // The image files of the job that stay in the folder.
    QLabel* SavedFilesPanel = nullptr;
    // The images an earlier job saved, not asked for again; shown for jobs that fetch only new
    // images.
    QLabel* KnownFilesPanel = nullptr;
    QLabel* StatusPanel2 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* CopyURL1 = nullptr;
    QAction* GotoWebPage1 = nullptr;
    QAction* ShowSource1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* CopyEmail1 = nullptr;
    QMenu* ThumbnailMenu = nullptr;
    QAction* OpenThumbnailAction = nullptr;
    QAction* OpenThumbnailFolderAction = nullptr;
    QAction* CopyThumbnailUrlAction = nullptr;
    QAction* DeleteThumbnailFileAction = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QMenu* PopupMenu4 = nullptr;

    QTimer* TimerTotalUrls = nullptr;
};

} // namespace zelmora
