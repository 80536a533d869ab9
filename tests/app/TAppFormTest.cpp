/*
 * Drives the main window through its real controls and checks what reaches settings.ini, the lists
 * and the job it starts. Each window gets its folders from places and reports to fake dialogs,
 * which record messages, opened addresses and quits. A changed setting is written in the
 * background: SettingValue sees it at once, the file only after FlushSettings. Jobs run on a
 * worker whose results arrive through the event loop, so the tests wait with WaitFor, which serves
 * events, before they look. A local HTTP server plays the crawled site and the maker's update
 * check.
 */
#include "TAppForm.h"

#include "ApplicationIdentity.h"
#include "FileSizeLimit.h"
#include "LocalHttpServer.h"
#include "MakerSite.h"
#include "QtTestSupport.h"
#include "TNewVer.h"
#include "TSourceForm.h"
#include "TSpinEdit.h"
#include "TestDisk.h"
#include "WaitUntil.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace zelmora {
namespace {

using testing::FakeDialogs;
using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::WaitFor;
using testing::WriteFileBytes;

// The folders in places, the recording dialogs and OpenWindow come from the base fixture. Tests
// that need other places copy them, change the copy and build the window themselves, so the
// fixture's own stay as they were.
class TAppFormTest : public testing::WindowTest
{
protected:
    // "Browser Engine" checked without a browser module, so nothing is loaded from anywhere: a
    // query job's harvest waits out its (short) limit and the job ends, as one whose page never
    // finishes loading.
    std::unique_ptr<TAppForm> OpenBrowserQueryWindow()
    {
        TAppFormPlaces quick = places.Places();
        quick.BrowserTiming = {10, 5, 10, {}};
        auto form = std::make_unique<TAppForm>(quick, dialogs);
        form->show();
        // Ticking the box normally tries to load the browser module, which fails here, shows a box
        // and unticks it again. Blocking the signals keeps the tick. The blocker ends with this
        // function, so later changes to the box are handled as usual.
        const QSignalBlocker noAvailabilityCheck(form->Ui().CheckBoxBrowser);
        form->Ui().CheckBoxBrowser->setChecked(true);
        return form;
    }

    // The window's places with its update check asking the given server.
    TAppFormPlaces PlacesCheckingUpdatesAt(const LocalHttpServer& maker) const
    {
        TAppFormPlaces withCheck = places.Places();
        const std::string url = maker.Url("");
        withCheck.UpdateCheckHost = url.substr(url.find("//") + 2);
        return withCheck;
    }

    // Gives the path without making the folder. Tests append "2" to it for the name used when this
    // one is already taken.
    std::string DesktopZelmora() const { return (places.DesktopFolder() / "Zelmora").string(); }
};

TEST_F(TAppFormTest, FirstStartWritesRecursiveThenTheDownloadFolder)
{
    // With the plain name taken on the desktop, the default download folder becomes the same name
    // with a 2 behind it.
    std::filesystem::create_directories(places.DesktopFolder() / "Zelmora");
    const auto form = OpenWindow();

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kestrum - Zelmora"));
    EXPECT_EQ(form->AppVersion(), QStringLiteral("3.4"));
    // Comparing the whole file also fixes the order of the two keys, the line ends, and that a
    // first start stores no other key.
    EXPECT_EQ(ReadFileBytes(places.SettingsFile()),
              "[Settings]\r\nRecursive=1\r\nDownloadDirectory=" + DesktopZelmora() + "2\r\n");
    // The download folder is chosen and stored at start-up, but not yet made.
    EXPECT_FALSE(std::filesystem::exists(DesktopZelmora() + "2"));
    const TAppFormUi& ui = form->Ui();
    EXPECT_EQ(ui.Edit7->toPlainText(), QStringLiteral("Kestrum"));
    EXPECT_EQ(ui.Edit1->toPlainText(), QString::fromStdString(MakerHomePage()));
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("Aol"));
    EXPECT_FALSE(ui.CheckBoxCCL->isVisible());
    EXPECT_FALSE(ui.CheckBoxBrowser->isChecked());
    EXPECT_FALSE(ui.UrlBrowserEngineCheckBox->isChecked());
    EXPECT_FALSE(ui.GroupBox2->isVisible());
    EXPECT_FALSE(ui.Panel4->isVisible());
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(TAppFormTest, StoredValuesComeBackThroughTheirControls)
{
    // The values are picked for their edge cases: #13#10 stands for a line break inside a value,
    // the file size is hexadecimal, the image limit lies below its field's minimum, and the
    // engine's name is in the wrong case.
    WriteFileBytes(places.SettingsFile(),
                   "[Settings]\r\nSearchQuery=red#13#10kite\r\nActiveTab=URL\r\nShowOptions=1\r\n"
                   "DomainOnly=1\r\nSubDomainOnly=1\r\nDownload=no\r\nRecursive=0\r\n"
                   "ConnectionTimeout=700\r\nAgent=My Agent\r\nIgnoreURLs=a*#13#10b*\r\n"
                   "DownloadDirectory=/tmp/pictures\r\nMinimumFilesize=0x10\r\n"
                   "ImageLimit=0\r\nSearchEngine=google\r\n");
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();

    EXPECT_EQ(ui.Edit7->toPlainText(), QStringLiteral("red\nkite"));
    EXPECT_EQ(ui.PageControl1->currentWidget(), ui.TabSheet2);
    // One key, ShowOptions, ticks the options box of both tabs.
    EXPECT_TRUE(ui.CheckBox1->isChecked());
    EXPECT_TRUE(ui.CheckBox5->isChecked());
    EXPECT_TRUE(ui.Panel2->isVisible());
    EXPECT_TRUE(ui.Panel4->isVisible());
    // DomainOnly and SubDomainOnly are both 1 in the file, which the buttons cannot show together;
    // the first of them wins.
    EXPECT_TRUE(ui.RadioButton1->isChecked());
    EXPECT_TRUE(ui.CheckBox2->isChecked()) << "only 0 turns downloading off";
    EXPECT_FALSE(ui.CheckBoxRecursive->isChecked());
    EXPECT_EQ(ui.Edit3->text(), QStringLiteral("700"));
    EXPECT_EQ(ui.ComboBox1->currentText(), QStringLiteral("My Agent"));
    EXPECT_EQ(ui.MemoIgnore->toPlainText(), QStringLiteral("a*\nb*"));
    EXPECT_EQ(ui.Edit5->text(), QStringLiteral("/tmp/pictures"));
    // The 0x prefix is understood: 0x10 is 1 * 16 + 0 = 16.
    EXPECT_EQ(ui.SpinEdit1->Value(), 16);
    // The stored 0 is below the field's minimum and is raised to 1.
    EXPECT_EQ(ui.SpinEdit2->Value(), 1);
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("Aol")) << "engine names match exactly";
    EXPECT_FALSE(ui.CheckBoxCCL->isVisible());
}

// The first window lives in a block of its own, so it is destroyed before the second one reads the
// same file. What the second window shows can therefore come from nowhere but the file.
TEST_F(TAppFormTest, ChangesAreStoredAtOnceAndSurviveARestart)
{
    {
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        ui.Edit1->setPlainText(QStringLiteral("http://a.test/\nhttp://b.test/"));
        ui.Edit7->setPlainText(QString());
        ui.CheckBox5->setChecked(true);
        ui.RadioButton2->setChecked(true);
        ui.Edit4->setText(QStringLiteral("1234"));
        ui.Edit6->setText(QStringLiteral("png gif"));
        // A negative size is accepted here, unlike in the fields with a minimum of 0 or 1, and
        // must come back unchanged.
        ui.SpinEdit1->SetValue(-5);
        ui.SpinEdit2->SetValue(77);
        ui.ComboBox2->setCurrentIndex(4);
        // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the test
        // sends it itself to have the choice taken up.
        emit ui.ComboBox2->activated(4);
        ui.PageControl1->setCurrentWidget(ui.TabSheet2);
        // isHidden asks about the control's own state. isVisible would also be false merely
        // because a parent, such as a tab page in the background, is not shown.
        EXPECT_FALSE(ui.CheckBoxCCL->isHidden());
        form->FlushSettings();
        const std::string stored = ReadFileBytes(places.SettingsFile());
        EXPECT_NE(stored.find("StartURL=http://a.test/#13#10http://b.test/\r\n"),
                  std::string::npos);
        EXPECT_NE(stored.find("SearchQuery=\r\n"), std::string::npos);
        // Choosing one scope button rewrites the keys of both, so the two never stay set together
        // after a click.
        EXPECT_NE(stored.find("DomainOnly=0\r\nSubDomainOnly=1\r\n"), std::string::npos);
        EXPECT_NE(stored.find("SearchEngine=Google\r\n"), std::string::npos);
        EXPECT_NE(stored.find("ActiveTab=URL\r\n"), std::string::npos);
    }
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    EXPECT_EQ(ui.Edit1->toPlainText(), QStringLiteral("http://a.test/\nhttp://b.test/"));
    // SearchQuery is stored as an empty value, and an empty value is treated like a missing one,
    // so the default text is shown again.
    EXPECT_EQ(ui.Edit7->toPlainText(), QStringLiteral("Kestrum")) << "an empty query comes back";
    EXPECT_TRUE(ui.CheckBox1->isChecked());
    EXPECT_TRUE(ui.RadioButton2->isChecked());
    EXPECT_EQ(ui.Edit4->text(), QStringLiteral("1234"));
    EXPECT_EQ(ui.Edit6->text(), QStringLiteral("png gif"));
    EXPECT_EQ(ui.SpinEdit1->Value(), -5);
    EXPECT_EQ(ui.SpinEdit2->Value(), 77);
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("Google"));
    EXPECT_FALSE(ui.CheckBoxCCL->isHidden());
    EXPECT_EQ(ui.PageControl1->currentWidget(), ui.TabSheet2);
}

