/*
 * Drives the main window of an image crawler: it turns the controls into a CrawlJob, has a worker
 * run it and shows the URLs, images and errors that come back. At start-up the settings pass from
 * the ini file through the controls, and later changes of the controls pass back through
 * StoreSetting. A start takes m_jobState from Idle to Starting and Running, a stop takes it to
 * Stopping, and JobFinished brings it back to Idle; the handlers consult it before they act. The
 * worker shares m_state with the window and posts its end as a queued call, which the journal,
 * report and exit paths collect with TakeEndOfLastJob before they go on.
 */
#include "TAppForm.h"

#include "ConnectionDialog.h"
#include "ConnectionSettings.h"
#include "DialogSeam.h"
#include "FileNameFilters.h"
#include "FormatCount.h"
#include "JobInput.h"
#include "JobJournal.h"
#include "JournalOptions.h"
#include "JournalSettings.h"
#include "ListExport.h"
#include "MakerSite.h"
#include "ReportFile.h"
#include "StartupFolders.h"
#include "TAboutBox.h"
#include "TCollector.h"
#include "TFeedbackForm.h"
#include "TSourceForm.h"
#include "TSpinEdit.h"
#include "Text.h"
#include "ThumbnailPane.h"
#include "UrlListModel.h"
#include "VersionInfo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <limits>

