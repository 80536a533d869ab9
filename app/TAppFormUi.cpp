/*
 * Builds the main window's controls in one pass and leaves their pointers in the struct, where
 * other code finds them; they are null until Setup has run. The helpers make the recurring pieces,
 * such as option rows, validated fields and edit menus, and Setup puts them together from the menu
 * bar down to the status bar. Widgets are mostly made without a parent and get one when a layout,
 * splitter or stack takes them in, so a control left out of its container would have no owner.
 * Setup connects no signals and does not start the timer.
 */
#include "TAppFormUi.h"

#include "CrawlJob.h"
#include "JournalOptions.h"
#include "NamedControl.h"
#include "TSpinEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace zelmora {
namespace {

// The menu becomes the action's parent and deletes it with itself. The object name is what
// findChild looks up, so renaming an action can break a lookup by name.
QAction* NamedAction(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// One row of the option panels: the widgets side by side, with small margins.
QWidget* Row(const char* name, std::initializer_list<QWidget*> widgets)
{
    // The row has no parent yet; the caller has to place it in a layout. The row's own layout is
    // installed at once, so each widget added below becomes a child of the row.
    auto* row = Named<QWidget>(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return row;
}

// The buddy link ties the caption to its field, which is how accessibility tools find a name for
// the field. The field has to exist first, so the controls are created before the rows that show
// them.
QLabel* Caption(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QPushButton* StartButton(const char* name)
{
    auto* button = Named<QPushButton>(name, QStringLiteral("Start"));
    // font() returns a const reference, so the change is made on a copy and set back; family and
    // size stay those of the style.
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setMinimumWidth(90);
    return button;
}

QPlainTextEdit* InputBox(const char* name)
{
    auto* box = Named<QPlainTextEdit>(name);
    QFont font = box->font();
    // A size in pixels does not follow the screen's font resolution, as a size in points would.
    font.setPixelSize(16);
    box->setFont(font);
    return box;
}

QLineEdit* DigitsField(const char* name)
{
    auto* field = Named<QLineEdit>(name, QStringLiteral("5000"));
    // The star also accepts an empty field, and there is no limit on length, so whoever reads the
    // number has to handle "" and values too large for an int. The field is the validator's parent
    // and deletes it.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    // Room for ten digits plus 12 pixels for the frame: with digits 7 pixels wide the field is 82
    // wide. It is measured once, so a later font change does not resize it.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    return field;
}

// Extension lists are kept in lower case, whatever is typed or pasted.
class LowerCaseValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    // Nothing is rejected. The line edit takes back the changed input, so typing "JPG Png" leaves
    // "jpg png" in the field.
    State validate(QString& input, int&) const override
    {
        input = input.toLower();
        return Acceptable;
    }
};

QLineEdit* ExtensionsField(const char* name, std::string_view text)
{
    // A string_view need not end in a null character, so its length is passed along with the
    // pointer.
    auto* field = Named<QLineEdit>(name, QString::fromUtf8(text.data(), qsizetype(text.size())));
    field->setValidator(new LowerCaseValidator(field));
    field->setToolTip(QStringLiteral("Extensions must be separated by space."));
    return field;
}

// The "Edit" menu of a text box: Undo, Cut, Copy, Paste, Delete, Select All.
QMenu* EditMenu(QPlainTextEdit* box, const char* menuName, const std::array<const char*, 6>& names)
{
    // The names are taken by position, in the order of the entries: names[0] goes to Undo and
    // names[5] to Select All. The menu is a child of the box and goes away with it.
    auto* menu = Named<QMenu>(menuName, box);
    NamedAction(menu, names[0], QStringLiteral("Undo"));
    menu->addSeparator();
    NamedAction(menu, names[1], QStringLiteral("Cut"));
    NamedAction(menu, names[2], QStringLiteral("Copy"));
    NamedAction(menu, names[3], QStringLiteral("Paste"));
    NamedAction(menu, names[4], QStringLiteral("Delete"));
    menu->addSeparator();
    NamedAction(menu, names[5], QStringLiteral("Select All"));
    // The box now emits customContextMenuRequested instead of opening its built-in menu; a handler
    // has to pop this one up.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    return menu;
}

// Tiles in rows that wrap with the box's width, each picture above its name.
QListView* ThumbnailGrid(const char* name)
{
    auto* view = Named<QListView>(name);
    view->setViewMode(QListView::IconMode);
    view->setMovement(QListView::Static);
    // Adjust lays the tiles out again on each resize; with the default, Fixed, the rows would keep
    // their first arrangement.
    view->setResizeMode(QListView::Adjust);
    view->setWrapping(true);
    view->setDragEnabled(false);
    // Lets the view measure one item and use that size for the rest, which holds as long as the
    // tiles are all alike.
    view->setUniformItemSizes(true);
    view->setIconSize(QSize(ThumbnailEdge, ThumbnailEdge));
    const int textHeight = view->fontMetrics().height();
    // One cell holds the picture, one line of text and some space around them: with text 16 pixels
    // high it is 152 wide and 160 high. A larger ThumbnailEdge enlarges the cell with it.
    view->setGridSize(QSize(ThumbnailEdge + 24, ThumbnailEdge + textHeight + 16));
    // Cutting long names in the middle keeps both the start and the file extension readable. It
    // goes with word wrap being off, as the cell has height for a single line.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setWordWrap(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    return view;
}

} // namespace

// Meant to run once for a window, since each call creates a new set of controls and overwrites the
// pointers to the last one.
void TAppFormUi::Setup(QMainWindow* form)
{
    form->setObjectName(QStringLiteral("AppForm"));

    // The window creates its menu bar on this first request and owns it.
    QMenuBar* menus = form->menuBar();
    File1 = Named<QMenu>("File1", QStringLiteral("&File"), form);
    menus->addMenu(File1);
    // Enabled by what the folder holds, looked at whenever the menu opens.
    ResumeJobAction = NamedAction(File1, "ResumeJobAction", QStringLiteral("Resume Job"));
    ResumeJobAction->setEnabled(false);
    File1->addSeparator();
    ExportURLList1 = NamedAction(File1, "ExportURLList1", QStringLiteral("Export URL List..."));
    ExportImageList1 =
        NamedAction(File1, "ExportImageList1", QStringLiteral("Export Image List..."));
    ExportReportAction =
        NamedAction(File1, "ExportReportAction", QStringLiteral("Export Report..."));
    ExportReportAction->setEnabled(false);
    File1->addSeparator();
    Exit1 = NamedAction(File1, "Exit1", QStringLiteral("Exit"));
    ViewMenu = Named<QMenu>("ViewMenu", QStringLiteral("&View"), form);
    menus->addMenu(ViewMenu);
    ThumbnailsAction = NamedAction(ViewMenu, "ThumbnailsAction", QStringLiteral("Thumbnails"));
    // The action starts unchecked, which agrees with ImageListStack showing ListBox2 first; a
    // change to one start state needs the other changed too.
    ThumbnailsAction->setCheckable(true);
    Settings1 = Named<QMenu>("Settings1", QStringLiteral("&Settings"), form);
    menus->addMenu(Settings1);
    ConnectionAction = NamedAction(Settings1, "ConnectionAction", QStringLiteral("Connection..."));
    Settings1->addSeparator();
    ResettoDefaults1 =
        NamedAction(Settings1, "ResettoDefaults1", QStringLiteral("Reset to Defaults..."));
    Help1 = Named<QMenu>("Help1", QStringLiteral("&Help"), form);
    menus->addMenu(Help1);
    Help2 = NamedAction(Help1, "Help2", QStringLiteral("Online Help"));
    Help2->setShortcut(QKeySequence(Qt::Key_F1));
    Help1->addSeparator();
    UpdateNotifications1 =
        NamedAction(Help1, "UpdateNotifications1", QStringLiteral("Update Notifications"));
    UpdateNotifications1->setCheckable(true);
    // Set before anything can be connected to the action, so no handler runs for this initial
    // check.
    UpdateNotifications1->setChecked(true);
    Help1->addSeparator();
    SendFeedback1 = NamedAction(Help1, "SendFeedback1", QStringLiteral("Send Feedback..."));
    About1 = NamedAction(Help1, "About1", QStringLiteral("About..."));

    // Tab "Download by Query".
    TabSheet1 = Named<QWidget>("TabSheet1");
    Edit7 = InputBox("Edit7");
    Edit7->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit7->setPlainText(QString::fromUtf8(DefaultQuery.data(), qsizetype(DefaultQuery.size())));
    ComboBox2 = Named<QComboBox>("ComboBox2");
    // The items follow the array, so index i in the box is SearchEngineNames[i]. Sorting or
    // filtering the box would break that match.
    for (const std::string_view engine : SearchEngineNames)
        ComboBox2->addItem(QString::fromUtf8(engine.data(), qsizetype(engine.size())));
    ComboBox2->setMaxVisibleItems(20);
    QFont bold = ComboBox2->font();
    bold.setBold(true);
    ComboBox2->setFont(bold);
    CheckBoxBrowser = Named<QCheckBox>("CheckBoxBrowser", QStringLiteral("Browser Engine"));
    CheckBoxCCL = Named<QCheckBox>("CheckBoxCCL", QStringLiteral("Creative Commons"));
    // An explicit hide outlasts the showing of the window: the box stays out of sight, and its
    // place in the column closes up, until setVisible(true) is called on it.
    CheckBoxCCL->setVisible(false);
    BitBtn6 = StartButton("BitBtn6");
    CheckBox5 = Named<QCheckBox>("CheckBox5", QStringLiteral("Show Options"));
    {
        // The two columns are made without a parent; addLayout below hands them to the tab's
        // layout, and their widgets become children of the tab.
        auto* engineColumn = new QVBoxLayout;
        engineColumn->addWidget(ComboBox2);
        engineColumn->addWidget(CheckBoxBrowser);
        engineColumn->addWidget(CheckBoxCCL);
        // The stretch takes up the spare height, so the controls stay together at the top.
        engineColumn->addStretch();
        auto* startColumn = new QVBoxLayout;
        startColumn->addWidget(BitBtn6);
        startColumn->addWidget(CheckBox5);
        startColumn->addStretch();
        auto* layout = new QHBoxLayout(TabSheet1);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* label = Caption(QStringLiteral("Search Query:"), Edit7);
        // The box beside it is several lines high, and a centred caption would not line up with
        // its first line.
        label->setAlignment(Qt::AlignTop);
        layout->addWidget(label);
        // With the one stretch factor in this row, the box gets the extra width when the window
        // grows.
        layout->addWidget(Edit7, 1);
        layout->addLayout(engineColumn);
        layout->addLayout(startColumn);
    }

    // Tab "Download by URL".
    TabSheet2 = Named<QWidget>("TabSheet2");
    Edit1 = InputBox("Edit1");
    // Without wrapping a long URL stays on one line, so each line break on screen is one in the
    // text.
    Edit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Edit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit1->setPlainText(QString::fromStdString(MakerHomePage()));
    BitBtn1 = StartButton("BitBtn1");
    CheckBox1 = Named<QCheckBox>("CheckBox1", QStringLiteral("Show Options"));
    UrlBrowserEngineCheckBox =
        Named<QCheckBox>("UrlBrowserEngineCheckBox", QStringLiteral("Browser Engine"));
    {
        auto* browserColumn = new QVBoxLayout;
        browserColumn->addWidget(UrlBrowserEngineCheckBox);
        browserColumn->addStretch();
        auto* startColumn = new QVBoxLayout;
        startColumn->addWidget(BitBtn1);
        startColumn->addWidget(CheckBox1);
        startColumn->addStretch();
        auto* layout = new QHBoxLayout(TabSheet2);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* label = Caption(QStringLiteral("Start URLs:"), Edit1);
        label->setAlignment(Qt::AlignTop);
        layout->addWidget(label);
        layout->addWidget(Edit1, 1);
        layout->addLayout(browserColumn);
        layout->addLayout(startColumn);
    }

    PageControl1 = Named<QTabWidget>("PageControl1");
    // The height covers the tab bar and the page. Being fixed, it leaves any extra window height
    // to the lists further down.
    PageControl1->setFixedHeight(100);
    // The order of these calls sets the tab indexes: 0 is the query tab, 1 the URL tab. If the
    // icon theme lacks an icon, the tab shows its text alone.
    PageControl1->addTab(TabSheet1, QIcon::fromTheme(QStringLiteral("system-search")),
                         QStringLiteral("Download by Query"));
    PageControl1->addTab(TabSheet2, QIcon::fromTheme(QStringLiteral("applications-internet")),
                         QStringLiteral("Download by URL"));

    // Folder row.
    CheckBox2 = Named<QCheckBox>("CheckBox2", QStringLiteral("Download to Folder:"));
    CheckBox2->setChecked(true);
    Edit5 = Named<QLineEdit>("Edit5");
    Button1 = Named<QToolButton>("Button1");
    // fromTheme finds nothing where there is no icon theme, and a tool button without icon or text
    // would be blank, so the style's own folder icon stands in.
    Button1->setIcon(QIcon::fromTheme(QStringLiteral("folder"),
                                      form->style()->standardIcon(QStyle::SP_DirOpenIcon)));
    Button1->setToolTip(QStringLiteral("Open Folder"));
    BitBtn7 = Named<QPushButton>("BitBtn7", QStringLiteral("Browse..."));
    Panel7 = Row("Panel7", {CheckBox2, Edit5, Button1, BitBtn7});
    // Replaces the 2 pixel top and bottom margins from Row with 4, in line with the tab pages.
    Panel7->layout()->setContentsMargins(4, 4, 4, 4);
    // Created without a parent; the central layout below takes it in.
    JournalRow = new JournalOptions;

    // Option rows.
    RadioButton2 = Named<QRadioButton>("RadioButton2", QStringLiteral("Subdomain Name Only"));
    RadioButton1 = Named<QRadioButton>("RadioButton1", QStringLiteral("Domain Name Only"));
    RadioButton3 = Named<QRadioButton>("RadioButton3", QStringLiteral("All Domain Names"));
    // Radio buttons exclude each other among children of the same parent. These three become a
    // group by sharing Panel2, and one moved to another row could be checked beside the others.
    RadioButton3->setChecked(true);
    // Unchecked until the settings are applied, which checks it unless told otherwise.
    CheckBoxRecursive = Named<QCheckBox>("CheckBoxRecursive", QStringLiteral("Recursive URL Scan"));
    Panel2 = Row("Panel2", {RadioButton2, RadioButton1, RadioButton3, CheckBoxRecursive});
    // Row installs a QHBoxLayout, which is what this cast relies on, as QLayout itself has no
    // addStretch. The stretch packs the controls to the left.
    static_cast<QHBoxLayout*>(Panel2->layout())->addStretch();

    Edit3 = DigitsField("Edit3");
    Edit4 = DigitsField("Edit4");
    ComboBox1 = Named<QComboBox>("ComboBox1");
    ComboBox1->setEditable(true);
    // Return keeps the typed agent in the field without adding it to the presets.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string_view agent : AgentPresets)
        ComboBox1->addItem(QString::fromUtf8(agent.data(), qsizetype(agent.size())));
    // The agents are long: the field fits the window instead of the window fitting them.
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(8);
    // Expanding lets the field take the rest of the row, so Panel4 needs no stretch at its end.
    ComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Panel4 = Row("Panel4", {Caption(QStringLiteral("Connection Timeout (ms):"), Edit3), Edit3,
                            Caption(QStringLiteral("Response Timeout (ms):"), Edit4), Edit4,
                            Caption(QStringLiteral("Agent:"), ComboBox1), ComboBox1});

    Edit6 = ExtensionsField("Edit6", DefaultImageExtensions);
    Panel8 = Row("Panel8", {Caption(QStringLiteral("Image Extensions:"), Edit6), Edit6});
    Edit2 = ExtensionsField("Edit2", DefaultIgnoreUrlExtensions);
    Panel5 = Row("Panel5", {Caption(QStringLiteral("Ignore URL Extensions:"), Edit2), Edit2});

    // No bounds for the minimum size (any 32-bit number), 1 to 999999999 for the limit.
    SpinEdit1 = Named<TSpinEdit>("SpinEdit1", 0, 0);
    // A new TSpinEdit shows its minimum, here 0, so a different starting value has to be set
    // afterwards.
    SpinEdit1->SetValue(1024);
    SpinEdit2 = Named<TSpinEdit>("SpinEdit2", 1, 999999999);
    SpinEdit2->SetValue(9999);
    // Transfers at once; one keeps a job as it always was.
    ConnectionsEdit = Named<TSpinEdit>("ConnectionsEdit", MinConnections, MaxConnections);
    // The value passes through the bounds: were MinConnections raised above 1, the field would
    // start at that minimum instead.
    ConnectionsEdit->SetValue(1);
    Panel9 =
        Row("Panel9", {Caption(QStringLiteral("Minimum Filesize (bytes):"), SpinEdit1), SpinEdit1,
                       Caption(QStringLiteral("Image Limit:"), SpinEdit2), SpinEdit2,
                       Caption(QStringLiteral("Connections:"), ConnectionsEdit), ConnectionsEdit});
    static_cast<QHBoxLayout*>(Panel9->layout())->addStretch();

    OnlyRealImagesCheckBox =
        Named<QCheckBox>("OnlyRealImagesCheckBox", QStringLiteral("Only real images"));
    // Both sides keep the 0 they are created with, so no dimension is checked until one is
    // entered.
    MinimumWidthEdit = Named<TSpinEdit>("MinimumWidthEdit", 0, MaxImageDimension);
    MinimumHeightEdit = Named<TSpinEdit>("MinimumHeightEdit", 0, MaxImageDimension);
    // The caption names the pair; each side gets a name of its own for screen readers.
    MinimumWidthEdit->setAccessibleName(QStringLiteral("Minimum width"));
    MinimumHeightEdit->setAccessibleName(QStringLiteral("Minimum height"));
    SkipDuplicatesCheckBox =
        Named<QCheckBox>("SkipDuplicatesCheckBox", QStringLiteral("Skip duplicates"));
    ImageChecksRow =
        Row("ImageChecksRow",
            {OnlyRealImagesCheckBox,
             Caption(QStringLiteral("Minimum dimensions:"), MinimumWidthEdit), MinimumWidthEdit,
             new QLabel(QStringLiteral("x")), MinimumHeightEdit, SkipDuplicatesCheckBox});
    static_cast<QHBoxLayout*>(ImageChecksRow->layout())->addStretch();

    MemoIgnore = Named<QPlainTextEdit>("MemoIgnore");
    MemoIgnore->setPlainText(QString::fromStdString(DefaultIgnoreMask()));
    MemoIgnore->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Panel6 = Row("Panel6", {Caption(QStringLiteral("Ignore URLs:"), MemoIgnore), MemoIgnore});
    // Less the margins of 2 above and below, 36 pixels remain for the memo, enough for a line or
    // two; longer masks are reached with the scroll bar.
    Panel6->setFixedHeight(40);
    static_cast<QHBoxLayout*>(Panel6->layout())->setAlignment(Qt::AlignTop);

    OptionRows = Named<QWidget>("OptionRows");
    {
        auto* layout = new QVBoxLayout(OptionRows);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // This is the order on screen, from top to bottom, and it differs from the order of the
        // panel numbers.
        for (QWidget* row : {Panel2, Panel4, Panel8, Panel5, Panel9, ImageChecksRow, Panel6}) {
            // Each row is hidden on its own account, so a row appears when both it and OptionRows
            // are made visible; showing the container alone brings up an empty area.
            row->setVisible(false);
            layout->addWidget(row);
        }
    }

    // Lists.
    GroupBox1 = Named<QGroupBox>("GroupBox1", QStringLiteral("URL List"));
    ListView1 = Named<QListView>("ListView1");
    // Equal row heights let the view measure one row instead of each, which keeps a long list
    // quick. A delegate with rows of varying height would be drawn wrongly.
    ListView1->setUniformItemSizes(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    (new QVBoxLayout(GroupBox1))->addWidget(ListView1);
    GroupBox2 = Named<QGroupBox>("GroupBox2", QStringLiteral("Image List"));
    ListBox2 = Named<QListWidget>("ListBox2");
    ListBox2->setUniformItemSizes(true);
    ListBox2->setContextMenuPolicy(Qt::CustomContextMenu);
    ThumbnailView = ThumbnailGrid("ThumbnailView");
    ImageListStack = Named<QStackedWidget>("ImageListStack");
    // The first page added gets index 0 and becomes the current one, so the window opens with the
    // plain list; ThumbnailView is index 1.
    ImageListStack->addWidget(ListBox2);
    ImageListStack->addWidget(ThumbnailView);
    (new QVBoxLayout(GroupBox2))->addWidget(ImageListStack);
    Splitter2 = Named<QSplitter>("Splitter2", Qt::Horizontal);
    Splitter2->setHandleWidth(5);
    // The lists resize while the handle is being dragged, not just when it is released.
    Splitter2->setOpaqueResize(true);
    Splitter2->addWidget(GroupBox1);
    Splitter2->addWidget(GroupBox2);
    // Keeps a list from being dragged down to no width, where it would seem to have vanished.
    Splitter2->setChildrenCollapsible(false);
    // While this group is hidden, the splitter gives the URL list the full width and shows no
    // handle.
    GroupBox2->setVisible(false);

    Splitter1 = Named<QSplitter>("Splitter1", Qt::Vertical);
    Splitter1->setHandleWidth(5);
    Splitter1->setOpaqueResize(true);
    Splitter1->addWidget(OptionRows);
    Splitter1->addWidget(Splitter2);
    Splitter1->setChildrenCollapsible(false);
    // Index 1 is Splitter2, the second widget added. It alone has a stretch factor, so a taller
    // window enlarges the lists and not the option rows.
    Splitter1->setStretchFactor(1, 1);
    // Agrees with the two "Show Options" boxes, which start unchecked.
    OptionRows->setVisible(false);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1);
    layout->addWidget(Panel7);
    layout->addWidget(JournalRow);
    // The splitter is the one item with a stretch factor, so the tabs, the folder row and the
    // journal row keep their natural height.
    layout->addWidget(Splitter1, 1);
    // The window takes ownership here, and with it come the tabs, rows and lists gathered under
    // the central widget.
    form->setCentralWidget(central);

    StatusPanel0 = Named<QLabel>("StatusPanel0");
    // A fixed width keeps the neighbouring panels from shifting as the text in this one changes.
    StatusPanel0->setFixedWidth(124);
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel1 = Named<QLabel>("StatusPanel1");
    StatusPanel1->setFixedWidth(124);
    StatusPanel1->setAlignment(Qt::AlignCenter);
    SavedFilesPanel = Named<QLabel>("SavedFilesPanel");
    SavedFilesPanel->setFixedWidth(124);
    SavedFilesPanel->setAlignment(Qt::AlignCenter);
    KnownFilesPanel = Named<QLabel>("KnownFilesPanel");
    KnownFilesPanel->setFixedWidth(124);
    KnownFilesPanel->setAlignment(Qt::AlignCenter);
    // Hidden before it is added, the panel has its place between its neighbours but takes no room
    // until it is shown.
    KnownFilesPanel->setVisible(false);
    StatusPanel2 = Named<QLabel>("StatusPanel2");
    // An explicit minimum replaces the label's own, which follows its text; otherwise a long
    // message could force the window wider.
    StatusPanel2->setMinimumWidth(50);
    form->statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // The panels appear from left to right in the order added, and the last one takes the
    // remaining width.
    form->statusBar()->addWidget(StatusPanel0);
    form->statusBar()->addWidget(StatusPanel1);
    form->statusBar()->addWidget(SavedFilesPanel);
    form->statusBar()->addWidget(KnownFilesPanel);
    form->statusBar()->addWidget(StatusPanel2, 1);

    // The popup menus belong to the window but are not in its menu bar; they open when a handler
    // calls popup or exec on them.
    PopupMenu1 = Named<QMenu>("PopupMenu1", form);
    CopyURL1 = NamedAction(PopupMenu1, "CopyURL1", QStringLiteral("Copy URL"));
    GotoWebPage1 = NamedAction(PopupMenu1, "GotoWebPage1", QStringLiteral("Open URL..."));
    ShowSource1 = NamedAction(PopupMenu1, "ShowSource1", QStringLiteral("Show Source..."));
    PopupMenu2 = Named<QMenu>("PopupMenu2", form);
    CopyEmail1 = NamedAction(PopupMenu2, "CopyEmail1", QStringLiteral("Copy Image URL"));
    ThumbnailMenu = Named<QMenu>("ThumbnailMenu", form);
    OpenThumbnailAction = NamedAction(ThumbnailMenu, "OpenThumbnailAction", QStringLiteral("Open"));
    OpenThumbnailFolderAction =
        NamedAction(ThumbnailMenu, "OpenThumbnailFolderAction", QStringLiteral("Open Folder"));
    CopyThumbnailUrlAction =
        NamedAction(ThumbnailMenu, "CopyThumbnailUrlAction", QStringLiteral("Copy URL"));
    ThumbnailMenu->addSeparator();
    DeleteThumbnailFileAction =
        NamedAction(ThumbnailMenu, "DeleteThumbnailFileAction", QStringLiteral("Delete File"));
    // The two edit menus have the same entries under different object names, so each action can be
    // found separately in the window. By position, "Cut1" and "MenuItem9" are both Cut.
    PopupMenu3 = EditMenu(Edit7, "PopupMenu3",
                          {"Undo1", "Cut1", "Copy1", "Paste1", "Delete1", "SelectAll1"});
    PopupMenu4 = EditMenu(
        Edit1, "PopupMenu4",
        {"MenuItem4", "MenuItem9", "MenuItem10", "MenuItem11", "MenuItem12", "MenuItem14"});

    TimerTotalUrls = Named<QTimer>("TimerTotalUrls", form);
    // Sets the period to one second; the timer stays idle until start is called.
    TimerTotalUrls->setInterval(1000);
}

} // namespace zelmora