TEST_F(TAppFormTest, AnUnwritableProgramFolderKeepsTheSettingsInTheUserFolder)
{
    // A stale probe file makes the program folder count as not writable.
    WriteFileBytes(places.ProgramFolder() / "chk.tmp", "");
    // The settings folder is chosen while the window is built, so the probe file has to be there
    // before this line.
    const auto form = OpenWindow();
    const auto userFolder = places.ConfigFolder() / "Kestrum" / "Zelmora";
    // The folder is given with a slash at its end, ready for a file name to be appended.
    EXPECT_EQ(form->SettingsFolder().toStdString(), userFolder.string() + "/");
    EXPECT_TRUE(std::filesystem::exists(userFolder / "settings.ini"));
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));
}

TEST_F(TAppFormTest, AFailedWriteAtStartUpLeavesTheRestUnapplied)
{
    // A folder where the file should be: every write fails, reads find nothing.
    std::filesystem::create_directories(places.SettingsFile());
    // Start-up first writes Recursive and then the download folder, as the first-start test shows.
    // The first of these writes fails, which ends the applying of settings there.
    const auto form = OpenWindow();
    // One box, not one for each key: nothing more is tried after the first failure.
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Zelmora"));
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Unable to write to ") +
                                            QString::fromStdString(places.SettingsFile().string()));
    EXPECT_TRUE(form->Ui().CheckBoxRecursive->isChecked()) << "the control keeps the change";
    EXPECT_TRUE(form->Ui().Edit5->text().isEmpty()) << "later keys are not applied";
}

// The settings on a disk whose syncs the test controls.
class SettingsDiskTest : public TAppFormTest
{
protected:
    // Differs from OpenWindow in the sync step of the settings file, which goes through the test's
    // disk. That lets a test hold a write half-way, release it and count the writes.
    std::unique_ptr<TAppForm> OpenWindowOnTestDisk()
    {
        TAppFormPlaces onTestDisk = places.Places();
        onTestDisk.SettingsSync = disk.Sync();
        auto form = std::make_unique<TAppForm>(onTestDisk, dialogs);
        form->show();
        return form;
    }

    // Belongs to the fixture and so outlives the windows, which the test bodies hold as locals. A
    // window that still has something to write while it is destroyed finds its disk in place.
    testing::TestDisk disk;
};

TEST_F(SettingsDiskTest, ReadsSeeTheValuesHandedOverBeforeTheyAreWritten)
{
    const auto form = OpenWindowOnTestDisk();
    const TAppFormUi& ui = form->Ui();
    // Start-up makes writes of its own, so the test counts from here rather than from zero.
    const std::size_t startupWrites = disk.Writes().size();
    const QString folder = ui.Edit5->text();

    disk.HoldNextWrite();
    ui.Edit3->setText(QStringLiteral("1234"));
    // From here on the first write is known to be stuck, so the changes below are sure to arrive
    // while it is under way.
    ASSERT_TRUE(disk.WaitUntilHeld());
    // The value is already visible although its write has not finished: reads look at what was
    // handed over, not at the file.
    EXPECT_EQ(form->SettingValue("ConnectionTimeout"), "1234");
    // Back to what the file holds: the change in between is still on its way, so this one is
    // written too.
    ui.Edit5->setText(QStringLiteral("/elsewhere"));
    // Setting the first folder again must not be skipped as "no change" by comparing it with the
    // file. The value waiting to be written is /elsewhere, and that would be the one to stay.
    ui.Edit5->setText(folder);
    disk.Release();
    form->FlushSettings();

    const std::string stored = ReadFileBytes(places.SettingsFile());
    EXPECT_NE(stored.find("ConnectionTimeout=1234\r\n"), std::string::npos);
    EXPECT_NE(stored.find("DownloadDirectory=" + folder.toStdString() + "\r\n"), std::string::npos);
    // The held write carries the timeout and counts as one. Both folder changes pile up behind it
    // and go out together as the second.
    EXPECT_EQ(disk.Writes().size(), startupWrites + 2)
        << "the changes made during a write go into one write";
}

// Covers the ways in which the settings file could come back after a reset: a write under way, a
// value still waiting, a change made afterwards, and the window's own destruction.
TEST_F(SettingsDiskTest, ResetLeavesNoFileBehindWhateverWasWaitingToBeWritten)
{
    auto form = OpenWindowOnTestDisk();
    const TAppFormUi& ui = form->Ui();
    disk.HoldNextWrite();
    ui.Edit3->setText(QStringLiteral("1234"));
    ASSERT_TRUE(disk.WaitUntilHeld());
    // Arrives while the first write is held, so it has to wait its turn. The helper thread below
    // watches this value to see when the reset has dropped it.
    ui.Edit4->setText(QStringLiteral("4321"));

    // The write under way ends once the reset has dropped what was waiting, or, should it not,
    // once the file is gone.
    std::thread release([&] {
        // Has to run on a thread of its own: the main thread is inside the reset, which waits for
        // the held write, and could not release it.
        testing::WaitUntil([&] {
            return form->SettingValue("ResponseTimeout") != "4321" ||
                   !std::filesystem::exists(places.SettingsFile());
        });
        disk.Release();
    });
    dialogs.Answer = QMessageBox::Yes;
    ui.ResettoDefaults1->trigger();
    // The thread uses the window and the disk by reference, so it must be finished before the test
    // goes on to destroy the window.
    release.join();
    // A change after the reset must not write the file anew, since the program is about to restart
    // with its defaults.
    ui.Edit6->setText(QStringLiteral("png"));
    form->FlushSettings();
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));
    // Destroying the window is the last chance for a write, so the file is looked for once more
    // afterwards.
    form.reset();
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));
    EXPECT_EQ(dialogs.Restarts, 1);
}

TEST_F(TAppFormTest, OneClickShowsOneBoxWhenItsWritesFail)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // A folder where the file was: every write from now on fails.
    std::filesystem::remove(places.SettingsFile());
    // A folder of the same name cannot be opened as a file, whatever rights the user has, so this
    // works for root too.
    std::filesystem::create_directory(places.SettingsFile());
    const QString unableToWrite =
        QStringLiteral("Unable to write to ") + QString::fromStdString(places.SettingsFile());

    // A scope button writes two keys.
    ui.RadioButton2->click();
    form->FlushSettings();
    // The failure is noticed by the background write and reaches the window through the event
    // loop, so the box may come after FlushSettings has returned.
    ASSERT_TRUE(WaitFor([&] { return !dialogs.Messages.empty(); }));
    // Gives a second box, if one were on its way, the chance to appear before the count is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Zelmora"));
    EXPECT_EQ(dialogs.Messages[0].Text, unableToWrite);
    EXPECT_TRUE(ui.RadioButton2->isChecked()) << "the control keeps the change";

    // Failures are gathered for one click, not silenced for good.
    ui.RadioButton3->click();
    form->FlushSettings();
    ASSERT_TRUE(WaitFor([&] { return dialogs.Messages.size() > 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.Messages.size(), 2u) << "the next click has a box of its own";
}

TEST_F(TAppFormTest, ReturnInTheAgentBoxKeepsThePresetsAsTheyAre)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    ui.ComboBox1->clearEditText();
    QTest::keyClicks(ui.ComboBox1, QStringLiteral("MyAgent/1.0"));
    QTest::keyClick(ui.ComboBox1, Qt::Key_Return);

    // By default an editable combo box in Qt appends the typed text to its list on Return, which
    // would make seven entries here.
    EXPECT_EQ(ui.ComboBox1->count(), 6);
    EXPECT_EQ(ui.ComboBox1->currentText(), QStringLiteral("MyAgent/1.0"));
    form->FlushSettings();
    EXPECT_NE(ReadFileBytes(places.SettingsFile()).find("Agent=MyAgent/1.0\r\n"),
              std::string::npos);
}