namespace zelmora {
namespace {

// The application title the toolkit puts on its own error boxes.
const QString ApplicationTitle = QStringLiteral("Zelmora");

const QString ListFileFilter = QStringLiteral("Text File (*.txt)");
// Two semicolons separate the filters for Qt's file dialog.
const QString ReportFileFilters = QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl)");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A box's text with every line break as CR LF, as the rules read it.
std::string BoxText(const QPlainTextEdit* box)
{
    // The order of the replacements matters: CR LF becomes LF first, or its CR would turn into a
    // second break. "a\r\nb\rc" goes to "a\nb\rc", then "a\nb\nc", and ends as "a\r\nb\r\nc".
    QString text = box->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return Utf8(text);
}

// The reverse of BoxText: the box gets plain LF breaks, since Qt would take the CR and the LF of a
// pair as two.
void SetBoxText(QPlainTextEdit* box, std::string_view crLfText)
{
    QString text = FromUtf8(crLfText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Setting the same text again would clear the undo history, move the cursor and fire
    // textChanged, whose handler stores the setting.
    if (box->toPlainText() != text)
        box->setPlainText(text);
}

// The text split into lines at CR LF, CR or LF.
std::vector<std::string_view> LinesOf(std::string_view text)
{
    // The lines are views into text, so the caller has to keep that text alive for as long as it
    // uses them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // A CR LF pair is one break, so its LF is stepped over. Two pairs in a row still give an
        // empty line: "a\r\n\r\nb" splits into "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A text that ends in a break gets no empty last line: "a\r\n" gives just "a".
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// One URL per line, trimmed, with blank lines dropped. The results are copies, so a temporary
// string can be passed in.
std::vector<std::string> StartUrlsOf(std::string_view boxText)
{
    std::vector<std::string> urls;
    for (const std::string_view line : LinesOf(boxText)) {
        const std::string_view url = Trim(line);
        if (!url.empty())
            urls.emplace_back(url);
    }
    return urls;
}

std::string QueryOf(std::string_view boxText)
{
    // Puts a query typed over several lines on one: "red\r\ncats" becomes "red cats". Looking for
    // CR LF alone is enough because BoxText has already made each break such a pair.
    std::string query(Trim(boxText));
    for (std::size_t at = query.find("\r\n"); at != std::string::npos; at = query.find("\r\n", at))
        query.replace(at, 2, " ");
    return query;
}

// Only the memo as a whole is trimmed. Unlike StartUrlsOf, this keeps the spaces within each line
// and the blank lines between masks, so "a\r\n\r\nb" gives three masks, the middle one empty. A
// blank memo gives none.
std::vector<std::string> IgnoreMasksOf(std::string_view memoText)
{
    const std::string_view text = Trim(memoText);
    std::vector<std::string> masks;
    if (text.empty())
        return masks;
    for (const std::string_view line : LinesOf(text))
        masks.emplace_back(line);
    return masks;
}

// A whole text read as a 32-bit decimal integer with an optional sign.
std::optional<std::int32_t> IntegerOf(std::string_view text)
{
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off here.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to fill the whole text: "12a", " 12" and an empty field are refused, and so
    // is 3000000000, which does not fit into 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The form in which switches are stored. ApplySettings reads some with == "1" and others with !=
// "0", and that choice decides whether a switch without a stored value starts off or on.
std::string FlagOf(bool on)
{
    return on ? "1" : "0";
}

} // namespace

// m_browserModule takes its path from m_places because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so m_places has to be declared before
// m_browserModule.
TAppForm::TAppForm(TAppFormPlaces places, DialogSeam& dialogs)
    : m_places(std::move(places)), m_dialogs(dialogs), m_browserModule(m_places.BrowserModulePath)
{
    ui.Setup(this);
    m_thumbnails = new ThumbnailPane(ui, m_dialogs, this);
    m_harvest = new EdgeHarvest(
        m_browserModule, m_places.BrowserDataFolder, m_state,
        {[this](const QString& entry) { ListImage(entry); },
         [this](const QString& message) { ShowStandardError(message); },
         [this](const std::string& source, const std::string& file) { ImageSaved(source, file); }},
        ui.GroupBox1, m_places.BrowserTiming);
    m_harvest->setParent(this);
    m_urlModel = new UrlListModel(m_state, this);
    ui.ListView1->setModel(m_urlModel);
    // 690 by 453 is the room for the content; the heights of the menu bar and status bar are added
    // so that they take nothing from it.
    resize(690, 453 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // Centres the window by subtracting its own middle from that of the screen's free area. On a
    // free area of 1920 by 1040 at the origin, a window of 690 by 500 goes to (959 - 344, 519 -
    // 249), which is (615, 270). Without a screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The handlers are connected before the settings are read, so a loaded value has the same
    // effects as one set by the user, such as showing rows or enabling fields. Until FormCreate
    // has made m_settings, StoreSetting does nothing.
    ConnectHandlers();
    FormCreate();
    // Only a tab change by the user is stored, so the one made by the settings is not.
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, &TAppForm::PageControl1Change);
}

// The order of the teardown matters: the worker ends first, then the controls are cut off from the
// handlers, then the harvest goes, and the settings writer last. Each step removes something that
// could still call into what the next one destroys.
TAppForm::~TAppForm()
{
    // Only tests close a window during a job (Exit ends the process at once): let the worker
    // finish with this window first. It may be waiting for the window, so keep serving events.
    m_state.RequestStop();
    // Each round handles what is pending, for about 10 ms at most, and then looks at the worker
    // again.
    while (JobRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Override cursors are a stack of the whole application that outlives this window. The one
    // pushed by RunJob has to be popped exactly once, here or in JobFinished, and m_busyCursor
    // tells whether it is still there.
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
    // The controls go after this object's members: whatever they signal on their way out must
    // not reach a handler, which would write a setting.
    for (QObject* control : findChildren<QObject*>())
        QObject::disconnect(control, nullptr, this, nullptr);
    // The harvest's browser sits among the controls, which go before the window's other
    // children: it goes first.
    delete m_harvest;
    m_harvest = nullptr;
    // The rest of the settings go to disk before the window they report to is gone.
    m_settings.reset();
}

void TAppForm::ConnectHandlers()
{
    connect(ui.BitBtn1, &QPushButton::clicked, this, &TAppForm::BitBtn1Click);
    connect(ui.BitBtn6, &QPushButton::clicked, this, &TAppForm::BitBtn6Click);
    connect(ui.TimerTotalUrls, &QTimer::timeout, this, &TAppForm::TimerTotalUrlsTimer);
    connect(ui.CheckBox1, &QCheckBox::toggled, this, &TAppForm::CheckBox1Click);
    connect(ui.CheckBox5, &QCheckBox::toggled, this, &TAppForm::CheckBox5Click);
    connect(ui.CheckBox2, &QCheckBox::toggled, this, &TAppForm::CheckBox2Click);
    // activated comes from a choice by the user and not from setCurrentIndex. The step of
    // ApplySettings that restores the engine therefore does not run this handler and has to set
    // the visibility of CheckBoxCCL itself.
    connect(ui.ComboBox2, &QComboBox::activated, this, &TAppForm::ComboBox2Change);
    connect(ui.CheckBoxBrowser, &QCheckBox::toggled, this, &TAppForm::CheckBoxBrowserClick);
    connect(ui.UrlBrowserEngineCheckBox, &QCheckBox::toggled, this,
            &TAppForm::UrlBrowserEngineCheckBoxClick);
    connect(ui.Button1, &QToolButton::clicked, this, &TAppForm::Button1Click);
    connect(ui.BitBtn7, &QPushButton::clicked, this, &TAppForm::BitBtn7Click);
    connect(ui.Exit1, &QAction::triggered, this, &TAppForm::Exit1Click);
    // The journal actions depend on what is on disk, so they are worked out each time the menu is
    // about to open rather than kept up to date.
    connect(ui.File1, &QMenu::aboutToShow, this, &TAppForm::UpdateJournalActions);
    connect(ui.ResumeJobAction, &QAction::triggered, this, &TAppForm::ResumeJobClick);
    connect(ui.ExportReportAction, &QAction::triggered, this, &TAppForm::ExportReportClick);
    connect(ui.Help2, &QAction::triggered, this, &TAppForm::Help2Click);
    connect(ui.ConnectionAction, &QAction::triggered, this, &TAppForm::ConnectionActionClick);
    connect(ui.ResettoDefaults1, &QAction::triggered, this, &TAppForm::ResettoDefaults1Click);
    // Opened by the auxiliary windows, which this window does not have yet.
    // Enabled once the update check has read the user's choice.
    ui.UpdateNotifications1->setEnabled(false);
    connect(ui.About1, &QAction::triggered, this, &TAppForm::About1Click);
    connect(ui.SendFeedback1, &QAction::triggered, this, &TAppForm::SendFeedback1Click);
    ConnectSettingHandlers();
    ConnectListHandlers();
}

void TAppForm::ConnectSettingHandlers()
{
    // A setting is a single value, so the line breaks of a box are encoded on the way out;
    // applyBox in ApplySettings decodes them on the way in. A box with several lines needs both
    // halves to match.
    connect(ui.Edit7, &QPlainTextEdit::textChanged, this,
            [this] { StoreSetting("SearchQuery", EncodeLineBreaks(BoxText(ui.Edit7))); });
    connect(ui.Edit1, &QPlainTextEdit::textChanged, this,
            [this] { StoreSetting("StartURL", EncodeLineBreaks(BoxText(ui.Edit1))); });
    // Three scopes are held in two keys: "1","0" for the domain, "0","1" for the subdomain and
    // "0","0" for all domains. Both keys are written at each change, so that a leftover "1" of the
    // earlier scope cannot win at the next start.
    const auto storeScope = [this](const char* domainOnly, const char* subDomainOnly) {
        StoreSetting("DomainOnly", domainOnly);
        StoreSetting("SubDomainOnly", subDomainOnly);
    };
    // A change of scope toggles two buttons, the old one off and the new one on. Only the one
    // going on writes, so the result does not depend on which signal comes first.
    connect(ui.RadioButton1, &QRadioButton::toggled, this, [storeScope](bool checked) {
        if (checked)
            storeScope("1", "0");
    });
    connect(ui.RadioButton2, &QRadioButton::toggled, this, [storeScope](bool checked) {
        if (checked)
            storeScope("0", "1");
    });
    connect(ui.RadioButton3, &QRadioButton::toggled, this, [storeScope](bool checked) {
        if (checked)
            storeScope("0", "0");
    });
    connect(ui.CheckBoxRecursive, &QCheckBox::toggled, this,
            [this](bool checked) { StoreSetting("Recursive", FlagOf(checked)); });
    // The lambda keeps the key as a bare pointer, so what is passed has to outlive the connection,
    // as the string literals below do.
    const auto storeText = [this](QLineEdit* field, const char* key) {
        connect(field, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { StoreSetting(key, Utf8(text)); });
    };
    storeText(ui.Edit3, "ConnectionTimeout");
    storeText(ui.Edit4, "ResponseTimeout");
    storeText(ui.Edit6, "ImageExtensions");
    storeText(ui.Edit2, "IgnoreExtensions");
    storeText(ui.Edit5, "DownloadDirectory");
    // The box can be typed into, and this signal covers typed text as well as a choice from the
    // list.
    connect(ui.ComboBox1, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { StoreSetting("Agent", Utf8(text)); });
    // No flush of its own here: the writer makes each value durable as soon as it gets to it,
    // and waiting for that would hold up every keystroke in the memo.
    connect(ui.MemoIgnore, &QPlainTextEdit::textChanged, this,
            [this] { StoreSetting("IgnoreURLs", EncodeLineBreaks(BoxText(ui.MemoIgnore))); });
    ui.SpinEdit1->OnChange(
        [this](std::int32_t value) { StoreSetting("MinimumFilesize", std::to_string(value)); });
    ui.SpinEdit2->OnChange(
        [this](std::int32_t value) { StoreSetting("ImageLimit", std::to_string(value)); });
    // Only a change writes it, so the file of a first start holds no key for it.
    ui.ConnectionsEdit->OnChange(
        [this](std::int32_t value) { StoreSetting("Connections", std::to_string(value)); });
    ConnectImageCheckHandlers();
    // Only the user's changes write the keys, so a first start writes none.
    ui.JournalRow->OnChange([this] { JournalOptionsChange(); });
}

void TAppForm::ConnectImageCheckHandlers()
{
    // Only a change writes them, so the file of a first start holds no key for them.
    connect(ui.OnlyRealImagesCheckBox, &QCheckBox::toggled, this,
            [this](bool checked) { StoreSetting("OnlyRealImages", FlagOf(checked)); });
    ui.MinimumWidthEdit->OnChange(
        [this](std::int32_t value) { StoreSetting("MinimumWidth", std::to_string(value)); });
    ui.MinimumHeightEdit->OnChange(
        [this](std::int32_t value) { StoreSetting("MinimumHeight", std::to_string(value)); });
    connect(ui.SkipDuplicatesCheckBox, &QCheckBox::toggled, this,
            [this](bool checked) { StoreSetting("SkipDuplicates", FlagOf(checked)); });
    // Only the user's choice is stored; the one read at start-up is not.
    connect(ui.ThumbnailsAction, &QAction::triggered, this,
            [this](bool checked) { StoreSetting("ShowThumbnails", FlagOf(checked)); });
}

void TAppForm::ConnectListHandlers()
{
    // The signal gives the position within the widget, while a menu opens at a screen position.
    // popup returns at once, so the handler does not wait for the choice.
    connect(ui.ListView1, &QListView::customContextMenuRequested, this,
            [this](const QPoint& at) { ui.PopupMenu1->popup(ui.ListView1->mapToGlobal(at)); });
    connect(ui.ListBox2, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ui.PopupMenu2->popup(ui.ListBox2->mapToGlobal(at)); });
    connect(ui.CopyURL1, &QAction::triggered, this, &TAppForm::CopyURL1Click);
    connect(ui.GotoWebPage1, &QAction::triggered, this, &TAppForm::GotoWebPage1Click);
    connect(ui.ShowSource1, &QAction::triggered, this, &TAppForm::ShowSource1Click);
    connect(ui.CopyEmail1, &QAction::triggered, this, &TAppForm::CopyEmail1Click);
    connect(ui.ExportURLList1, &QAction::triggered, this, &TAppForm::ExportURLList1Click);
    connect(ui.ExportImageList1, &QAction::triggered, this, &TAppForm::ExportImageList1Click);

    // The edit menus of the two boxes; a change made through them is stored like any edit.
    for (const auto& [box, menu] :
         {std::pair{ui.Edit7, ui.PopupMenu3}, {ui.Edit1, ui.PopupMenu4}}) {
        connect(box, &QPlainTextEdit::customContextMenuRequested, this,
                [box, menu](const QPoint& at) { menu->popup(box->mapToGlobal(at)); });
        // The commands are matched to the menu items by position, separators left out: undo, cut,
        // copy, paste, delete, select all. Both menus need these six in this order; an item put in
        // between would shift the commands after it.
        const QList<QAction*> actions = menu->actions();
        QList<QAction*> commands;
        for (QAction* action : actions) {
            if (!action->isSeparator())
                commands.push_back(action);
        }
        connect(commands[0], &QAction::triggered, box, &QPlainTextEdit::undo);
        connect(commands[1], &QAction::triggered, box, &QPlainTextEdit::cut);
        connect(commands[2], &QAction::triggered, box, &QPlainTextEdit::copy);
        connect(commands[3], &QAction::triggered, box, &QPlainTextEdit::paste);
        // The text box has no slot for deleting the selection. The cursor is a copy, but its edit
        // goes to the shared document, so it can be undone and fires textChanged.
        connect(commands[4], &QAction::triggered, box,
                [box] { box->textCursor().removeSelectedText(); });
        connect(commands[5], &QAction::triggered, box, &QPlainTextEdit::selectAll);
    }
}

// ---- Start-up and settings ----

void TAppForm::FormCreate()
{
    // The company and product names come from the program file and do double duty: they make up
    // the window title and they name the folders of the per-user settings. Changing them in the
    // program therefore moves the settings.
    const TEXEVersionData version = ReadVersionStrings(Utf8(m_places.ProgramFile));
    m_companyName = FromUtf8(version.CompanyName);
    m_productName = FromUtf8(version.ProductName);
    m_appVersion = FromUtf8(AppVersionText(ProgramFileVersion()));
    m_appTitle = m_companyName + QStringLiteral(" - ") + m_productName;
    setWindowTitle(m_appTitle);
    m_settingsFolder =
        FromUtf8(ChooseSettingsFolder(Utf8(m_places.ProgramFolder), Utf8(m_places.UserConfigFolder),
                                      version.CompanyName, version.ProductName));
    // Failures are reported on the writer's thread and shown on the window's.
    m_settings = std::make_unique<SettingsWriter>(
        Utf8(m_settingsFolder) + "settings.ini",
        [this](const SettingsWriteFailure& failure) {
            // The failure is copied into the queued call, because the writer's thread goes on
            // without waiting. With this as the context object, Qt drops a call still queued when
            // the window is destroyed.
            QMetaObject::invokeMethod(
                this, [this, failure] { ReportWriteFailure(failure); }, Qt::QueuedConnection);
        },
        m_places.SettingsSync);
    // Both of these are given the writer by reference, so it has to exist before them.
    // ApplySettings below uses the journal settings and StartUpdateCheckTimer uses the connection.
    m_connection = std::make_unique<ConnectionSettings>(*m_settings, m_places.ProxyPasswords);
    m_journalSettings = std::make_unique<JournalSettings>(*m_settings);
    ApplySettings();
    // Read after ApplySettings, so the first folder choice starts from the stored or default
    // download folder.
    m_browseFolder = ui.Edit5->text();
    StartUpdateCheckTimer();
}

// Without a host there is no check at all: m_updateCheck stays null, no timer runs and the menu
// item stays disabled, as ConnectHandlers left it.
void TAppForm::StartUpdateCheckTimer()
{
    if (m_places.UpdateCheckHost.empty())
        return;
    UpdateCheckSettings settings;
    settings.AppTitle = Utf8(m_appTitle);
    settings.AppVersion = Utf8(m_appVersion);
    settings.MakerHost = m_places.UpdateCheckHost;
    settings.Proxy = m_connection->ProxyForOwnRequests();
    // With no folder given, StoreFolder keeps the value that UpdateCheckSettings starts with.
    if (!m_places.UpdateStoreFolder.empty())
        settings.StoreFolder = m_places.UpdateStoreFolder;
    settings.Sync = m_places.SettingsSync;
    m_updateCheck = std::make_unique<UpdateCheckRun>(std::move(settings));
    TimerChecker = new QTimer(this);
    TimerChecker->setObjectName(QStringLiteral("TimerChecker"));
    TimerChecker->setInterval(1000);
    connect(TimerChecker, &QTimer::timeout, this, &TAppForm::TimerCheckerTimer);
    // The handler uses m_updateCheck without a test for null, which holds because it is connected
    // only after the object has been made.
    connect(ui.UpdateNotifications1, &QAction::triggered, this, [this] {
        UpdateNotificationsTriggered(*ui.UpdateNotifications1, m_updateCheck->ChoiceWriter());
    });
    TimerChecker->start();
}

// Looks once a second whether the check has its results. The first time it does, the timer stops,
// so they are applied a single time.
void TAppForm::TimerCheckerTimer()
{
    const std::optional<UpdateCheckResults> results = m_updateCheck->Tick();
    if (!results)
        return;
    TimerChecker->stop();
    // False means that no window about a new version is to be made.
    if (!ApplyUpdateCheckResults(*results, *ui.UpdateNotifications1))
        return;
    // A window of its own, created once per run and only hidden when it closes.
    m_newVer = std::make_unique<TNewVer>(NewVerSettings{m_productName,
                                                        FromUtf8(results->LatestVersion),
                                                        FromUtf8(results->DownloadUrl),
                                                        m_places.UpdateCheckHost,
                                                        this,
                                                        {}});
}

// Sends one stored text through its control. An empty value counts as not set: applyDefault runs
// if there is one, otherwise the control keeps what it shows. A field that the user emptied
// therefore does not come back empty if it has a default. False tells ApplySettings to stop.
bool TAppForm::ApplyTextSetting(const char* key, const std::function<void(const QString&)>& apply,
                                const std::function<void()>& applyDefault)
{
    const QString value = FromUtf8(m_settings->ReadText(key));
    if (!value.isEmpty())
        apply(value);
    else if (applyDefault)
        applyDefault();
    return StartupWritesSucceeded();
}

bool TAppForm::StartupWritesSucceeded()
{
    // A failed write-back stops the rest of the start-up, so each step waits for its writes.
    return FlushSettings();
}

void TAppForm::ApplySettings()
{
    // Each value goes through its control, so the control's handler runs as for a change by
    // the user; a failed write-back stops the rest, leaving the values applied so far.
    const auto applyLineEdit = [](QLineEdit* field) {
        return [field](const QString& value) { field->setText(value); };
    };
    const auto applyBox = [](QPlainTextEdit* box) {
        return [box](const QString& value) { SetBoxText(box, DecodeLineBreaks(Utf8(value))); };
    };
    // Both scope keys are read before the steps run, because checking a scope button writes both
    // of them.
    const std::string domainOnly = m_settings->ReadText("DomainOnly");
    const std::string subDomainOnly = m_settings->ReadText("SubDomainOnly");
    // The steps run in this order in the loop at the end. They capture local variables by
    // reference, which is fine as long as the list does not outlive this call.
    const std::vector<std::function<bool()>> steps = {
        [&] { return ApplyTextSetting("SearchQuery", applyBox(ui.Edit7)); },
        [&] { return ApplyTextSetting("StartURL", applyBox(ui.Edit1)); },
        [&] {
            // The tab has to be chosen before the options are shown, because CheckBox1Click looks
            // at the current tab to decide whether Panel2 appears. A value other than "URL" leaves
            // the tab as it is.
            if (m_settings->ReadText("ActiveTab") == "URL")
                ui.PageControl1->setCurrentWidget(ui.TabSheet2);
            return true;
        },
        [&] {
            // Checking the first box already runs CheckBox1Click, which sets the second to match;
            // the second call then changes nothing.
            const bool show = m_settings->ReadText("ShowOptions") == "1";
            ui.CheckBox1->setChecked(show);
            ui.CheckBox5->setChecked(show);
            return StartupWritesSucceeded();
        },
        [&] {
            // If both keys hold "1", the domain wins. If neither does, the scope button that is
            // already checked stays so.
            if (domainOnly == "1")
                ui.RadioButton1->setChecked(true);
            else if (subDomainOnly == "1")
                ui.RadioButton2->setChecked(true);
            return StartupWritesSucceeded();
        },
        [&] {
            // Compared with "0", so downloading is on unless it has been switched off; ShowOptions
            // above is the other way round.
            ui.CheckBox2->setChecked(m_settings->ReadText("Download") != "0");
            return StartupWritesSucceeded();
        },
        [&] {
            ui.CheckBoxRecursive->setChecked(m_settings->ReadText("Recursive") != "0");
            return StartupWritesSucceeded();
        },
        [&] { return ApplyTextSetting("ConnectionTimeout", applyLineEdit(ui.Edit3)); },
        [&] { return ApplyTextSetting("ResponseTimeout", applyLineEdit(ui.Edit4)); },
        [&] {
            // With no stored agent, the first entry of the list goes into the edit field.
            return ApplyTextSetting(
                "Agent", [this](const QString& value) { ui.ComboBox1->setEditText(value); },
                [this] { ui.ComboBox1->setEditText(ui.ComboBox1->itemText(0)); });
        },
        [&] { return ApplyTextSetting("ImageExtensions", applyLineEdit(ui.Edit6)); },
        [&] { return ApplyTextSetting("IgnoreExtensions", applyLineEdit(ui.Edit2)); },
        [&] { return ApplyTextSetting("IgnoreURLs", applyBox(ui.MemoIgnore)); },
        [&] {
            // The default also goes in through the field, so its handler stores it and later
            // starts find a value.
            return ApplyTextSetting("DownloadDirectory", applyLineEdit(ui.Edit5),
                                    [this] { ui.Edit5->setText(DefaultDownloadFolder()); });
        },
        [&] {
            ui.SpinEdit1->SetValue(m_settings->ReadInteger("MinimumFilesize", 1024));
            return StartupWritesSucceeded();
        },
        [&] {
            ui.SpinEdit2->SetValue(m_settings->ReadInteger("ImageLimit", 9999));
            return StartupWritesSucceeded();
        },
        [&] {
            ui.ConnectionsEdit->SetValue(m_settings->ReadInteger("Connections", 1));
            return StartupWritesSucceeded();
        },
        [&] {
            ui.OnlyRealImagesCheckBox->setChecked(m_settings->ReadText("OnlyRealImages") == "1");
            return StartupWritesSucceeded();
        },
        [&] {
            ui.MinimumWidthEdit->SetValue(m_settings->ReadInteger("MinimumWidth", 0));
            return StartupWritesSucceeded();
        },
        [&] {
            ui.MinimumHeightEdit->SetValue(m_settings->ReadInteger("MinimumHeight", 0));
            return StartupWritesSucceeded();
        },
        [&] {
            ui.SkipDuplicatesCheckBox->setChecked(m_settings->ReadText("SkipDuplicates") == "1");
            return StartupWritesSucceeded();
        },
        [&] {
            // No wait for writes here: the handler that stores this listens to triggered, which
            // setChecked does not emit, so there is nothing to write.
            ui.ThumbnailsAction->setChecked(m_settings->ReadText("ShowThumbnails") == "1");
            return true;
        },
        [&] {
            ui.JournalRow->Load(m_journalSettings->Load());
            return true;
        },
        [&] {
            // The engine is stored by name and has to match an entry in full, case included. An
            // unknown name gives -1 and leaves the current choice alone.
            const int engine =
                ui.ComboBox2->findText(FromUtf8(m_settings->ReadText("SearchEngine")),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (engine >= 0)
                ui.ComboBox2->setCurrentIndex(engine);
            ui.CheckBoxCCL->setVisible(ui.ComboBox2->currentText() == QStringLiteral("Google"));
            return true;
        },
    };
    // The first step that fails ends the loop, so the steps after it are skipped too, even those
    // that only read.
    for (const auto& step : steps) {
        if (!step())
            return;
    }
}

// The common way of the controls' changes into the file. The value is handed to the writer, and a
// failure comes back later through ReportWriteFailure, so callers get no result.
void TAppForm::StoreSetting(const char* key, const std::string& value)
{
    // There is no writer before FormCreate has made it, nor after the destructor has let it go.
    if (!m_settings)
        return;
    // Writing back what the file already holds (or is about to) changes nothing; skipping it
    // keeps start-up from rewriting the file once per key.
    if (!value.empty() && value.size() < 2047 && m_settings->ReadText(key) == value)
        return;
    m_settings->WriteText(key, value);
}

void TAppForm::ReportWriteFailure(const SettingsWriteFailure& failure)
{
    // One box per user action: a box stands for every value handed over before it was shown,
    // such as the second key that a scope button writes.
    if (failure.LastHandOver <= m_writeFailuresShownUpTo)
        return;
    // The mark is set before the box opens, because the box serves events and further failures may
    // arrive meanwhile. If values 7 and 8 have been handed over and 7 fails, the mark becomes 8,
    // and a failure of 8 that comes while the box is open is dropped.
    m_writeFailuresShownUpTo = m_settings->HandedOver();
    ShowStandardError(FromUtf8(failure.Message));
}

// Waits until the writer has dealt with what it was given and shows a failure right away. If the
// same failure also arrives through the writer's callback, its number is no longer above the mark
// and it is not shown twice. Without a writer there is nothing to fail, hence true.
bool TAppForm::FlushSettings()
{
    if (!m_settings)
        return true;
    const std::optional<SettingsWriteFailure> failure = m_settings->Flush();
    if (failure)
        ReportWriteFailure(*failure);
    return !failure;
}

QString TAppForm::DefaultDownloadFolder() const
{
    // The namespace has to be spelled out: inside the class the plain name means this method,
    // which hides the free function.
    return FromUtf8(zelmora::DefaultDownloadFolder(Utf8(m_places.DesktopFolder)));
}

void TAppForm::ConnectionActionClick()
{
    ConnectionDialog dialog(m_dialogs, this);
    dialog.Load(m_connection->Load());
    if (dialog.exec() == QDialog::Accepted)
        m_connection->Save(dialog.Values());
}

void TAppForm::ResettoDefaults1Click()
{
    const QMessageBox::StandardButton answer = m_dialogs.CustomMessageDialog(
        this, QStringLiteral("Restart Application?"), QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No, QStringLiteral("Confirmation"),
        {QStringLiteral("Yes"), QStringLiteral("No")});
    if (answer != QMessageBox::Yes)
        return;
    // The password is the one setting that lives outside the file.
    m_connection->ForgetPassword();
    // Nothing waiting to be written may bring the file back.
    m_settings->Close();
    // The folder name already ends in "/", as ChooseSettingsFolder returns it, so the file name
    // can simply be appended.
    QFile::remove(m_settingsFolder + QStringLiteral("settings.ini"));
    QCoreApplication::processEvents();
    m_dialogs.StartProgramAgain();
    EndApplication();
}

// ---- Job control ----

void TAppForm::BitBtn1Click()
{
    StartOrStop(JobMode::ByUrl);
}

void TAppForm::BitBtn6Click()
{
    StartOrStop(JobMode::ByQuery);
}

QPushButton* TAppForm::StartButtonOf(JobMode mode) const
{
    return mode == JobMode::ByUrl ? ui.BitBtn1 : ui.BitBtn6;
}

// Both start buttons end up here, and the same button starts a job and stops it. While a job runs,
// only the button that started it counts.
void TAppForm::StartOrStop(JobMode mode)
{
    // The state decides, not the caption, which a desktop theme may have given an accelerator.
    switch (m_jobState) {
    case JobState::Idle:
        StartWith([this, mode] { return LaunchJob(mode); });
        break;
    case JobState::Running:
        if (mode == m_runningMode)
            RequestStop(mode);
        break;
    // A start serves events and may show boxes, so a second click can arrive before the worker
    // runs. It is ignored, as is a click on a job that is already stopping.
    case JobState::Starting:
    case JobState::Stopping:
        break;
    }
}

void TAppForm::StartWith(const std::function<bool()>& launch)
{
    m_jobState = JobState::Starting;
    try {
        // Only a refusal sets the state here. After a success RunJob has already made it Running,
        // and writing it again could overwrite a later state.
        if (!launch())
            m_jobState = JobState::Idle;
    } catch (...) {
        // This also covers a worker that could not be started, when RunJob had already set
        // Running.
        m_jobState = JobState::Idle;
        throw;
    }
}

// Turns the controls into a running job; each false goes back to StartWith, which returns the
// state to Idle. The journal comes after the job because it is opened for that job, and without
// the journal option RunJob gets a null one.
bool TAppForm::LaunchJob(JobMode mode)
{
    if (RefuseBrowserJobJournal(mode))
        return false;
    std::optional<CrawlJob> job = JobFromControls(mode);
    if (!job)
        return false;
    std::unique_ptr<JobJournal> journal;
    if (ui.JournalRow->Values().KeepJournal) {
        journal = OpenJournalForNewJob(*job);
        if (!journal)
            return false;
    }
    return RunJob(std::move(*job), std::move(journal));
}

std::optional<CrawlJob> TAppForm::JobFromControls(JobMode mode)
{
    QPlainTextEdit* box = mode == JobMode::ByUrl ? ui.Edit1 : ui.Edit7;
    // A box with nothing but blanks counts as empty, and the focus goes to it so that the user can
    // type at once.
    if (Trim(BoxText(box)).empty()) {
        ShowWarning(mode == JobMode::ByUrl ? QStringLiteral("Please enter Start URL!")
                                           : QStringLiteral("Please enter Search Query!"));
        box->setFocus();
        return std::nullopt;
    }
    if (mode == JobMode::ByUrl) {
        const std::string text = BoxText(ui.Edit1);
        // The cleaned text goes back into the box, not straight into the job. TakeRemainingFields
        // reads the box again later, so the job and the screen show the same URLs, and the box's
        // handler stores them.
        const std::string cleaned = CleanUpStartUrlScheme(text);
        if (cleaned != text) {
            SetBoxText(ui.Edit1, cleaned);
            QCoreApplication::processEvents();
        }
    }
    CrawlJob job;
    job.Mode = mode;
    // Before the lists are emptied: a start refused here keeps the last job's results.
    if (!TakeConnectionOptions(job))
        return std::nullopt;
    ClearResults();
    if (!TakeTransferSettings(job))
        return std::nullopt;
    TakeDownloadFolder(job);
    TakeRemainingFields(job);
    return job;
}

// Empties what the last job left: the shared state, both lists, the thumbnails and the counts of
// saved and known files. The counters are members of the window, so they have to be zeroed along
// with their panels or the next job would count on from the old numbers.
void TAppForm::ClearResults()
{
    m_state.Reset();
    m_urlModel->SetRowCount(0);
    ui.ListBox2->clear();
    m_thumbnails->Clear();
    ui.GroupBox2->setVisible(true);
    ui.StatusPanel1->clear();
    ui.SavedFilesPanel->clear();
    m_savedFiles = 0;
    ui.KnownFilesPanel->clear();
    m_knownFiles = 0;
    // Refreshes the URL total while the job runs; JobFinished stops it.
    ui.TimerTotalUrls->start();
    // Lets the emptied lists be painted before the rest of the start. Clicks served here find the
    // state Starting and are ignored by StartOrStop.
    QCoreApplication::processEvents();
}

// True means refused, the other way round from the methods that return true when the start may go
// on.
bool TAppForm::RefuseBrowserJobJournal(JobMode mode)
{
    if (!ui.JournalRow->Values().KeepJournal || !BrowserEngineBoxOf(mode)->isChecked())
        return false;
    // Before the lists are emptied, as the other refusals of the job's options.
    ShowWarning(QStringLiteral("Jobs of the browser engine keep no journal.\n\nUncheck "
                               "\"Browser Engine\" or \"Keep a journal of this folder\"."));
    return true;
}

std::unique_ptr<JobJournal> TAppForm::OpenJournalForNewJob(const CrawlJob& job)
{
    // What the last job left to record is in before its folder is opened again.
    TakeEndOfLastJob();
    // A journal that cannot be opened becomes a warning and a null pointer, which LaunchJob takes
    // as the end of the start. A job without a journal does not come through here.
    try {
        return JobJournal::ForNewJob(job, ui.JournalRow->Values().FetchesOnlyNew());
    } catch (const JournalError& error) {
        ShowWarning(FromUtf8(error.what()));
        return nullptr;
    }
}

// The common last part of a new and a resumed job. It takes over the job and the journal, which
// may be null, and returns true once the worker has been started.
bool TAppForm::RunJob(CrawlJob job, std::unique_ptr<JobJournal> journal)
{
    // The worker points into the journal; it records the job's end and lets the journal go once
    // the job is over.
    std::shared_ptr<JobJournal> kept(std::move(journal));
    // Read before any control changes, so that a refusal has no buttons, cursor or state to put
    // back.
    JobMemory memory;
    try {
        // The job's first record: a disk that refuses it keeps the job from starting.
        if (kept)
            memory = kept->Memory();
    } catch (const JournalError& error) {
        ShowWarning(FromUtf8(error.what()));
        return false;
    }
    // Copied here because the job itself is moved into the worker further down, while the mode is
    // still needed for the buttons.
    const JobMode mode = job.Mode;
    m_runningMode = mode;
    // The count of known files has a meaning only when earlier images are left out, so its panel
    // is hidden for other jobs.
    ui.KnownFilesPanel->setVisible(kept && kept->OnlyNewImages());
    StartButtonOf(mode)->setText(QStringLiteral("STOP"));
    StartButtonOf(mode == JobMode::ByUrl ? JobMode::ByQuery : JobMode::ByUrl)->setEnabled(false);
    SetJobControlsEnabled(false);
    m_state.StopRequested = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busyCursor = true;

    // The harvest gets its copy of the job while there is still one to copy, and before the worker
    // can ask it for anything.
    m_harvest->SetJob(job);
    m_jobState = JobState::Running;
    // Counted before the start, since a short job may end, and count itself down, before Start
    // returns. If Start throws, no callback comes and the count is taken back below.
    ++m_liveWorkers;
    try {
        TCollector::Start(
            std::move(job), m_state, m_events, m_harvest,
            [this, kept](const std::optional<std::string>& error) mutable {
                // Runs on the worker's thread. The journal is moved into EndJournal so that the
                // callback no longer holds it once the end is recorded; mutable is what allows
                // that move.
                const std::optional<std::string> shown =
                    EndJournal(std::move(kept), error, m_state.StopAskedByUser());
                // Message boxes belong to the window's thread, so the error is copied and queued.
                // The call has to be posted before the count goes down, as TakeEndOfLastJob relies
                // on finding it in the queue once no worker runs.
                QMetaObject::invokeMethod(
                    this, [this, shown] { MyThreadTerminate(shown); }, Qt::QueuedConnection);
                // The last touch of this window by the worker.
                --m_liveWorkers;
            },
            memory);
    } catch (...) {
        --m_liveWorkers;
        throw;
    }
    return true;
}

// Makes the question that ConnectionSettings asks when it needs a password. The function holds a
// pointer to this window, so it must not be kept beyond it.
ConnectionSettings::PasswordQuestion TAppForm::ProxyPasswordQuestion()
{
    return [this](const std::string& proxyUrl) -> std::optional<std::string> {
        const std::optional<QString> typed = m_dialogs.AskPassword(
            this, QStringLiteral("Proxy password"),
            QStringLiteral("Password for the proxy %1:").arg(FromUtf8(proxyUrl)));
        // No value means that the user cancelled; an empty password is an answer and is passed on.
        if (!typed)
            return std::nullopt;
        return Utf8(*typed);
    };
}

bool TAppForm::TakeConnectionOptions(CrawlJob& job)
{
    try {
        const std::optional<ConnectionOptions> options =
            m_connection->ForJob(ProxyPasswordQuestion());
        // No options means that the start is given up without a message, while settings that
        // cannot be used throw and are shown below.
        if (!options)
            return false;
        job.Connection = *options;
        return true;
    } catch (const ConnectionOptionsError& error) {
        ShowStandardError(FromUtf8(error.what()));
        return false;
    }
}

bool TAppForm::TakeTransferSettings(CrawlJob& job)
{
    job.IgnoreUrlExtensions = std::string(Trim(Utf8(ui.Edit2->text())));
    // Each timeout field is paired with its place in the job. The first text that is not a number
    // is shown as typed and ends the start.
    for (auto [field, target] : {std::pair{ui.Edit3, &job.ConnectionTimeoutMs},
                                 std::pair{ui.Edit4, &job.ResponseTimeoutMs}}) {
        const std::optional<std::int32_t> value = IntegerOf(Utf8(field->text()));
        if (!value) {
            ShowStandardError(
                QStringLiteral("'%1' is not a valid integer value").arg(field->text()));
            return false;
        }
        *target = *value;
    }
    job.UserAgent = Utf8(ui.ComboBox1->currentText());
    job.MinimumFileSize = ui.SpinEdit1->Value();
    job.ImageLimit = ui.SpinEdit2->Value();
    // A number typed out of range counts as the bound that leaving the field would make of it.
    job.Connections = std::clamp(ui.ConnectionsEdit->Value(), MinConnections, MaxConnections);
    TakeImageChecks(job);
    return true;
}

void TAppForm::TakeImageChecks(CrawlJob& job)
{
    job.OnlyRealImages = ui.OnlyRealImagesCheckBox->isChecked();
    // The same clamping as for the connections: a value of -5 counts as 0, one above
    // MaxImageDimension as that maximum.
    job.MinimumWidth = std::clamp(ui.MinimumWidthEdit->Value(), 0, MaxImageDimension);
    job.MinimumHeight = std::clamp(ui.MinimumHeightEdit->Value(), 0, MaxImageDimension);
    job.SkipDuplicates = ui.SkipDuplicatesCheckBox->isChecked();
}

void TAppForm::TakeDownloadFolder(CrawlJob& job)
{
    const std::string folder =
        PrepareDownloadFolder(Utf8(ui.Edit5->text()), Utf8(m_places.DesktopFolder));
    // The folder that was prepared may differ from the one typed. The field then shows the new
    // one, and its handler stores it.
    if (FromUtf8(folder) != ui.Edit5->text())
        ui.Edit5->setText(FromUtf8(folder));
    // Taken from the field, so the job uses the same folder that JournalFolder will later look in
    // for its journal.
    job.DownloadFolder = Utf8(ui.Edit5->text());
}

// Reads the fields of both kinds of job whatever the mode; job.Mode must be set before, as the
// last line picks the browser box by it.
void TAppForm::TakeRemainingFields(CrawlJob& job)
{
    job.StartUrls = StartUrlsOf(BoxText(ui.Edit1));
    job.Recursive = ui.CheckBoxRecursive->isChecked();
    // With neither of the first two buttons checked, links to all domains are followed.
    job.Scope = ui.RadioButton1->isChecked()   ? LinkScope::DomainNameOnly
                : ui.RadioButton2->isChecked() ? LinkScope::SubdomainNameOnly
                                               : LinkScope::AllDomainNames;
    job.ImageExtensions = Utf8(ui.Edit6->text());
    job.IgnoreURLS = IgnoreMasksOf(BoxText(ui.MemoIgnore));
    job.DownloadToFolder = ui.CheckBox2->isChecked();
    job.Query = QueryOf(BoxText(ui.Edit7));
    // The index is used as the enum value, so the entries of ComboBox2 have to stand in the order
    // of SearchEngine.
    job.Engine = static_cast<SearchEngine>(ui.ComboBox2->currentIndex());
    job.CreativeCommons = ui.CheckBoxCCL->isChecked();
    job.UseBrowser = BrowserEngineBoxOf(job.Mode)->isChecked();
}

QCheckBox* TAppForm::BrowserEngineBoxOf(JobMode mode) const
{
    return mode == JobMode::ByUrl ? ui.UrlBrowserEngineCheckBox : ui.CheckBoxBrowser;
}

void TAppForm::SetJobControlsEnabled(bool enabled)
{
    // Disabling a row disables the controls in it. The list needs a single element type, hence the
    // cast of the journal row.
    for (QWidget* row : {ui.Panel2, ui.Panel4, ui.Panel7, static_cast<QWidget*>(ui.JournalRow),
                         ui.Panel8, ui.Panel5, ui.Panel9, ui.ImageChecksRow, ui.Panel6})
        row->setEnabled(enabled);
    // Enabled again only by what the folder holds, when the menu next opens.
    if (!enabled) {
        ui.ResumeJobAction->setEnabled(false);
        ui.ExportReportAction->setEnabled(false);
    }
}

// Only asks: the worker ends when it notices the request. Until JobFinished the button stays
// disabled, so one job gets one request from it.
void TAppForm::RequestStop(JobMode mode)
{
    m_jobState = JobState::Stopping;
    m_state.RequestStop();
    StartButtonOf(mode)->setText(QStringLiteral("Stopping..."));
    StartButtonOf(mode)->setEnabled(false);
}

void TAppForm::PageStarted(const std::string& url, std::int64_t ordinal)
{
    ui.StatusPanel2->setText(QStringLiteral("Loading ") + FromUtf8(url) + QStringLiteral("... (") +
                             FromUtf8(FormatCount(ordinal, Utf8(QLocale().groupSeparator()))) +
                             QStringLiteral(")"));
}

// count is the new total, not the number added. The model counts rows as int, so a larger total is
// cut to the highest int, 2147483647, instead of overflowing.
void TAppForm::UrlsAdded(std::int64_t count)
{
    m_urlModel->SetRowCount(
        static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max())));
}

// Adds an image to the list and to the thumbnails together. Images of the browser harvest come
// here directly, those reported by ImageAdded through that method.
void TAppForm::ListImage(const QString& url)
{
    ui.ListBox2->addItem(url);
    m_thumbnails->AddImage(url);
}

void TAppForm::ImageAdded(const std::string& url, std::int64_t count)
{
    ListImage(FromUtf8(url));
    ui.StatusPanel1->setText(QStringLiteral("Total Images: ") +
                             FromUtf8(FormatCount(count, Utf8(QLocale().groupSeparator()))));
}

// Called for files saved by the browser harvest too, so the count is kept here in the window
// rather than taken from the caller.
void TAppForm::ImageSaved(const std::string& url, const std::string& file)
{
    m_thumbnails->ImageSaved(FromUtf8(url), FromUtf8(file));
    ++m_savedFiles;
    ui.SavedFilesPanel->setText(
        QStringLiteral("Saved: ") +
        FromUtf8(FormatCount(m_savedFiles, Utf8(QLocale().groupSeparator()))));
}

void TAppForm::ImageKnown(const std::string& url, const std::string& file)
{
    // The earlier job's file is the image's file in this job too.
    m_thumbnails->ImageSaved(FromUtf8(url), FromUtf8(file));
    ++m_knownFiles;
    ui.KnownFilesPanel->setText(
        QStringLiteral("Known: ") +
        FromUtf8(FormatCount(m_knownFiles, Utf8(QLocale().groupSeparator()))));
}

// Undoes what RunJob and RequestStop did to the window: state, timer, captions, buttons, rows and
// cursor. m_runningMode still names the ended job, which tells which button to reset.
void TAppForm::JobFinished()
{
    m_jobState = JobState::Idle;
    ui.TimerTotalUrls->stop();
    // One more refresh after the timer has stopped, for the URLs found since its last tick.
    TimerTotalUrlsTimer();
    QPushButton* pressed = StartButtonOf(m_runningMode);
    pressed->setText(QStringLiteral("Start"));
    pressed->setEnabled(true);
    StartButtonOf(m_runningMode == JobMode::ByUrl ? JobMode::ByQuery : JobMode::ByUrl)
        ->setEnabled(true);
    ui.StatusPanel2->clear();
    SetJobControlsEnabled(true);
    // The flag keeps the cursor from being popped twice, here and in the destructor.
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
}

// Shows the error that ended the job, if there was one; the controls are put back by JobFinished.
void TAppForm::MyThreadTerminate(const std::optional<std::string>& error)
{
    if (error)
        m_dialogs.ShowMessage(this, QMessageBox::Critical, QStringLiteral("ERROR"),
                              FromUtf8(*error));
}

// Takes the journal by value, so this reference to it is gone when the call is over. With a
// journal, the user sees what End returns; without one, the job's own error passes through
// unchanged.
std::optional<std::string> TAppForm::EndJournal(std::shared_ptr<JobJournal> journal,
                                                const std::optional<std::string>& error,
                                                bool stopAsked)
{
    return journal ? journal->End(error, stopAsked) : error;
}

// Delivers just the calls queued for this window, not clicks or paint events, so a handler can use
// it midway without a new user action cutting in. While a worker runs it does nothing. An error
// box of the last job may open from here.
void TAppForm::TakeEndOfLastJob()
{
    // The worker posts its end before it lets go of the window, so once no worker runs the end
    // is here, maybe still waiting in the queue behind a click.
    if (!JobRunning())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Reads the total straight from the state shared with the worker, on the timer's tick and once
// more at the end of the job.
void TAppForm::TimerTotalUrlsTimer()
{
    ui.StatusPanel0->setText(QStringLiteral("Total URLs: ") +
                             FromUtf8(FormatCount(static_cast<std::int64_t>(m_state.UrlCount()),
                                                  Utf8(QLocale().groupSeparator()))));
}

// ---- Option and folder rows ----

void TAppForm::CheckBox1Click(bool checked)
{
    // The two boxes set each other. This ends by itself, because toggled is emitted only when a
    // box really changes.
    ui.CheckBox5->setChecked(checked);
    // Panel2 belongs to the URL tab, so it needs both the options shown and that tab in front.
    // PageControl1Change keeps the same rule when the tab changes.
    ui.Panel2->setVisible(checked && ui.PageControl1->currentWidget() == ui.TabSheet2);
    for (QWidget* row : {ui.Panel4, ui.Panel8, ui.Panel5, ui.Panel9, ui.ImageChecksRow, ui.Panel6})
        row->setVisible(checked);
    ui.OptionRows->setVisible(checked);
    StoreSetting("ShowOptions", FlagOf(checked));
    if (checked)
        ShowAgentFromItsStart();
}

void TAppForm::ShowAgentFromItsStart()
{
    // The long agent text would otherwise show highlighted, or only its end.
    if (QLineEdit* field = ui.ComboBox1->lineEdit()) {
        // A box that cannot be edited has no line edit, hence the test above.
        field->deselect();
        field->setCursorPosition(0);
    }
}

void TAppForm::CheckBox5Click(bool checked)
{
    ui.CheckBox1->setChecked(checked);
}

void TAppForm::PageControl1Change(int index)
{
    const bool urlTab = ui.PageControl1->widget(index) == ui.TabSheet2;
    // With the options hidden, Panel2 stays hidden on both tabs; CheckBox1Click decides about it
    // when they are shown again.
    if (ui.CheckBox1->isChecked())
        ui.Panel2->setVisible(urlTab);
    StoreSetting("ActiveTab", urlTab ? "URL" : "Query");
}

// Without downloading, the folder field and its two buttons are disabled, but the field keeps its
// text.
void TAppForm::CheckBox2Click(bool checked)
{
    for (QWidget* control : {static_cast<QWidget*>(ui.Edit5), static_cast<QWidget*>(ui.BitBtn7),
                             static_cast<QWidget*>(ui.Button1)})
        control->setEnabled(checked);
    StoreSetting("Download", FlagOf(checked));
}

void TAppForm::JournalOptionsChange()
{
    m_journalSettings->Save(ui.JournalRow->Values());
}

void TAppForm::ComboBox2Change(int)
{
    // The name is stored rather than the position, so a stored choice survives a change in the
    // order of the list.
    StoreSetting("SearchEngine", Utf8(ui.ComboBox2->currentText()));
    ui.CheckBoxCCL->setVisible(ui.ComboBox2->currentText() == QStringLiteral("Google"));
}

void TAppForm::CheckBoxBrowserClick(bool checked)
{
    RefuseBrowserEngineWhenMissing(ui.CheckBoxBrowser, checked);
}

void TAppForm::UrlBrowserEngineCheckBoxClick(bool checked)
{
    RefuseBrowserEngineWhenMissing(ui.UrlBrowserEngineCheckBox, checked);
}

// An empty version means that the browser engine was not found. Unticking needs no engine, so it
// passes at once.
void TAppForm::RefuseBrowserEngineWhenMissing(QCheckBox* box, bool checked)
{
    if (!checked || !m_browserModule.Version().isEmpty())
        return;
    // Two line breaks between a message and what follows it.
    m_dialogs.ShowMessage(this, QMessageBox::Critical, QStringLiteral("ERROR"),
                          QStringLiteral("The browser engine failed to load!\n\n") +
                              QStringLiteral("This feature requires %1!")
                                  .arg(QStringLiteral("Microsoft Edge WebView2")));
    // This fires toggled again, now with false, and the second call returns at the first test.
    box->setChecked(false);
}

// The folder is created first if it is missing, so the button also works before the first
// download. The warning is left for an empty field and for a path that could not be made.
void TAppForm::Button1Click()
{
    const QString folder = ui.Edit5->text();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // Asks for a folder rather than for mere existence, since a file may bear that name.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        m_dialogs.OpenWithDesktop(QUrl::fromLocalFile(folder));
        return;
    }
    // Two line breaks between a message and what follows it.
    ShowWarning(QStringLiteral("Download Folder does NOT exists!\n\n") + folder);
}

// An empty result means that the user cancelled. The next choice starts from the folder picked
// last, not from text typed into the field since.
void TAppForm::BitBtn7Click()
{
    const QString folder = m_dialogs.PickFolder(this, m_browseFolder);
    if (folder.isEmpty())
        return;
    m_browseFolder = folder;
    ui.Edit5->setText(folder);
}

void TAppForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TAppForm::FormResize()
{
    const int width = ui.Splitter2->width();
    const int imageListWidth = centralWidget()->width() / 2;
    // The image list gets half the width of the window's content and the URL list the rest. With a
    // content of 700 and a splitter of 680 these are 350 and 330. In a very narrow window the left
    // part keeps at least 1, so its size is not negative.
    ui.Splitter2->setSizes({std::max(width - imageListWidth, 1), imageListWidth});
    ShowAgentFromItsStart();
}

// ---- Lists, menus and exports ----

std::optional<int> TAppForm::SelectedUrlRow() const
{
    const QModelIndexList selected = ui.ListView1->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.constFirst().row();
}

// Takes the URL from m_state by the selected row, which needs row n of the list to be URL n of the
// state. Without a selection nothing is copied. The two handlers for opening a page and its source
// rely on the same rule.
void TAppForm::CopyURL1Click()
{
    if (const std::optional<int> row = SelectedUrlRow())
        QGuiApplication::clipboard()->setText(
            FromUtf8(m_state.UrlAt(static_cast<std::size_t>(*row))));
}

void TAppForm::GotoWebPage1Click()
{
    if (const std::optional<int> row = SelectedUrlRow())
        m_dialogs.OpenWithDesktop(QUrl(FromUtf8(m_state.UrlAt(static_cast<std::size_t>(*row)))));
}

void TAppForm::SendFeedback1Click()
{
    // The settings are put together at each opening, so the proxy is the one set at that moment.
    FeedbackFormSettings settings{m_productName, m_appTitle, m_appVersion};
    settings.Proxy = m_connection->ProxyForOwnRequests();
    TFeedbackForm feedback(
        settings,
        {[this](QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                const QString& text) { m_dialogs.ShowMessage(parent, icon, caption, text); },
         [] { QApplication::beep(); }},
        this);
    feedback.exec();
}

void TAppForm::About1Click()
{
    AboutBoxHooks hooks;
    // The hooks send the box's links, files and errors through m_dialogs, as for the rest of the
    // window. They point to this window, which outlives the box because exec returns before this
    // method does.
    hooks.OpenUrl = [this](const QUrl& url) { m_dialogs.OpenWithDesktop(url); };
    hooks.OpenFile = [this](const QString& path) {
        m_dialogs.OpenWithDesktop(QUrl::fromLocalFile(path));
    };
    hooks.ShowError = [this](QWidget* parent, const QString& caption, const QString& text) {
        m_dialogs.ShowMessage(parent, QMessageBox::Critical, caption, text);
    };
    TAboutBox about({m_productName, m_appVersion, m_places.LicenseFolder, FromUtf8(MakerWebHost)},
                    std::move(hooks), this);
    about.exec();
}

void TAppForm::ShowSource1Click()
{
    const std::optional<int> row = SelectedUrlRow();
    if (!row)
        return;
    // Counts the fetch while it runs, so that closing the window meanwhile ends the process at
    // once. It is a count and not a flag because several fetches can overlap.
    ++m_sourceFetches;
    try {
        // A viewer of its own, which stays open whatever this window does.
        TSourceForm::Open(FromUtf8(m_state.UrlAt(static_cast<std::size_t>(*row))));
        --m_sourceFetches;
    } catch (const std::exception& error) {
        // Taken back before the box opens: the fetch is over, and an exit while the box is shown
        // should not be treated as if it still ran.
        --m_sourceFetches;
        ShowStandardError(FromUtf8(error.what()));
    }
}

void TAppForm::CopyEmail1Click()
{
    // A list can have a current item that is not selected, so both are checked before copying.
    if (const QListWidgetItem* item = ui.ListBox2->currentItem(); item && item->isSelected())
        QGuiApplication::clipboard()->setText(item->text());
}

void TAppForm::ExportURLList1Click()
{
    ExportList(UrlListFileContent(m_state.Urls()));
}

// The lines come from the list on screen, which also holds the images that the browser harvest
// added through ListImage.
void TAppForm::ExportImageList1Click()
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(ui.ListBox2->count()));
    for (int row = 0; row < ui.ListBox2->count(); ++row)
        lines.push_back(Utf8(ui.ListBox2->item(row)->text()));
    ExportList(ImageListFileContent(lines));
}