// The text in a spin field and the number it reports may differ while the user types. Each row
// clears the field, types key by key and compares the two, and then the stored setting, which
// follows the reported number.
TEST_F(TAppFormTest, SpinFieldsReportTheirTextAsTyped)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    struct SpinCase
    {
        // shown is the text left in the field after typing, reported the number that Value gives
        // and that is stored.
        TSpinEdit* field;
        const char* key;
        QString typed;
        QString shown;
        std::int32_t reported;
    };
    // A text that is no 32-bit number, be it empty, a lone minus or 99999999999, counts as 0 in
    // the first field and as 1 in the second. Letters are refused as they are typed, so 1x2 leaves
    // 12. A proper number outside the range, such as 0 or 1000000000 for the limit, is reported as
    // it stands.
    const std::vector<SpinCase> cases = {
        {ui.SpinEdit1, "MinimumFilesize", QString(), QString(), 0},
        {ui.SpinEdit1, "MinimumFilesize", QStringLiteral("-"), QStringLiteral("-"), 0},
        {ui.SpinEdit1, "MinimumFilesize", QStringLiteral("99999999999"),
         QStringLiteral("99999999999"), 0},
        {ui.SpinEdit1, "MinimumFilesize", QStringLiteral("-12"), QStringLiteral("-12"), -12},
        {ui.SpinEdit1, "MinimumFilesize", QStringLiteral("1x2"), QStringLiteral("12"), 12},
        {ui.SpinEdit2, "ImageLimit", QString(), QString(), 1},
        {ui.SpinEdit2, "ImageLimit", QStringLiteral("abc"), QString(), 1},
        {ui.SpinEdit2, "ImageLimit", QStringLiteral("0"), QStringLiteral("0"), 0},
        {ui.SpinEdit2, "ImageLimit", QStringLiteral("1000000000"), QStringLiteral("1000000000"),
         1000000000},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        c.field->Editor()->clear();
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.field->Editor()->text(), c.shown);
        EXPECT_EQ(c.field->Value(), c.reported);
        EXPECT_EQ(form->SettingValue(c.key), std::to_string(c.reported));
    }

    // Leaving the field pulls a number typed outside its range into the range, and only then.
    QFocusEvent leave(QEvent::FocusOut);
    // Sent straight to the field, because real focus depends on the window system the tests run
    // under.
    QCoreApplication::sendEvent(ui.SpinEdit2, &leave);
    // The last row left 1000000000 in the field, one above the maximum of 999999999.
    EXPECT_EQ(ui.SpinEdit2->Editor()->text(), QStringLiteral("999999999"));
    EXPECT_EQ(form->SettingValue("ImageLimit"), "999999999");
    ui.SpinEdit2->Editor()->clear();
    QTest::keyClicks(ui.SpinEdit2, QStringLiteral("0"));
    QCoreApplication::sendEvent(ui.SpinEdit2, &leave);
    EXPECT_EQ(ui.SpinEdit2->Value(), 1);
    ui.SpinEdit2->Editor()->clear();
    QCoreApplication::sendEvent(ui.SpinEdit2, &leave);
    EXPECT_EQ(ui.SpinEdit2->Editor()->text(), QString()) << "a text that is no number stays";
    form->FlushSettings();
    // The field is empty by now, but an empty limit is reported as 1, and that is what the file
    // gets.
    EXPECT_NE(ReadFileBytes(places.SettingsFile()).find("ImageLimit=1\r\n"), std::string::npos);
}

// Three windows follow one another on the same file: the first stores a value, the second reads it
// and resets, the third must be back at the default. The blocks destroy each window before the
// next one opens.
TEST_F(TAppFormTest, ConnectionsRunFromOneToSixteenAndAreStoredOnlyOnceChanged)
{
    {
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        ui.CheckBox5->setChecked(true);
        ASSERT_EQ(form->findChild<TSpinEdit*>(QStringLiteral("ConnectionsEdit")),
                  ui.ConnectionsEdit);
        EXPECT_TRUE(ui.ConnectionsEdit->isVisible());
        EXPECT_EQ(ui.ConnectionsEdit->Value(), 1);
        form->FlushSettings();
        // The search cannot hit ConnectionTimeout by mistake, as that name has a T where this one
        // has its s.
        EXPECT_EQ(ReadFileBytes(places.SettingsFile()).find("Connections"), std::string::npos)
            << "a first start writes no key for it";

        ui.ConnectionsEdit->stepBy(-1);
        EXPECT_EQ(ui.ConnectionsEdit->Value(), 1);
        // Setting a number from code pulls it into the range at once, 99 to 16, while typed text
        // is left alone until the field is left.
        ui.ConnectionsEdit->SetValue(99);
        EXPECT_EQ(ui.ConnectionsEdit->Value(), 16);
        ui.ConnectionsEdit->stepBy(1);
        EXPECT_EQ(ui.ConnectionsEdit->Value(), 16);
        EXPECT_EQ(form->SettingValue("Connections"), "16");
        ui.ConnectionsEdit->Editor()->clear();
        QTest::keyClicks(ui.ConnectionsEdit, QStringLiteral("6"));
        EXPECT_EQ(form->SettingValue("Connections"), "6");
        form->FlushSettings();
        EXPECT_NE(ReadFileBytes(places.SettingsFile()).find("Connections=6\r\n"),
                  std::string::npos);
    }
    {
        const auto form = OpenWindow();
        EXPECT_EQ(form->Ui().ConnectionsEdit->Value(), 6);
        dialogs.Answer = QMessageBox::Yes;
        // The answer Yes deletes the settings file, so the 6 stored above is gone for the next
        // window.
        form->Ui().ResettoDefaults1->trigger();
    }
    const auto form = OpenWindow();
    EXPECT_EQ(form->Ui().ConnectionsEdit->Value(), 1) << "reset to defaults";
}

// Each row writes a file with this single key, opens a window on it, and compares the number shown
// and the text the key holds afterwards.
TEST_F(TAppFormTest, StoredConnectionsAreReadLikeTheOtherSpinFields)
{
    struct Case
    {
        std::string stored;
        std::int32_t shown;
        // What the key holds afterwards: a value the field had to change is written back.
        std::string kept;
    };
    // Rows that move the field away from its starting value of 1 are stored in plain decimal: 0x0A
    // becomes 10 and 99 becomes 16. Rows that end at 1 change nothing in the field, so the key
    // keeps its text: 0 and -4 are raised to 1, while abc, 4.5 and " 7" are no numbers and fall
    // back to it.
    const std::vector<Case> cases = {
        {"8", 8, "8"},   {"0x0A", 10, "10"}, {"0X3", 3, "3"},   {"99", 16, "16"},
        {"0", 1, "0"},   {"-4", 1, "-4"},    {"abc", 1, "abc"}, {"", 1, ""},
        {"0x", 1, "0x"}, {"4.5", 1, "4.5"},  {" 7", 1, " 7"},   {"16", 16, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteFileBytes(places.SettingsFile(), "[Settings]\r\nConnections=" + c.stored + "\r\n");
        const auto form = OpenWindow();
        EXPECT_EQ(form->Ui().ConnectionsEdit->Value(), c.shown);
        EXPECT_EQ(form->SettingValue("Connections"), c.kept);
    }
}

// Follows the four image options through a first start, a change, a restart and a reset. The keys
// must be missing from the file until a control is changed, and missing again after the reset.
TEST_F(TAppFormTest, ImageChecksAreOffAndStoredOnlyOnceChanged)
{
    const std::vector<std::string> keys = {"OnlyRealImages", "MinimumWidth", "MinimumHeight",
                                           "SkipDuplicates"};
    {
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        ui.CheckBox5->setChecked(true);
        // The controls are also looked up by object name, which must lead to the same widgets as
        // the members of Ui.
        EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("OnlyRealImagesCheckBox")),
                  ui.OnlyRealImagesCheckBox);
        EXPECT_EQ(form->findChild<TSpinEdit*>(QStringLiteral("MinimumWidthEdit")),
                  ui.MinimumWidthEdit);
        EXPECT_EQ(form->findChild<TSpinEdit*>(QStringLiteral("MinimumHeightEdit")),
                  ui.MinimumHeightEdit);
        EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("SkipDuplicatesCheckBox")),
                  ui.SkipDuplicatesCheckBox);
        EXPECT_EQ(ui.OnlyRealImagesCheckBox->text(), QStringLiteral("Only real images"));
        EXPECT_EQ(ui.SkipDuplicatesCheckBox->text(), QStringLiteral("Skip duplicates"));
        // The casts give the list one common element type; the compiler cannot find it from a mix
        // of check boxes and spin fields.
        for (QWidget* control : {static_cast<QWidget*>(ui.OnlyRealImagesCheckBox),
                                 static_cast<QWidget*>(ui.MinimumWidthEdit),
                                 static_cast<QWidget*>(ui.MinimumHeightEdit),
                                 static_cast<QWidget*>(ui.SkipDuplicatesCheckBox)}) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(control->isVisible());
        }
        EXPECT_FALSE(ui.OnlyRealImagesCheckBox->isChecked());
        EXPECT_EQ(ui.MinimumWidthEdit->Editor()->text(), QStringLiteral("0"));
        EXPECT_EQ(ui.MinimumHeightEdit->Editor()->text(), QStringLiteral("0"));
        EXPECT_FALSE(ui.SkipDuplicatesCheckBox->isChecked());
        form->FlushSettings();
        for (const std::string& key : keys)
            EXPECT_EQ(ReadFileBytes(places.SettingsFile()).find(key), std::string::npos)
                << "a first start writes no key " << key;

        ui.OnlyRealImagesCheckBox->click();
        EXPECT_EQ(form->SettingValue("OnlyRealImages"), "1");
        ui.SkipDuplicatesCheckBox->click();
        // The second click returns the box to its starting state, yet the key is now stored as 0.
        // "Changed back" and "never touched" differ in the file.
        ui.SkipDuplicatesCheckBox->click();
        EXPECT_EQ(form->SettingValue("SkipDuplicates"), "0");
        ui.MinimumWidthEdit->Editor()->clear();
        QTest::keyClicks(ui.MinimumWidthEdit, QStringLiteral("640"));
        ui.MinimumHeightEdit->SetValue(200000);
        // The upper bound for both sizes is 100000, so 200000 is pulled down to it.
        EXPECT_EQ(ui.MinimumHeightEdit->Value(), 100000);
        ui.MinimumHeightEdit->stepBy(1);
        EXPECT_EQ(ui.MinimumHeightEdit->Value(), 100000);
        // One step below the maximum gives 99999, a value that can be told apart from the bound
        // when it is read back.
        ui.MinimumHeightEdit->stepBy(-1);
        form->FlushSettings();
        const std::string file = ReadFileBytes(places.SettingsFile());
        for (const char* line : {"OnlyRealImages=1\r\n", "SkipDuplicates=0\r\n",
                                 "MinimumWidth=640\r\n", "MinimumHeight=99999\r\n"})
            EXPECT_NE(file.find(line), std::string::npos) << line << " in " << file;
    }
    {
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        EXPECT_TRUE(ui.OnlyRealImagesCheckBox->isChecked());
        EXPECT_EQ(ui.MinimumWidthEdit->Value(), 640);
        EXPECT_EQ(ui.MinimumHeightEdit->Value(), 99999);
        EXPECT_FALSE(ui.SkipDuplicatesCheckBox->isChecked());
        dialogs.Answer = QMessageBox::Yes;
        // Takes the settings file away, so the next window starts without any of the four keys.
        ui.ResettoDefaults1->trigger();
    }
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    EXPECT_FALSE(ui.OnlyRealImagesCheckBox->isChecked()) << "reset to defaults";
    EXPECT_EQ(ui.MinimumWidthEdit->Value(), 0);
    EXPECT_EQ(ui.MinimumHeightEdit->Value(), 0);
    // Merely opening a window with the defaults must not bring the keys back, even after
    // everything waiting has been written.
    form->FlushSettings();
    for (const std::string& key : keys)
        EXPECT_EQ(ReadFileBytes(places.SettingsFile()).find(key), std::string::npos) << key;
}

// Each row stores one key and opens a window on it. The other three controls are checked as well,
// so a key that reached the wrong control would show.
TEST_F(TAppFormTest, StoredImageChecksAreReadLikeTheOtherOptions)
{
    struct Case
    {
        std::string key;
        std::string stored;
        // The check box's state, or the field's value.
        std::int32_t shown;
        // What the key holds afterwards: a value the field had to change is written back.
        std::string kept;
    };
    // A box is ticked by exactly 1; yes, true, 01 and a 1 after a blank leave it off and stay in
    // the file. For the sizes, 0x10 is shown and stored as 16 and 100001 as 100000. Where the
    // field ends at its starting value of 0, as with -5, abc or 9999999999, which is beyond 32
    // bits, the key keeps its text.
    const std::vector<Case> cases = {
        {"OnlyRealImages", "1", 1, "1"},
        {"OnlyRealImages", "0", 0, "0"},
        {"OnlyRealImages", "yes", 0, "yes"},
        {"OnlyRealImages", " 1", 0, " 1"},
        {"OnlyRealImages", "", 0, ""},
        {"SkipDuplicates", "1", 1, "1"},
        {"SkipDuplicates", "true", 0, "true"},
        {"SkipDuplicates", "01", 0, "01"},
        {"MinimumWidth", "640", 640, "640"},
        {"MinimumWidth", "0x10", 16, "16"},
        {"MinimumWidth", "100000", 100000, "100000"},
        {"MinimumWidth", "100001", 100000, "100000"},
        {"MinimumWidth", "-5", 0, "-5"},
        {"MinimumWidth", "abc", 0, "abc"},
        {"MinimumHeight", "480", 480, "480"},
        {"MinimumHeight", "9999999999", 0, "9999999999"},
        {"MinimumHeight", "4.5", 0, "4.5"},
        {"MinimumHeight", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.stored);
        WriteFileBytes(places.SettingsFile(), "[Settings]\r\n" + c.key + "=" + c.stored + "\r\n");
        const auto form = OpenWindow();
        const TAppFormUi& ui = form->Ui();
        // Brings ticks and numbers to one form, a tick counting as 1, so that one loop can compare
        // the four controls.
        const std::map<std::string, std::int32_t> shown = {
            {"OnlyRealImages", ui.OnlyRealImagesCheckBox->isChecked()},
            {"SkipDuplicates", ui.SkipDuplicatesCheckBox->isChecked()},
            {"MinimumWidth", ui.MinimumWidthEdit->Value()},
            {"MinimumHeight", ui.MinimumHeightEdit->Value()},
        };
        // Keys that are not in the file must leave their controls at 0.
        for (const auto& [key, value] : shown)
            EXPECT_EQ(value, key == c.key ? c.shown : 0) << key;
        EXPECT_EQ(form->SettingValue(c.key.c_str()), c.kept);
    }
}

TEST_F(TAppFormTest, EmptyBoxesAreRefusedWithAWarning)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // Blanks, tabs and line breaks alone count as an empty query.
    ui.Edit7->setPlainText(QStringLiteral(" \n\t "));
    ui.BitBtn6->click();
    ui.Edit1->setPlainText(QString());
    ui.BitBtn1->click();
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Please enter Search Query!"));
    EXPECT_EQ(dialogs.Messages[1].Text, QStringLiteral("Please enter Start URL!"));
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
    EXPECT_FALSE(form->JobRunning());
}

// Shows the order of the steps in Start: the first address is cleaned up, the lists are emptied
// and the image list is shown, and only then is the timeout read. An invalid timeout therefore
// stops the job but does not bring the old results back.
TEST_F(TAppFormTest, AnInvalidTimeoutStopsStartAfterTheListsWereEmptied)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // A leftover from an earlier job, there to show that Start has emptied the list.
    form->State().AppendUrl("http://old.test/");
    ui.Edit1->setPlainText(QStringLiteral("HTTPS://Example.test/A\nexample.org"));
    ui.Edit3->setText(QString());
    ui.BitBtn1->click();

    // The scheme is put in lower case and the rest of the first address keeps its case. The second
    // line has no scheme and gets none.
    EXPECT_EQ(ui.Edit1->toPlainText(), QStringLiteral("https://Example.test/A\nexample.org"));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Zelmora"));
    // The message quotes the field's text, which is empty here, so nothing stands between the
    // quotes.
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("'' is not a valid integer value"));
    EXPECT_EQ(form->State().UrlCount(), 0u);
    EXPECT_TRUE(ui.GroupBox2->isVisible());
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
    EXPECT_FALSE(form->JobRunning());
}

// Start corrects the scheme of the first line and writes the result back into the box. Later lines
// stay as typed.
TEST_F(TAppFormTest, SchemeCleanUpTouchesOnlyTheFirstUrl)
{
    struct SchemeCase
    {
        QString typed;
        QString cleaned;
    };
    const std::vector<SchemeCase> cases = {
        {QStringLiteral("HTTP://X.test/"), QStringLiteral("http://X.test/")},
        {QStringLiteral("example.test\nexample.org"),
         QStringLiteral("http://example.test\nexample.org")},
        {QStringLiteral("ftp://x.test/"), QStringLiteral("http://ftp://x.test/")},
    };
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.Edit3->setText(QString()); // ends each Start right after the clean-up
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ui.Edit1->setPlainText(c.typed);
        ui.BitBtn1->click();
        EXPECT_EQ(ui.Edit1->toPlainText(), c.cleaned);
    }
}

TEST_F(TAppFormTest, OptionRowsFollowShowOptionsAndTheTab)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    // The boxes of the two tabs mirror each other: ticking either one ticks the other, and
    // unticking does the same further down.
    EXPECT_TRUE(ui.CheckBox1->isChecked());
    EXPECT_TRUE(ui.Panel4->isVisible());
    EXPECT_FALSE(ui.Panel2->isVisible()) << "the scope row belongs to the URL tab";
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    EXPECT_TRUE(ui.Panel2->isVisible());
    ui.CheckBox1->setChecked(false);
    EXPECT_FALSE(ui.CheckBox5->isChecked());
    EXPECT_FALSE(ui.Panel2->isVisible());
    EXPECT_FALSE(ui.Panel6->isVisible());
    ui.CheckBox2->setChecked(false);
    // With downloading off, the folder field and its Browse button have no use and are greyed out.
    EXPECT_FALSE(ui.Edit5->isEnabled());
    EXPECT_FALSE(ui.BitBtn7->isEnabled());
    form->FlushSettings();
    EXPECT_NE(ReadFileBytes(places.SettingsFile()).find("Download=0\r\n"), std::string::npos);
}

TEST_F(TAppFormTest, ExtensionFieldsTakeTypedTextInLowerCase)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    ui.Edit6->clear();
    // Typed key by key, as the user would; the field turns each capital into a small letter, and
    // the small text is also what gets stored.
    QTest::keyClicks(ui.Edit6, QStringLiteral("PNG Gif"));
    EXPECT_EQ(ui.Edit6->text(), QStringLiteral("png gif"));
    form->FlushSettings();
    EXPECT_NE(ReadFileBytes(places.SettingsFile()).find("ImageExtensions=png gif\r\n"),
              std::string::npos);
}