// The content does not depend on the chosen path, so the function ignores it. Lists and reports
// each remember their own last file.
void TAppForm::ExportList(const std::string& content)
{
    ExportFile(ListFileFilter, EndingRule::WhenItHasNone, m_lastExportFile,
               [&content](const std::string&) { return content; });
}

// The state is checked again because the menu item was enabled when the menu opened, and a job may
// have started since.
void TAppForm::ExportReportClick()
{
    if (m_jobState != JobState::Idle || JobRunning())
        return;
    TakeEndOfLastJob();
    std::vector<ReportRow> rows;
    try {
        // Read at once, so the journal is not held while the user chooses a file.
        rows = JobJournal::LastJobReport(JournalFolder());
    } catch (const JournalError& error) {
        ShowWarning(FromUtf8(error.what()));
        return;
    }
    ExportFile(ReportFileFilters, EndingRule::UnlessAFilterMatches, m_lastReportFile,
               [&rows](const std::string& path) {
                   // Runs after the ending has been added, so the format follows the final name. A
                   // name that stands for neither format is written as CSV.
                   return ReportFileContent(rows, ReportFormatOf(path).value_or(ReportFormat::Csv));
               });
}

void TAppForm::ExportFile(const QString& nameFilters, EndingRule endings, QString& lastFile,
                          const std::function<std::string(const std::string& path)>& contentFor)
{
    // A place that cannot take the file (a full disk, a folder gone) leads to the choice of
    // another, until the file is written or the user gives up.
    for (;;) {
        const SaveFileChoice choice = m_dialogs.SaveFileName(this, lastFile, nameFilters);
        if (choice.Path.isEmpty())
            return;
        const QString path = WithFilterEnding(choice.Path, choice.NameFilter, nameFilters, endings);
        // Remembered before the write, so after a failure the next dialog starts from the name
        // just tried. contentFor is called anew for each attempt, as another name may mean another
        // format.
        lastFile = path;
        try {
            WriteFileAtomically(Utf8(path), contentFor(Utf8(path)));
            return;
        } catch (const FileCreateError& error) {
            ShowStandardError(FromUtf8(error.what()));
        }
    }
}