TEST_F(TAppFormTest, OpenFolderCreatesAMissingFolderFirst)
{
    const auto form = OpenWindow();
    // Two levels are missing, so the parent has to be made as well.
    const auto folder = places.Root() / "new" / "folder";
    form->Ui().Edit5->setText(QString::fromStdString(folder.string()));
    form->Ui().Button1->click();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_EQ(dialogs.Opened.size(), 1u);
    EXPECT_EQ(dialogs.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));

    // A plain file already has the name, so the folder cannot be made and the warning comes
    // instead.
    WriteFileBytes(places.Root() / "a-file", "");
    form->Ui().Edit5->setText(QString::fromStdString((places.Root() / "a-file").string()));
    form->Ui().Button1->click();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Warning"));
    EXPECT_TRUE(
        dialogs.Messages[0].Text.startsWith(QStringLiteral("Download Folder does NOT exists!")));
}

TEST_F(TAppFormTest, TheImageListTakesHalfTheWidth)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.Edit3->setText(QString()); // Start shows the image list, then stops at the timeout
    ui.BitBtn6->click();
    // The list is hidden until the first Start, and the widths below mean nothing without it.
    ASSERT_TRUE(ui.GroupBox2->isVisible());
    for (const int width : {900, 700}) {
        form->resize(width, 500);
        // A resize may take effect only after the window system has answered, so the new width is
        // waited for.
        ASSERT_TRUE(WaitFor([&] { return form->width() == width; }));
        // Three pixels are allowed for frames and rounding: with a central area 900 wide, 447 to
        // 453 would pass.
        EXPECT_NEAR(ui.GroupBox2->width(), form->centralWidget()->width() / 2, 3) << width;
    }
}

TEST_F(TAppFormTest, BrowseStartsAtTheFolderPickedLast)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    const QString shownAtStart = ui.Edit5->text();
    // Text typed into the field does not move the place where the folder dialog starts; the first
    // dialog still begins at the folder shown when the window opened.
    ui.Edit5->setText(QStringLiteral("/typed/by/hand"));
    dialogs.Picked = QString::fromStdString(places.Root().string());
    // Picks the folder, which then becomes the starting place for the second click.
    ui.BitBtn7->click();
    ui.BitBtn7->click();
    ASSERT_EQ(dialogs.PickStartedAt.size(), 2u);
    EXPECT_EQ(dialogs.PickStartedAt[0], shownAtStart);
    EXPECT_EQ(dialogs.PickStartedAt[1], dialogs.Picked);
    EXPECT_EQ(ui.Edit5->text(), dialogs.Picked);
}

// A small site: a start page linking to a second page, three images in all.
class SiteTest : public testing::SmallSiteWindowTest
{
};

// Runs two jobs in one window. The first checks the lists, the counters and the controls after a
// complete crawl, the second that the counters begin anew and count up while the job is still
// running.
TEST_F(SiteTest, AJobFillsBothListsAndReturnsToIdle)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    // The busy state is set by Start itself. The job's end is taken up through the event loop,
    // which does not run between these lines, so the checks cannot come too late.
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("STOP"));
    EXPECT_FALSE(ui.BitBtn6->isEnabled());
    EXPECT_FALSE(ui.Panel7->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    // The rows arrive through the event loop, so their number is waited for separately from the
    // end of the job.
    ASSERT_TRUE(WaitFor([&] { return ui.ListBox2->count() == 3; }));

    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
    EXPECT_TRUE(ui.BitBtn6->isEnabled());
    EXPECT_TRUE(ui.Panel7->isEnabled());
    EXPECT_EQ(ui.ListView1->model()->rowCount(), 2);
    EXPECT_EQ(ui.ListView1->model()->index(1, 0).data().toString(),
              QString::fromStdString(server.Url("/second.html")));
    EXPECT_EQ(ui.StatusPanel0->text(), QStringLiteral("Total URLs: 2"));
    EXPECT_EQ(ui.StatusPanel1->text(), QStringLiteral("Total Images: 3"));
    ASSERT_TRUE(WaitFor([&] { return ui.SavedFilesPanel->text() == QStringLiteral("Saved: 3"); }));
    EXPECT_TRUE(ui.StatusPanel2->text().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(places.Root() / "images" / "a.png"));

    // The next job counts afresh.
    holdSecondPage = true;
    StartUrlJob(*form);
    EXPECT_TRUE(ui.SavedFilesPanel->text().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return ui.SavedFilesPanel->text() == QStringLiteral("Saved: 2"); }));
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    EXPECT_TRUE(dialogs.Messages.empty());
    // Start may show a busy cursor; none must be left behind after the job.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SiteTest, StopShowsStoppingUntilTheWorkerEnds)
{
    holdSecondPage = true;
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    // The worker is now inside the held request, so the click below meets it in the middle of its
    // work.
    ASSERT_TRUE(WaitFor([&] { return ui.StatusPanel2->text().contains("second.html"); }));
    ui.BitBtn1->click();
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Stopping..."));
    EXPECT_FALSE(ui.BitBtn1->isEnabled());
    // A stop is a request to the worker, which ends only once the page it waits for has been
    // answered.
    EXPECT_TRUE(form->JobRunning());
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
    EXPECT_TRUE(ui.BitBtn1->isEnabled());
}

// Some desktops put an ampersand into button captions to give them a shortcut key. The button also
// shows the job's state by its caption, so the test makes sure that such a caption neither blocks
// a start nor turns a stop into something else.
TEST_F(SiteTest, ACaptionGivenAnAcceleratorByTheDesktopStillStartsAndStops)
{
    holdSecondPage = true;
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.BitBtn1->setText(QStringLiteral("&Start"));
    StartUrlJob(*form);
    ASSERT_TRUE(form->JobRunning());
    ASSERT_TRUE(WaitFor([&] { return ui.StatusPanel2->text().contains("second.html"); }));
    // Stands for the desktop changing the caption again while the job runs.
    ui.BitBtn1->setText(QStringLiteral("&STOP"));
    ui.BitBtn1->click();
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Stopping..."));
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
}

// Start handles events before its worker exists, so a second click can get in while the first is
// still being served. It must neither start a second worker nor count as a stop.
TEST_F(SiteTest, TwoQueuedClicksStartOneWorker)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.Edit1->setPlainText(QString::fromStdString(server.Url("/")));
    ui.Edit5->setText(QString::fromStdString((places.Root() / "images").string()));
    // Both clicks wait in the queue; the second arrives while Start serves the window's events.
    for (int click = 0; click < 2; ++click)
        QMetaObject::invokeMethod(ui.BitBtn1, &QPushButton::click, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return ui.ListBox2->count() == 3 && !form->JobRunning(); }));
    const std::vector<std::string> targets = server.Targets();
    // A second worker would have asked for the start page again.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/"), 1);
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Start"));
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Exit normally leaves through the event loop when no job is running. In the short time between
// the click on Start and the creation of the worker it must already behave as it does during a
// job.
TEST_F(SiteTest, ExitWhileStartServesEventsEndsAtOnce)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.Edit1->setPlainText(QString::fromStdString(server.Url("/")));
    ui.Edit5->setText(QString::fromStdString((places.Root() / "images").string()));
    bool endedAtOnce = false;
    QMetaObject::invokeMethod(ui.BitBtn1, &QPushButton::click, Qt::QueuedConnection);
    // Arrives while Start serves the window's events, before its worker exists.
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            try {
                // The fake dialogs throw ProcessEnded where the real program would end. It is
                // caught right here, because Qt does not support exceptions passing through its
                // event loop.
                ui.Exit1->trigger();
            } catch (const testing::ProcessEnded&) {
                endedAtOnce = true;
            }
        },
        Qt::QueuedConnection);
    // In the test the process lives on, so Start carries on and runs its job. Waiting for it keeps
    // the window from being destroyed in the middle.
    ASSERT_TRUE(WaitFor([&] { return ui.ListBox2->count() == 3 && !form->JobRunning(); }));
    EXPECT_TRUE(endedAtOnce);
    EXPECT_EQ(dialogs.Quits, 0);
}

TEST_F(SiteTest, AnEmptyImageLimitCountsAsOne)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // An empty limit field reports 1, so one of the site's three pictures is taken.
    ui.SpinEdit2->Editor()->clear();
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    // Delivers rows that may still be queued, so a limit that was ignored would show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.ListBox2->count(), 1);
}