// A click on Resume counts only when nothing runs, whatever the menu item showed when it was
// enabled.
void TAppForm::ResumeJobClick()
{
    if (m_jobState == JobState::Idle && !JobRunning())
        StartWith([this] { return ResumeLastJob(); });
}

bool TAppForm::ResumeLastJob()
{
    TakeEndOfLastJob();
    std::unique_ptr<JobJournal> journal;
    try {
        journal = JobJournal::ForLastJob(JournalFolder());
    } catch (const JournalError& error) {
        ShowWarning(FromUtf8(error.what()));
        return false;
    }
    // The end of a job that has just finished was recorded before this, thanks to
    // TakeEndOfLastJob, so such a job is found ended and not run twice.
    if (journal->Ended()) {
        ShowWarning(QStringLiteral("The last job of this folder has ended: there is nothing to "
                                   "resume."));
        return false;
    }
    // The job's own settings, whatever the controls say now; its journal keeps no password.
    CrawlJob job = journal->Job();
    const std::optional<ConnectionOptions> connection =
        m_connection->ForResumedJob(job.Connection, ProxyPasswordQuestion());
    if (!connection)
        return false;
    job.Connection = *connection;
    // The lists are emptied only after the refusals above, so giving up at the password question
    // keeps what is shown.
    ClearResults();
    return RunJob(std::move(job), std::move(journal));
}