TEST_F(SiteTest, StartTakesTheConnectionsIntoTheJob)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    // Typed and started without leaving the field, so out-of-range numbers are still shown.
    const std::vector<std::pair<QString, std::int32_t>> cases = {
        {QStringLiteral("1"), 1},   {QStringLiteral("4"), 4}, {QStringLiteral("16"), 16},
        {QStringLiteral("40"), 16}, {QStringLiteral("0"), 1}, {QString(), 1},
    };
    // The job gets numbers within 1 to 16, so 40 becomes 16, while 0 and an empty field become 1.
    // The text in the field stays as typed, which shows that Start reads the value without
    // correcting the field.
    for (const auto& [typed, taken] : cases) {
        SCOPED_TRACE(typed.toStdString());
        ui.ConnectionsEdit->Editor()->clear();
        QTest::keyClicks(ui.ConnectionsEdit, typed);
        StartUrlJob(*form);
        ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(form->StartedJob().Connections, taken);
        EXPECT_EQ(ui.ConnectionsEdit->Editor()->text(), typed);
        // Whatever the number of connections, the same three pictures are found, and each job
        // begins with an empty list.
        EXPECT_EQ(ui.ListBox2->count(), 3);
    }
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Each row types its values, starts a job and checks three things: the controls are locked while
// it runs, the job holds the values brought into range, and the fields still show the text as
// typed.
TEST_F(SiteTest, StartTakesTheImageChecksIntoTheJobAndTheyWaitForItsEnd)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    ui.CheckBox5->setChecked(true);
    struct Case
    {
        bool onlyRealImages;
        // Typed and started without leaving the field, so out-of-range numbers are still shown.
        QString width;
        QString height;
        bool skipDuplicates;
        // What the job receives, as opposed to width and height, which hold the text typed into
        // the fields.
        std::int32_t takenWidth;
        std::int32_t takenHeight;
    };
    // Between them the rows cover values inside the range, the maximum itself, one above it, a
    // negative number, an empty field and a lone minus. The last three give 0.
    const std::vector<Case> cases = {
        {true, QStringLiteral("640"), QStringLiteral("480"), false, 640, 480},
        {false, QStringLiteral("0"), QStringLiteral("100000"), true, 0, 100000},
        {true, QStringLiteral("100001"), QStringLiteral("-3"), true, 100000, 0},
        {false, QString(), QStringLiteral("-"), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width.toStdString() + "x" + c.height.toStdString());
        ui.OnlyRealImagesCheckBox->setChecked(c.onlyRealImages);
        ui.SkipDuplicatesCheckBox->setChecked(c.skipDuplicates);
        // The typed texts are paired with their fields, so both are entered in the same way.
        for (auto [field, typed] :
             {std::pair{ui.MinimumWidthEdit, c.width}, std::pair{ui.MinimumHeightEdit, c.height}}) {
            field->Editor()->clear();
            QTest::keyClicks(field, typed);
        }
        StartUrlJob(*form);
        // Enabled again only by the job's end, which this thread has not yet taken.
        EXPECT_FALSE(ui.OnlyRealImagesCheckBox->isEnabled());
        EXPECT_FALSE(ui.MinimumWidthEdit->isEnabled());
        EXPECT_FALSE(ui.MinimumHeightEdit->isEnabled());
        EXPECT_FALSE(ui.SkipDuplicatesCheckBox->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(ui.MinimumWidthEdit->isEnabled());
        const CrawlJob& job = form->StartedJob();
        EXPECT_EQ(job.OnlyRealImages, c.onlyRealImages);
        EXPECT_EQ(job.MinimumWidth, c.takenWidth);
        EXPECT_EQ(job.MinimumHeight, c.takenHeight);
        EXPECT_EQ(job.SkipDuplicates, c.skipDuplicates);
        EXPECT_EQ(ui.MinimumWidthEdit->Editor()->text(), c.width);
        EXPECT_EQ(ui.MinimumHeightEdit->Editor()->text(), c.height);
    }
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Each tab's "Browser Engine" box decides for the jobs of its tab. Without a browser module a
// rendered page never finishes: the job waits out its (short) limit and fetches nothing.
TEST_F(SiteTest, TheUrlTabsBrowserBoxDecidesWhetherItsJobRendersItsPages)
{
    TAppFormPlaces quick = places.Places();
    quick.BrowserTiming = {10, 5, 10, {}};
    const auto form = std::make_unique<TAppForm>(quick, dialogs);
    form->show();
    const TAppFormUi& ui = form->Ui();
    struct Case
    {
        bool urlBox;
        bool queryBox;
        bool rendered;
    };
    // One box is ticked at a time, so a job that followed the other tab's box would fail in both
    // rounds.
    for (const Case& c : {Case{true, false, true}, Case{false, true, false}}) {
        SCOPED_TRACE(c.urlBox ? "URL tab's box" : "query tab's box");
        // Keeps the check for the browser module from unticking the boxes again. The blockers are
        // made anew in each round and end with it.
        const QSignalBlocker noUrlCheck(ui.UrlBrowserEngineCheckBox);
        const QSignalBlocker noQueryCheck(ui.CheckBoxBrowser);
        ui.UrlBrowserEngineCheckBox->setChecked(c.urlBox);
        ui.CheckBoxBrowser->setChecked(c.queryBox);
        const std::size_t requestsBefore = server.Targets().size();
        StartUrlJob(*form);
        ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(form->StartedJob().UseBrowser, c.rendered);
        // A rendered job sends nothing to the server, so the count stays the same and the
        // comparison is true. A plain job raises the count, and both sides are false.
        EXPECT_EQ(server.Targets().size() == requestsBefore, c.rendered);
        EXPECT_EQ(ui.ListBox2->count(), c.rendered ? 0 : 3);
    }
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(SiteTest, OtherTabAndExitDuringAJob)
{
    holdSecondPage = true;
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return ui.StatusPanel2->text().contains("second.html"); }));
    ui.PageControl1->setCurrentWidget(ui.TabSheet1);
    // Changing the tab does not offer a second start: the query tab's button stays disabled while
    // the URL job runs.
    EXPECT_FALSE(ui.BitBtn6->isEnabled());
    EXPECT_TRUE(form->JobRunning());
    EXPECT_EQ(ui.StatusPanel2->text(), QStringLiteral("Loading ") +
                                           QString::fromStdString(server.Url("/second.html")) +
                                           QStringLiteral("... (2)"));
    // Exit, and closing the window, end the process at once, even with the worker waiting; the
    // settings handed over are in the file by then.
    ui.Edit7->setPlainText(QStringLiteral("typed during the job"));
    std::string fileAtEnd;
    // Runs at the moment the process would end, so it shows what a user would find in the file
    // afterwards.
    dialogs.BeforeEnd = [&] { fileAtEnd = ReadFileBytes(places.SettingsFile()); };
    // Called straight from the test and not from the event loop, so the exception can be expected
    // here.
    EXPECT_THROW(ui.Exit1->trigger(), testing::ProcessEnded);
    EXPECT_NE(fileAtEnd.find("SearchQuery=typed during the job\r\n"), std::string::npos);
    // Closing the window during a job takes the same way out as Exit.
    EXPECT_THROW(form->close(), testing::ProcessEnded);
    EXPECT_EQ(dialogs.Quits, 0);
    // Lets the waiting worker come to its end before the window is destroyed.
    server.Release();
}

TEST_F(SiteTest, ListCommandsActOnTheSelectedRowOnly)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning() && ui.ListBox2->count() == 3; }));
    // A known text, so that a command acting without a selection would be noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ui.CopyURL1->trigger();
    ui.CopyEmail1->trigger();
    ui.GotoWebPage1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(dialogs.Opened.empty());

    ui.ListView1->setCurrentIndex(ui.ListView1->model()->index(1, 0));
    ui.CopyURL1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(server.Url("/second.html")));
    ui.GotoWebPage1->trigger();
    ASSERT_EQ(dialogs.Opened.size(), 1u);
    EXPECT_EQ(dialogs.Opened[0].toString(), QString::fromStdString(server.Url("/second.html")));
    // Row 2 is the third picture. CopyEmail1 takes its text from this list, CopyURL1 from the list
    // of pages.
    ui.ListBox2->setCurrentRow(2);
    ui.CopyEmail1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(server.Url("/c.png")));
}

TEST_F(SiteTest, ShowSourceOpensAViewerOfTheSelectedPage)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning(); }));
    const QString secondPage = QString::fromStdString(server.Url("/second.html"));
    ui.ShowSource1->trigger(); // no selection: nothing opens
    ui.ListView1->setCurrentIndex(ui.ListView1->model()->index(1, 0));
    ui.ShowSource1->trigger();
    QWidget* viewer = nullptr;
    // The viewer is a window of its own, so it is searched for among the application's top-level
    // windows by its title, the page's address.
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == secondPage)
                viewer = window;
        }
        return viewer != nullptr;
    }));
    // Closed here so that it does not stay open during the tests that follow.
    viewer->close();
}

TEST_F(SiteTest, AnErrorThatEndsTheJobIsShownCaptionedError)
{
    const auto form = OpenWindow();
    // An opening bracket without its partner is no valid ignore pattern, and the job fails on it.
    form->Ui().MemoIgnore->setPlainText(QStringLiteral("["));
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return !dialogs.Messages.empty(); }));
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("ERROR"));
    EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(form->Ui().BitBtn1->text(), QStringLiteral("Start"));
}

// A picture the disk refuses (here past the kernel's file size limit, as on a full disk) ends the
// job in the ERROR box naming the file; the lists stay for export.
TEST_F(SiteTest, APictureTheDiskRefusesEndsTheJobInTheErrorBox)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    {
        // The limit holds for the whole process, not just for the pictures. The block lifts it as
        // soon as the job has failed, before the checks.
        const testing::FileSizeLimit limit(2000);
        StartUrlJob(*form);
        ASSERT_TRUE(WaitFor([&] { return !form->JobRunning() && !dialogs.Messages.empty(); }));
    }
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("ERROR"));
    EXPECT_EQ(dialogs.Messages[0].Text.toStdString(),
              "Cannot write file \"" + (places.Root() / "images" / "a.png").string() +
                  "\". File too large");
    // The picture was listed before its file was written, so the one that failed is in the list
    // and none after it.
    EXPECT_EQ(ui.ListBox2->count(), 1);
    // No half-written file may stay behind.
    EXPECT_TRUE(std::filesystem::is_empty(places.Root() / "images"));
}

TEST_F(SiteTest, BothExportsWriteTheirExactBytes)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return !form->JobRunning() && ui.ListBox2->count() == 3; }));
    // The first of the two characters exists in a one-byte character set, the second does not,
    // which shows how the image list is encoded.
    ui.ListBox2->addItem(QStringLiteral("http://x.test/\u00e9\u4e2d.png"));

    const auto urlFile = places.Root() / "urls.txt";
    dialogs.SaveAs = QString::fromStdString(urlFile.string());
    ui.ExportURLList1->trigger();
    // The list of pages is written as UTF-8 with a byte order mark, and every line, the last one
    // too, ends in CR LF.
    EXPECT_EQ(ReadFileBytes(urlFile),
              "\xEF\xBB\xBF" + server.Url("/") + "\r\n" + server.Url("/second.html") + "\r\n");

    const auto imageFile = places.Root() / "images.txt";
    dialogs.SaveAs = QString::fromStdString(imageFile.string());
    ui.ExportImageList1->trigger();
    // The image list has no byte order mark and one byte for each character: U+00E9 becomes E9,
    // and U+4E2D, which has no such byte, becomes a question mark.
    EXPECT_EQ(ReadFileBytes(imageFile), server.Url("/a.png") + "\r\n" + server.Url("/b.png") +
                                            "\r\n" + server.Url("/c.png") +
                                            "\r\nhttp://x.test/\xE9?.png\r\n");
    ASSERT_EQ(dialogs.OfferedFiles.size(), 2u);
    EXPECT_EQ(dialogs.OfferedFiles[1], QString::fromStdString(urlFile.string()))
        << "the dialog offers the file chosen last";
}

// As a default extension does: a name without an ending gets ".txt", one with another keeps it.
TEST_F(TAppFormTest, AListNamedWithoutAnEndingIsSavedAsText)
{
    const auto form = OpenWindow();
    // Put straight into the list: the export takes the rows from there, so no job is needed.
    form->Ui().ListBox2->addItem(QStringLiteral("http://x.test/a.png"));
    for (const auto& [typed, written] :
         std::vector<std::pair<std::string, std::string>>{{"images", "images.txt"},
                                                          {"images.lst", "images.lst"},
                                                          {"IMAGES.TXT", "IMAGES.TXT"}}) {
        // The third name shows that an ending in capitals counts as one and gets no second ".txt".
        SCOPED_TRACE(typed);
        dialogs.SaveAs = QString::fromStdString((places.Root() / typed).string());
        form->Ui().ExportImageList1->trigger();
        EXPECT_EQ(ReadFileBytes(places.Root() / written), "http://x.test/a.png\r\n");
    }
}

// After a failed export the file dialog comes back, until the file has been written or the user
// gives up.
TEST_F(TAppFormTest, AnExportThatCannotBeWrittenSaysWhyAndOffersAnotherPlace)
{
    const auto form = OpenWindow();
    form->Ui().ListBox2->addItem(QStringLiteral("http://x.test/a.png"));
    // The folder is missing, and the export does not make it, so creating the file fails.
    const QString unwritable =
        QString::fromStdString((places.Root() / "missing" / "images.txt").string());
    const auto elsewhere = places.Root() / "images.txt";

    // Given up at the second choice.
    dialogs.SaveAsFirst = {unwritable};
    // The answers in SaveAsFirst are used up first. The empty name after them stands for a
    // cancelled dialog, which ends the export without another message.
    dialogs.SaveAs.clear();
    form->Ui().ExportImageList1->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QStringLiteral("Cannot create file \"")));
    ASSERT_EQ(dialogs.OfferedFiles.size(), 2u);
    EXPECT_EQ(dialogs.OfferedFiles[1], unwritable) << "the choice starts from the failed place";

    // Written at the second choice.
    dialogs.SaveAsFirst = {unwritable, QString::fromStdString(elsewhere.string())};
    form->Ui().ExportImageList1->trigger();
    EXPECT_EQ(dialogs.Messages.size(), 2u);
    // Two dialogs for each of the two exports; the message count rises by one, for the failed
    // first place.
    EXPECT_EQ(dialogs.OfferedFiles.size(), 4u);
    EXPECT_EQ(ReadFileBytes(elsewhere), "http://x.test/a.png\r\n");
}

TEST_F(TAppFormTest, WithoutAJobExitAndClosingQuitThroughTheEventLoop)
{
    // The window is a temporary that lives to the end of this statement, so it is gone before the
    // second one opens.
    OpenWindow()->Ui().Exit1->trigger();
    EXPECT_EQ(dialogs.Quits, 1);
    const auto form = OpenWindow();
    form->close();
    // Closing the last window asks for one quit, not for another one on top of it.
    EXPECT_EQ(dialogs.Quits, 2);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TAppFormTest, AWriteThatFailsOnTheWayOutIsStillShown)
{
    const auto form = OpenWindow();
    std::filesystem::remove(places.SettingsFile());
    std::filesystem::create_directory(places.SettingsFile());
    // This change is handed over for writing and is still unsaved or failing when Exit is chosen.
    // Exit has to wait for the result and show the box before it quits, which is why the test
    // flushes nothing itself.
    form->Ui().Edit3->setText(QStringLiteral("1"));
    form->Ui().Exit1->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Unable to write to ") +
                                            QString::fromStdString(places.SettingsFile().string()));
    EXPECT_EQ(dialogs.Quits, 1);
}

// Quits for real, as the program does.
class QuittingDialogs : public testing::FakeDialogs
{
public:
    // Goes past the recording version in FakeDialogs to the real one, because the tests with a
    // running event loop need it to end.
    void QuitApplication() override { DialogSeam::QuitApplication(); }
};

// The maker's update check answers that version 9.9 is out.
void AnnounceNewVersion(LocalHttpServer& maker)
{
    // Set up before the server starts, so the window's check cannot arrive ahead of the answer.
    maker.Routes().Post(
        "/php/check2.php", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<version>9.9</version>\r\n<url>http://127.0.0.1/get</url>\r\n\r\n"
                                 "<result>1</result>\r\n",
                                 "text/plain");
        });
}

// The update notification window when it is shown.
QWidget* ShownUpdateNotice()
{
    // Hidden windows are in this list too, hence the test for visibility. The null result lets
    // callers poll until the notification appears.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("NewVer") && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs the application's event loop until Exit, triggered from inside it, ends it; false when
// the loop had to be ended from outside.
bool ExitEndsTheEventLoop(TAppForm& form)
{
    // Runs once the loop below has begun. Triggered before it, the quit would have no loop to end.
    QTimer::singleShot(0, &form, [&form] { form.Ui().Exit1->trigger(); });
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Without this, an Exit that does not work would hang the whole run. After 30 seconds the loop
    // is ended with 1, so a stuck loop is told apart from a proper quit, which gives 0.
    QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(30000);
    return QApplication::exec() == 0 && !stuck;
}

// The two things that could keep the program alive after Exit are both present: a network request
// without a reply and a second open window. The server answers only when released, so the check is
// sure to be waiting during the quit.
TEST_F(TAppFormTest, ExitLeavesTheEventLoopWhileTheUpdateCheckWaitsAndAViewerIsOpen)
{
    LocalHttpServer maker;
    maker.Routes().Post("/php/check2.php",
                        [&maker](const httplib::Request&, httplib::Response& response) {
                            maker.HoldUntilReleased(std::chrono::seconds(30));
                            response.set_content("ERROR", "text/plain");
                        });
    maker.Routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html></html>", "text/html");
    });
    maker.Start();
    const TAppFormPlaces withCheck = PlacesCheckingUpdatesAt(maker);
    // Declared before the window, as is the server, so both are still there while the window is
    // destroyed.
    QuittingDialogs quitting;
    TAppForm form(withCheck, quitting);
    form.show();
    // Once the request has arrived, the check is known to be waiting for its reply.
    ASSERT_TRUE(WaitFor([&] { return !maker.Requests().empty(); }));
    // The pointer turns null by itself when the viewer is destroyed, which the test uses to see
    // that it is gone.
    const QPointer<TSourceForm> viewer =
        TSourceForm::Open(QString::fromStdString(maker.Url("/page")));
    ASSERT_FALSE(viewer.isNull());

    EXPECT_TRUE(ExitEndsTheEventLoop(form));
    EXPECT_TRUE(form.UpdateCheckRunning()) << "the quit did not wait for the reply";
    EXPECT_TRUE(WaitFor([&] { return viewer.isNull(); })) << "quitting closes the viewer";
    maker.Release();
    // The check has to end before the window and the server go out of scope.
    EXPECT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }));
}

TEST_F(TAppFormTest, ExitLeavesTheEventLoopWithTheUpdateNotificationShown)
{
    LocalHttpServer maker;
    AnnounceNewVersion(maker);
    maker.Start();
    const TAppFormPlaces withCheck = PlacesCheckingUpdatesAt(maker);
    QuittingDialogs quitting;
    auto form = std::make_unique<TAppForm>(withCheck, quitting);
    form->show();
    // The notification must be on the screen before Exit is tried, or the test would not cover it.
    ASSERT_TRUE(WaitFor([] { return ShownUpdateNotice() != nullptr; }));

    EXPECT_TRUE(ExitEndsTheEventLoop(*form));
    EXPECT_FALSE(form->UpdateCheckRunning());
    // Destroyed here by name, with the server and the dialogs still alive, so that taking the
    // window down after such a quit belongs to the test.
    form.reset();
}