// Runs each time the File menu opens. A report needs a journal in the folder, and resuming also
// needs a last job that can go on.
void TAppForm::UpdateJournalActions()
{
    TakeEndOfLastJob();
    const std::string folder = JournalFolder();
    const bool idle = m_jobState == JobState::Idle && !JobRunning();
    // The folder is looked at only when no job runs and a folder is named; otherwise both actions
    // are simply off.
    const bool hasJournal = idle && !folder.empty() && FolderJournal::ExistsIn(folder);
    ui.ExportReportAction->setEnabled(hasJournal);
    ui.ResumeJobAction->setEnabled(hasJournal && JobJournal::LastJobCanResume(folder));
}

// The journal lies in the download folder, so changing the field changes which job can be resumed
// or reported.
std::string TAppForm::JournalFolder() const
{
    return Utf8(ui.Edit5->text());
}

void TAppForm::Exit1Click()
{
    EndApplication();
}

// An ignored event keeps the window in place until EndProcess takes effect, while an accepted one
// lets it close before the application quits.
void TAppForm::closeEvent(QCloseEvent* event)
{
    // Quitting closes every window of the program, this one included.
    if (m_quitting) {
        event->accept();
        return;
    }
    // Closing the window is Exit, also when other windows of the program are still open.
    if (MustEndAtOnce())
        event->ignore();
    else
        event->accept();
    EndApplication();
}