TEST_F(TAppFormTest, ResetToDefaultsAsksFirst)
{
    const auto form = OpenWindow();
    // A refusal must leave the file alone; the question itself is recorded like any other message.
    dialogs.Answer = QMessageBox::No;
    form->Ui().ResettoDefaults1->trigger();
    EXPECT_TRUE(std::filesystem::exists(places.SettingsFile()));
    EXPECT_EQ(dialogs.Messages.back().Text, QStringLiteral("Restart Application?"));
    EXPECT_EQ(dialogs.Messages.back().Caption, QStringLiteral("Confirmation"));

    dialogs.Answer = QMessageBox::Yes;
    form->Ui().ResettoDefaults1->trigger();
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));
    EXPECT_EQ(dialogs.Restarts, 1);
    EXPECT_EQ(dialogs.Quits, 1) << "without a job, through the event loop";
}

// Either tab's box tries to load the module when it is ticked. The failure brings up one box and
// takes the tick back.
TEST_F(TAppFormTest, BrowserEngineIsRefusedWhenItsModuleCannotLoad)
{
    const auto form = OpenWindow();
    for (QCheckBox* box : {form->Ui().CheckBoxBrowser, form->Ui().UrlBrowserEngineCheckBox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        dialogs.Messages.clear();
        box->setChecked(true);
        // Taking the tick back changes the box again, and that must not lead to a second message.
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("ERROR"));
        EXPECT_EQ(dialogs.Messages[0].Text,
                  QStringLiteral("The browser engine failed to load!\n\nThis feature requires "
                                 "Microsoft Edge WebView2!"));
        EXPECT_FALSE(box->isChecked());
    }
}

TEST_F(TAppFormTest, ABrowserQueryJobGoesThroughTheWindowsHarvest)
{
    const auto window = OpenBrowserQueryWindow();
    TAppForm& form = *window;
    const TAppFormUi& ui = form.Ui();
    ui.Edit7->setPlainText(QStringLiteral("kite"));
    ui.BitBtn6->click();
    // The button's caption and the job's end are waited for one after the other, as both change
    // through the event loop.
    ASSERT_TRUE(WaitFor([&] { return ui.BitBtn6->text() == QStringLiteral("Start"); }));
    ASSERT_TRUE(WaitFor([&] { return !form.JobRunning(); }));
    EXPECT_TRUE(dialogs.Messages.empty());
    // The one address in the list is the search page, built from the default engine and the query;
    // the harvest added no picture.
    EXPECT_EQ(form.State().Urls(),
              std::vector<std::string>{"https://search.aol.com/aol/images?p=kite"});
    EXPECT_EQ(ui.ListBox2->count(), 0);
}

TEST_F(TAppFormTest, TheQueryButtonStartsWhateverCaptionTheDesktopGaveIt)
{
    // A browser job without a browser module: no request leaves the machine.
    const auto window = OpenBrowserQueryWindow();
    TAppForm& form = *window;
    const TAppFormUi& ui = form.Ui();
    // The ampersand sits in the middle of the word, so cutting off a leading one would not be
    // enough to recognise the caption.
    ui.BitBtn6->setText(QStringLiteral("Sta&rt"));
    ui.BitBtn6->click();
    ASSERT_TRUE(form.JobRunning());
    // The two tabs share one job, so the URL tab's button is locked meanwhile.
    EXPECT_FALSE(ui.BitBtn1->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !form.JobRunning(); }));
    EXPECT_EQ(ui.BitBtn6->text(), QStringLiteral("Start"));
    EXPECT_TRUE(ui.BitBtn1->isEnabled());
}

TEST_F(TAppFormTest, TheHelpMenuOpensFeedbackAndAbout)
{
    const auto form = OpenWindow();
    for (const auto& [action, expected] : {std::pair{form->Ui().SendFeedback1, "FeedbackForm"},
                                           std::pair{form->Ui().About1, "AboutBox"}}) {
        QString shown;
        // The action opens a modal dialog and returns only after it has closed. The timer is
        // therefore set beforehand and fires inside the dialog's own event loop, where it notes
        // the name and closes it.
        QTimer::singleShot(0, [&shown] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                shown = dialog->objectName();
                dialog->close();
            }
        });
        action->trigger();
        // If no dialog came up, the name is still empty and the comparison fails.
        EXPECT_EQ(shown, QString::fromLatin1(expected));
    }
}

TEST_F(TAppFormTest, TheUpdateCheckRunsOnceAndAnnouncesANewVersion)
{
    LocalHttpServer maker;
    AnnounceNewVersion(maker);
    maker.Start();
    const TAppFormPlaces withCheck = PlacesCheckingUpdatesAt(maker);
    TAppForm form(withCheck, dialogs);
    form.show();
    // The menu item is not enabled from the beginning, so its state is waited for and not checked
    // at once.
    ASSERT_TRUE(WaitFor([&] { return form.Ui().UpdateNotifications1->isEnabled(); }));
    EXPECT_TRUE(form.Ui().UpdateNotifications1->isChecked());
    QWidget* notice = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (notice = ShownUpdateNotice()) != nullptr; }));
    // Counted after the notification has appeared, when the check has had its answer; a repeated
    // check would show as a second request.
    EXPECT_EQ(maker.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Runs f on the About box once it is shown, then closes it.
void WithAboutBox(TAppForm& form, const std::function<void(QWidget& box)>& f)
{
    bool shown = false;
    // Set before the action is triggered, because the call returns only after the modal box has
    // closed. f therefore runs inside the box's own event loop and may use the caller's locals by
    // reference.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shown = true;
            f(*box);
            box->close();
        }
    });
    form.Ui().About1->trigger();
    // Otherwise a box that never appeared would skip the checks in f and let the test pass.
    EXPECT_TRUE(shown);
}

TEST_F(TAppFormTest, TheProgramsIconShowsInTheWindowAndInTheAboutBox)
{
    // Called before the window is made, which takes over the application's icon.
    SetApplicationIdentity();
    const QIcon icon = ApplicationIcon();
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    }
    const auto form = OpenWindow();
    // Compared as images, since pixmaps have no comparison of their contents.
    const QImage expected = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(form->windowIcon().pixmap(QSize(32, 32)).toImage(), expected);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.kestrum.Zelmora"));

    WithAboutBox(*form, [&](QWidget& box) {
        const auto* picture = box.findChild<QLabel*>(QStringLiteral("VirtualImage1"));
        ASSERT_NE(picture, nullptr);
        // The box draws the icon for its screen's scale, so the expected picture is made with the
        // same pixel ratio; at a ratio of 2 it has 64 by 64 pixels.
        EXPECT_EQ(picture->pixmap().toImage(),
                  icon.pixmap(QSize(32, 32), box.devicePixelRatioF()).toImage());
    });
}

TEST_F(TAppFormTest, AnInstalledProgramUsesTheUserFolderAndItsSharedLicence)
{
    // Installed: no folder of its own, the licence in the shared data folder.
    TAppFormPlaces installed = places.Places();
    // An empty program folder means "installed": the settings then go to the user's folder even
    // though the usual program folder of the test could be written to.
    installed.ProgramFolder.clear();
    const std::filesystem::path shared = places.Root() / "share" / "zelmora";
    std::filesystem::create_directories(shared);
    WriteFileBytes(shared / "license.txt", "licence");
    installed.LicenseFolder = QString::fromStdString(shared.string());

    TAppForm form(installed, dialogs);
    form.show();
    const std::filesystem::path userSettings =
        places.ConfigFolder() / "Kestrum" / "Zelmora" / "settings.ini";
    EXPECT_EQ(form.SettingsFolder().toStdString(), userSettings.parent_path().string() + "/");
    EXPECT_NE(ReadFileBytes(userSettings).find("Recursive=1"), std::string::npos);
    // Makes sure that nothing was written to the folder used when the program runs from a folder
    // of its own.
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));

    WithAboutBox(form, [](QWidget& box) {
        auto* licence = box.findChild<QAction*>(QStringLiteral("LicensePrivacyPolicy1"));
        ASSERT_NE(licence, nullptr);
        // The licence is opened from the About box, which has to look in the shared folder instead
        // of beside the program.
        licence->trigger();
    });
    ASSERT_EQ(dialogs.Opened.size(), 1u);
    EXPECT_EQ(dialogs.Opened[0],
              QUrl::fromLocalFile(QString::fromStdString((shared / "license.txt").string())));
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(TAppFormTest, OnlineHelpOpensTheProductsHelpPage)
{
    const auto form = OpenWindow();
    form->Ui().Help2->trigger();
    ASSERT_EQ(dialogs.Opened.size(), 1u);
    // The address is put together from the maker's host, so a change of host carries over to the
    // help page.
    EXPECT_EQ(dialogs.Opened[0].toString(), QStringLiteral("http://") +
                                                QString::fromUtf8(MakerWebHost.data()) +
                                                QStringLiteral("/help/zelmora/"));
}

} // namespace
} // namespace zelmora

// Hands over to the shared runner instead of gtest's own main, as widgets cannot be created
// without a QApplication.
int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