bool TAppForm::MustEndAtOnce() const noexcept
{
    // A worker may be waiting for this window (or Start, serving events, is about to create
    // one), and a page viewer's fetch would hold up the event loop until its transfer ends. The
    // update check needs neither: it only leaves its results behind.
    return JobRunning() || m_jobState != JobState::Idle || m_sourceFetches > 0;
}

void TAppForm::EndApplication()
{
    // A job that has ended is recorded so, not left to resume.
    TakeEndOfLastJob();
    // What is still on its way goes to disk now, so a write that fails is still shown.
    FlushSettings();
    // Asked after the queued end and the writes have been dealt with, since both need the process
    // to be still running.
    if (MustEndAtOnce())
        m_dialogs.EndProcess();
    // Set before quitting, which closes this window again; closeEvent would otherwise start the
    // whole exit a second time.
    m_quitting = true;
    m_dialogs.QuitApplication();
}

bool TAppForm::UpdateCheckRunning() const noexcept
{
    // m_updateCheck is null when no host for the check was given, which counts as not running.
    return m_updateCheck && m_updateCheck->Running();
}

void TAppForm::Help2Click()
{
    // Builds the help address from the product name in lower case with hyphens for spaces: "Photo
    // Tool" leads to "/help/photo-tool/".
    QString product = m_productName.toLower();
    product.replace(QLatin1Char(' '), QLatin1Char('-'));
    m_dialogs.OpenWithDesktop(QUrl(QStringLiteral("http://") + FromUtf8(MakerWebHost) +
                                   QStringLiteral("/help/") + product + QStringLiteral("/")));
}

void TAppForm::ShowStandardError(const QString& text)
{
    m_dialogs.ShowMessage(this, QMessageBox::Critical, ApplicationTitle, text);
}

void TAppForm::ShowWarning(const QString& text)
{
    m_dialogs.ShowMessage(this, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

} // namespace zelmora
