// The journal in the window: its two checks and their keys, jobs that keep one, fetch only new
// images or go on after STOP, and the report of the folder's last job.
#include "FileSizeLimit.h"
#include "FolderJournal.h"
#include "JobJournal.h"
#include "JournalOptions.h"
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "ReportFile.h"
#include "TAppForm.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace zelmora {
namespace {

using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::WaitFor;
using testing::WriteFileBytes;

// Finds the check by its object name, not through Ui(), so a renamed widget gives null here. The
// first test asserts that both checks are found; the others dereference the result at once.
QCheckBox* KeepJournalBox(const TAppForm& form)
{
    return form.findChild<QCheckBox*>(QStringLiteral("KeepJournalCheckBox"));
}

QCheckBox* OnlyNewImagesBox(const TAppForm& form)
{
    return form.findChild<QCheckBox*>(QStringLiteral("OnlyNewImagesCheckBox"));
}

class JournalWindowTest : public testing::WindowTest
{
protected:
    // Reads what is on disk now. A change still waiting in the form does not show, so the tests
    // call FlushSettings() before they look here.
    std::string SettingsFileText() const { return ReadFileBytes(places.SettingsFile()); }
};

// Three windows share one settings file in turn: the first changes the checks, the second reads
// them back and resets, the third must see the defaults. The inner blocks destroy each window
// before the next one opens, so what the next shows comes from the file.
TEST_F(JournalWindowTest, TheChecksStartOffAndTheirKeysAreWrittenOnlyWhenChanged)
{
    {
        const auto form = OpenWindow();
        QCheckBox* keep = KeepJournalBox(*form);
        QCheckBox* onlyNew = OnlyNewImagesBox(*form);
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(onlyNew, nullptr);
        EXPECT_EQ(keep->text(), QStringLiteral("Keep a journal of this folder"));
        EXPECT_EQ(onlyNew->text(), QStringLiteral("Fetch only new images"));
        EXPECT_TRUE(keep->isVisible());
        EXPECT_FALSE(keep->isChecked());
        EXPECT_FALSE(onlyNew->isChecked());
        EXPECT_FALSE(onlyNew->isEnabled()) << "only a journal tells which images are new";
        // Without the flush the missing keys would prove nothing, as they could still be waiting
        // to be written.
        form->FlushSettings();
        for (const char* key : {"KeepJournal", "OnlyNewImages"})
            EXPECT_EQ(SettingsFileText().find(key), std::string::npos) << key;

        keep->click();
        EXPECT_TRUE(onlyNew->isEnabled());
        EXPECT_EQ(form->SettingValue("KeepJournal"), "1");
        EXPECT_EQ(form->SettingValue("OnlyNewImages"), "") << "not changed, not written";
        onlyNew->click();
        EXPECT_EQ(form->SettingValue("OnlyNewImages"), "1");
        // The check returns to its default, but its key was changed, so the file must hold
        // KeepJournal=0 and not merely lack the key.
        keep->click();
        EXPECT_FALSE(onlyNew->isEnabled());
        EXPECT_TRUE(onlyNew->isChecked()) << "the choice waits for the journal";
        form->FlushSettings();
        const std::string file = SettingsFileText();
        EXPECT_NE(file.find("KeepJournal=0\r\n"), std::string::npos) << file;
        EXPECT_NE(file.find("OnlyNewImages=1\r\n"), std::string::npos) << file;
    }
    {
        const auto form = OpenWindow();
        EXPECT_FALSE(KeepJournalBox(*form)->isChecked());
        EXPECT_TRUE(OnlyNewImagesBox(*form)->isChecked());
        EXPECT_FALSE(OnlyNewImagesBox(*form)->isEnabled());
        // Set before the trigger, so that a question asked by the reset is answered while the
        // action runs.
        dialogs.Answer = QMessageBox::Yes;
        form->Ui().ResettoDefaults1->trigger();
    }
    const auto form = OpenWindow();
    EXPECT_FALSE(KeepJournalBox(*form)->isChecked()) << "reset to defaults";
    EXPECT_FALSE(OnlyNewImagesBox(*form)->isChecked());
    form->FlushSettings();
    EXPECT_EQ(SettingsFileText().find("Journal"), std::string::npos);
}

// Each case writes the file, opens a new window on it and compares the checks, then the file.
// OnlyNewImages is read on its own, but its check is enabled only when KeepJournal is on.
TEST_F(JournalWindowTest, StoredKeysAreReadAsTheOtherChecks)
{
    struct Case
    {
        std::string stored;
        bool keep;
        bool onlyNew;
    };
    // Only "1" turns a check on: "yes" and an empty value read as off. The third case therefore
    // gives a second check that is on but disabled.
    const std::vector<Case> cases = {
        {"KeepJournal=1\r\nOnlyNewImages=1\r\n", true, true},
        {"KeepJournal=1\r\nOnlyNewImages=0\r\n", true, false},
        {"KeepJournal=yes\r\nOnlyNewImages=1\r\n", false, true},
        {"KeepJournal=\r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteFileBytes(places.SettingsFile(), "[Settings]\r\n" + c.stored);
        const auto form = OpenWindow();
        EXPECT_EQ(KeepJournalBox(*form)->isChecked(), c.keep);
        EXPECT_EQ(OnlyNewImagesBox(*form)->isChecked(), c.onlyNew);
        EXPECT_EQ(OnlyNewImagesBox(*form)->isEnabled(), c.keep);
        form->FlushSettings();
        // The stored lines must come back byte for byte, even the odd ones: "KeepJournal=yes" is
        // not rewritten as 0. Only the Recursive and DownloadDirectory lines are added, after
        // them.
        EXPECT_EQ(SettingsFileText(),
                  "[Settings]\r\n" + c.stored + "Recursive=1\r\n" +
                      "DownloadDirectory=" + form->Ui().Edit5->text().toStdString() + "\r\n")
            << "reading writes nothing back";
    }
}

// A small site: a start page linking to a second page, three images in all; the second page can
// be held until released.
class JournalSiteTest : public testing::SmallSiteWindowTest
{
protected:
    // Tests that give StartUrlJob no folder look here and in Folder() without a name too, so the
    // defaults have to agree.
    std::filesystem::path JournalFile(const std::string& folder = "images") const
    {
        return Folder(folder) / JournalFileName;
    }

    // Leaving out onlyNew also clears an earlier choice. setChecked works on a disabled box as
    // well, so keep = false with onlyNew = true gives the choice that waits for a journal.
    static void KeepJournal(const TAppForm& form, bool keep, bool onlyNew = false)
    {
        KeepJournalBox(form)->setChecked(keep);
        OnlyNewImagesBox(form)->setChecked(onlyNew);
    }

    // Until the job's end is recorded: the worker posts it before it lets go of the window.
    static bool WaitForJobEnd(const TAppForm& form)
    {
        // False means that the wait ran out. Callers assert on the result, so that a test does not
        // go on to judge a job that is still running.
        const bool ended = WaitFor([&] { return !form.JobRunning(); });
        // Handles what the worker had posted by the time JobRunning() turned false. Without this a
        // test could look at the journal or the messages before the window has dealt with the end.
        QCoreApplication::processEvents();
        return ended;
    }

    // As when the user opens the File menu.
    static void OpenFileMenu(const TAppForm& form) { emit form.Ui().File1->aboutToShow(); }

    // Counts over the whole test, repeats included and pages left out, so callers compare with an
    // earlier count rather than expect a fresh one for each job.
    std::size_t ImageRequests() const
    {
        // Taken once, because begin() and end() must belong to the same list.
        const std::vector<std::string> targets = server.Targets();
        return static_cast<std::size_t>(
            std::count_if(targets.begin(), targets.end(),
                          [](const std::string& t) { return t.ends_with(".png"); }));
    }

    // The files of a folder other than the journal's own.
    static std::set<std::string> ImageFiles(const std::filesystem::path& folder)
    {
        // A directory is walked in no set order; the set lets folders be compared by name alone.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Compares the start of the name, as the journal can have files beside it whose names
            // begin with its own, such as the one ending in "-wal".
            if (!name.starts_with(JournalFileName))
                names.insert(name);
        }
        return names;
    }

    // Keeps the order of the rows, so comparing two lists also compares the order of the images.
    // The texts are copies and outlast the clearing of the list by a later job.
    static std::vector<QString> ImageList(const TAppForm& form)
    {
        std::vector<QString> images;
        for (int row = 0; row < form.Ui().ListBox2->count(); ++row)
            images.push_back(form.Ui().ListBox2->item(row)->text());
        return images;
    }

    // Whether the window is back to idle with every control a job disables enabled again.
    static bool IdleWithControlsEnabled(const TAppForm& form)
    {
        // The check for new images is left out, since its state depends on the journal check and
        // not only on the job. A busy cursor left behind counts as not idle.
        const TAppFormUi& ui = form.Ui();
        return !form.JobRunning() && ui.BitBtn1->text() == QStringLiteral("Start") &&
               ui.BitBtn1->isEnabled() && ui.BitBtn6->isEnabled() && ui.Panel7->isEnabled() &&
               KeepJournalBox(form)->isEnabled() && QApplication::overrideCursor() == nullptr;
    }
};

// Both jobs run in one window but in separate folders, so the second cannot pass on files left by
// the first.
TEST_F(JournalSiteTest, OnlyAJobWithTheCheckOnLeavesAJournalInItsFolder)
{
    const auto form = OpenWindow();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "journal" : "no journal");
        const std::string folder = keep ? "kept" : "plain";
        KeepJournal(*form, keep);
        StartUrlJob(*form, folder);
        EXPECT_FALSE(KeepJournalBox(*form)->isEnabled()) << "disabled while the job runs";
        ASSERT_TRUE(WaitForJobEnd(*form));
        // Waited for separately, as the rows may appear later than the end of the job.
        ASSERT_TRUE(WaitFor([&] { return form->Ui().ListBox2->count() == 3; }));
        EXPECT_EQ(ImageFiles(Folder(folder)), (std::set<std::string>{"a.png", "b.png", "c.png"}));
        EXPECT_EQ(std::filesystem::exists(JournalFile(folder)), keep);
        if (!keep) {
            // ImageFiles leaves out the journal's own names and so would hide a stray one; this
            // loop looks at the unfiltered folder.
            for (const auto& entry : std::filesystem::directory_iterator(Folder(folder)))
                EXPECT_FALSE(entry.path().filename().string().starts_with(".zelmora"))
                    << entry.path();
        }
        EXPECT_TRUE(IdleWithControlsEnabled(*form));
    }
    // Read back from the folder, not from the form, so this checks what a later session would
    // find.
    const auto journal = JobJournal::ForLastJob(Folder("kept").string());
    EXPECT_TRUE(journal->Ended()) << "the end of a finished job is recorded";
    EXPECT_EQ(journal->Point().Images.size(), 3u);
    EXPECT_TRUE(dialogs.Messages.empty());
}

// A disk that refuses the journal in the middle of a job ends it in the "ERROR" box naming the
// journal and the reason, as one that refuses a picture does; the window comes back idle.
TEST_F(JournalSiteTest, AJournalTheDiskRefusesEndsTheJobInTheErrorBox)
{
    const auto form = OpenWindow();
    KeepJournal(*form, true);
    // Set before the start, so that the job is sure to halt at the second page and the limit below
    // falls in the middle of it.
    holdSecondPage = true;
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] {
        // Once the server has been asked for the second page, the job is past the start page and
        // waiting for the answer.
        const std::vector<std::string> targets = server.Targets();
        return std::find(targets.begin(), targets.end(), "/second.html") != targets.end();
    }));
    // Appended to the text of the path, because the log lies beside the journal; the path operator
    // / would look for it below the journal.
    const std::filesystem::path log = JournalFile().string() + "-wal";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(log); }));
    {
        // Past what the journal's log holds now, and above what a picture needs.
        const testing::FileSizeLimit limit(std::filesystem::file_size(log) + 1);
        // The limit is in place before the page is let go; the other way round the job could write
        // its remaining records unhindered. With a log of N bytes the limit is N + 1, so a further
        // record does not fit.
        holdSecondPage = false;
        server.Release();
        // Waited for inside the block, so that the limit holds until the job has made its last
        // write.
        ASSERT_TRUE(WaitForJobEnd(*form));
    }
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("ERROR"));
    // The job may end before the journal's writer meets the refusal: then its end says so.
    const std::string text = dialogs.Messages[0].Text.toStdString();
    EXPECT_NE(text.find("\"" + JournalFile().string() + "\""), std::string::npos) << text;
    // EFBIG is the system's error for a write past the file size limit, so its text shows that the
    // real reason reached the box.
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
    EXPECT_TRUE(IdleWithControlsEnabled(*form));
}

// A disk that refuses the journal's first record of a job keeps the job from starting: a
// warning names the journal and the reason, nothing is requested, the window stays idle.
TEST_F(JournalSiteTest, AJournalTheDiskRefusesAtTheStartKeepsTheJobFromStarting)
{
    const auto form = OpenWindow();
    KeepJournal(*form, true);
    // A whole job runs first without a limit, so the refused start meets a journal that already
    // exists in the folder.
    StartUrlJob(*form);
    ASSERT_TRUE(WaitForJobEnd(*form));
    // The server keeps the first job's requests in its list, so the refused start is judged by
    // this count staying the same.
    const std::size_t requests = server.Targets().size();
    {
        // Opening the journal writes nothing; the job's first record goes past this.
        const testing::FileSizeLimit limit(4096);
        // The refusal comes within the start itself, which is why the message is expected at once,
        // without waiting for a job.
        StartUrlJob(*form);
    }
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Warning);
    const std::string text = dialogs.Messages[0].Text.toStdString();
    EXPECT_NE(text.find("\"" + JournalFile().string() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
    EXPECT_EQ(server.Targets().size(), requests);
    EXPECT_TRUE(IdleWithControlsEnabled(*form));
}

// Three jobs use one folder: the first fetches everything, the second only new images, the third
// has the journal switched off. The total of image requests goes 3, 3, 6.
TEST_F(JournalSiteTest, FetchingOnlyNewImagesAsksForNoneTheFolderHoldsAndCountsThemKnown)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    EXPECT_FALSE(ui.KnownFilesPanel->isVisible());
    KeepJournal(*form, true);
    StartUrlJob(*form);
    ASSERT_TRUE(WaitForJobEnd(*form));
    EXPECT_FALSE(ui.KnownFilesPanel->isVisible()) << "only for jobs that fetch only new images";
    const std::size_t firstRunRequests = ImageRequests();
    EXPECT_EQ(firstRunRequests, 3u);

    KeepJournal(*form, true, true);
    StartUrlJob(*form);
    EXPECT_TRUE(ui.KnownFilesPanel->isVisible());
    EXPECT_TRUE(ui.KnownFilesPanel->text().isEmpty()) << "cleared at Start";
    ASSERT_TRUE(WaitForJobEnd(*form));
    ASSERT_TRUE(WaitFor([&] { return ui.KnownFilesPanel->text() == QStringLiteral("Known: 3"); }));
    EXPECT_EQ(ImageRequests(), firstRunRequests) << "no image asked for again";
    // Known images are still listed, though none is saved: three rows, "Known: 3" and an empty
    // saved panel.
    EXPECT_EQ(ui.ListBox2->count(), 3);
    EXPECT_TRUE(ui.SavedFilesPanel->text().isEmpty());
    EXPECT_EQ(ImageFiles(Folder()), (std::set<std::string>{"a.png", "b.png", "c.png"}));

    // The choice of only new images stays checked but has no effect without the journal, so all
    // three images are requested again.
    KeepJournal(*form, false, true);
    StartUrlJob(*form);
    EXPECT_FALSE(ui.KnownFilesPanel->isVisible()) << "without the journal nothing is known";
    ASSERT_TRUE(WaitForJobEnd(*form));
    EXPECT_EQ(ImageRequests(), firstRunRequests + 3);
    EXPECT_TRUE(dialogs.Messages.empty());
}

// A job without a stop, in a folder of its own, gives the measure: its addresses, its list of
// images in order and its files. The stopped and resumed job must match all three.
TEST_F(JournalSiteTest, AStoppedJobResumesToWhatAnUninterruptedRunGives)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    StartUrlJob(*form, "uninterrupted");
    ASSERT_TRUE(WaitForJobEnd(*form));
    ASSERT_TRUE(WaitFor([&] { return ui.SavedFilesPanel->text() == QStringLiteral("Saved: 3"); }));
    // Copied before the next start, which replaces what the form shows.
    const std::vector<std::string> urls = form->State().Urls();
    const std::vector<QString> images = ImageList(*form);

    holdSecondPage = true;
    KeepJournal(*form, true);
    StartUrlJob(*form);
    ASSERT_TRUE(WaitFor([&] { return ui.StatusPanel2->text().contains("second.html"); }));
    // Called before each look at the two actions, whose state is judged as the user would find it
    // on opening the menu.
    OpenFileMenu(*form);
    EXPECT_FALSE(ui.ResumeJobAction->isEnabled()) << "not while a job runs";
    EXPECT_FALSE(ui.ExportReportAction->isEnabled());
    // While a job runs this button is STOP. It is clicked while the second page is still held; if
    // the page were released first, the job could finish and leave nothing to resume.
    ui.BitBtn1->click();
    holdSecondPage = false;
    server.Release();
    ASSERT_TRUE(WaitForJobEnd(*form));
    EXPECT_LT(ImageList(*form).size(), images.size()) << "stopped before the second page";
    OpenFileMenu(*form);
    ASSERT_TRUE(ui.ResumeJobAction->isEnabled());

    // The recorded job runs, whatever the controls say now, from the other tab too.
    ui.Edit1->setPlainText(QStringLiteral("http://127.0.0.1:9/elsewhere"));
    ui.PageControl1->setCurrentWidget(ui.TabSheet1);
    ui.ResumeJobAction->trigger();
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("STOP")) << "the button of the job's own tab";
    EXPECT_FALSE(ui.BitBtn6->isEnabled());
    EXPECT_FALSE(KeepJournalBox(*form)->isEnabled());
    ASSERT_TRUE(WaitForJobEnd(*form));
    // The total covers both parts of the job: images saved before the stop count together with
    // those saved after it.
    ASSERT_TRUE(WaitFor([&] { return ui.SavedFilesPanel->text() == QStringLiteral("Saved: 3"); }));
    EXPECT_EQ(form->State().Urls(), urls);
    EXPECT_EQ(ImageList(*form), images);
    EXPECT_EQ(ImageFiles(Folder()), ImageFiles(Folder("uninterrupted")));
    EXPECT_TRUE(IdleWithControlsEnabled(*form));

    OpenFileMenu(*form);
    EXPECT_FALSE(ui.ResumeJobAction->isEnabled()) << "the resumed job has finished";
    EXPECT_TRUE(ui.ExportReportAction->isEnabled());
    EXPECT_TRUE(JobJournal::ForLastJob(Folder().string())->Ended());
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Start meets a journal that is damaged, then one that is already open. Each time there must be
// one warning that names the folder, and no request, no image and no changed byte.
TEST_F(JournalSiteTest, AJournalThatCannotBeUsedStopsStartAndChangesNothing)
{
    std::filesystem::create_directories(Folder());
    // Only the folder is filled in, which is enough for the "in use" case to open a journal there.
    CrawlJob heldJob;
    heldJob.DownloadFolder = Folder().string();
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<JobJournal>()> prepare;
    };
    // The damaged case writes 4096 bytes of "j" and has nothing to hold, so it returns null. The
    // other returns an open journal, and holding it is what keeps the file in use.
    const std::vector<Case> cases = {
        {"damaged",
         [&]() -> std::unique_ptr<JobJournal> {
             WriteFileBytes(JournalFile(), std::string(4096, 'j'));
             return nullptr;
         }},
        {"in use", [&] { return JobJournal::ForNewJob(heldJob, false); }},
    };
    const auto form = OpenWindow();
    KeepJournal(*form, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the previous case's journal, so that each case meets only its own.
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        // Must live through the start below. It is released at the end of each turn, before the
        // next one removes the folder.
        const std::unique_ptr<JobJournal> held = c.prepare();
        // Read after the preparation, so the comparison at the end shows whether Start itself
        // touched the journal.
        const std::string journalBefore = ReadFileBytes(JournalFile());
        dialogs.Messages.clear();
        StartUrlJob(*form);

        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Warning"));
        EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Warning);
        EXPECT_TRUE(dialogs.Messages[0].Text.contains(QString::fromStdString(Folder().string())))
            << "text: " << dialogs.Messages[0].Text.toStdString();
        EXPECT_TRUE(IdleWithControlsEnabled(*form));
        EXPECT_TRUE(server.Targets().empty()) << "no request was made";
        EXPECT_EQ(ImageFiles(Folder()), std::set<std::string>{});
        EXPECT_EQ(ReadFileBytes(JournalFile()), journalBefore);
    }
}

TEST_F(JournalSiteTest, JobsOfTheBrowserEngineAreRefusedAJournal)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // Stands in for the results of an earlier job. That the row survives shows that the refusal
    // comes before the list is cleared.
    ui.ListBox2->addItem(QStringLiteral("http://x.test/from-the-last-job.png"));
    // Keeps the check from emitting signals, so that ticking it runs no connected slot. The block
    // lasts until the end of the test, through the start too.
    const QSignalBlocker noAvailabilityCheck(ui.UrlBrowserEngineCheckBox);
    ui.UrlBrowserEngineCheckBox->setChecked(true);
    KeepJournal(*form, true);
    StartUrlJob(*form);

    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Warning"));
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(
        QStringLiteral("Jobs of the browser engine keep no journal.")));
    EXPECT_TRUE(IdleWithControlsEnabled(*form));
    EXPECT_EQ(ui.ListBox2->count(), 1) << "the last job's results stay";
    EXPECT_FALSE(std::filesystem::exists(JournalFile()));
}

// Splits a CSV file of fields without quotes into rows of fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the line feed only; a carriage return left in place would become part of
        // the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // An empty field in the middle is kept, one at the end is not: "a,,c" gives three fields,
        // but "a,b," only two. An empty line gives a row without fields.
        for (std::string field; std::getline(cells, field, ',');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

TEST_F(JournalSiteTest, ExportReportWritesTheLastJobsReportInTheChosenFormat)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    // No job has run yet, so the folder is entered by hand for the menu to judge.
    ui.Edit5->setText(QString::fromStdString(Folder().string()));
    OpenFileMenu(*form);
    EXPECT_FALSE(ui.ExportReportAction->isEnabled()) << "the folder holds no journal";
    EXPECT_FALSE(ui.ResumeJobAction->isEnabled());
    KeepJournal(*form, true);
    StartUrlJob(*form);
    ASSERT_TRUE(WaitForJobEnd(*form));
    OpenFileMenu(*form);
    ASSERT_TRUE(ui.ExportReportAction->isEnabled());

    // Read once from the journal itself; every exported file is then compared with these same rows
    // in its own format.
    const std::vector<ReportRow> rows = JobJournal::ForLastJob(Folder().string())->Report(false);
    struct Case
    {
        std::string typed;
        QString filter;
        std::string written;
        ReportFormat format;
    };
    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString jsonLines = QStringLiteral("JSON Lines (*.jsonl)");
    // A name without an extension gets that of the filter. A known extension wins over the filter,
    // whatever its case: "named.JSONL" with the CSV filter stays as typed and holds JSON Lines.
    // Another extension is kept and the filter's added, so "notes.txt" becomes "notes.txt.jsonl".
    const std::vector<Case> cases = {
        {"report", csv, "report.csv", ReportFormat::Csv},
        {"report", jsonLines, "report.jsonl", ReportFormat::JsonLines},
        {"named.JSONL", csv, "named.JSONL", ReportFormat::JsonLines},
        {"notes.txt", jsonLines, "notes.txt.jsonl", ReportFormat::JsonLines},
    };
    // The dialog starts with the report written last, not with an exported list.
    dialogs.SaveAs = QString::fromStdString((places.Root() / "urls.txt").string());
    ui.ExportURLList1->trigger();
    ASSERT_EQ(dialogs.OfferedFilters.back(), QStringLiteral("Text File (*.txt)"));
    // Empty for the first turn, as no report has been written yet and the exported urls.txt must
    // not be offered. After that it is the file really written: typing "report" with the CSV
    // filter makes the next dialog offer "report.csv".
    QString offeredFirst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " with " + c.filter.toStdString());
        dialogs.SaveAs = QString::fromStdString((places.Root() / c.typed).string());
        dialogs.SaveFilter = c.filter;
        ui.ExportReportAction->trigger();
        EXPECT_EQ(dialogs.OfferedFilters.back(),
                  QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl)"));
        EXPECT_EQ(dialogs.OfferedFiles.back(), offeredFirst);
        EXPECT_EQ(ReadFileBytes(places.Root() / c.written), ReportFileContent(rows, c.format));
        offeredFirst = QString::fromStdString((places.Root() / c.written).string());
    }

    // Every image of the job, in the order it was listed, with what became of it.
    const std::vector<std::vector<std::string>> table =
        CsvRows(ReadFileBytes(places.Root() / "report.csv"));
    // One header and three images.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0][1], "image_url");
    EXPECT_EQ(table[0][3], "outcome");
    const std::vector<std::string> imageUrls = {server.Url("/a.png"), server.Url("/b.png"),
                                                server.Url("/c.png")};
    // Row 0 is the header, so row 1 belongs to imageUrls[0], the address of /a.png.
    for (std::size_t row = 1; row < table.size(); ++row) {
        EXPECT_EQ(table[row][1], imageUrls[row - 1]);
        EXPECT_EQ(table[row][3], "saved");
    }
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(JournalSiteTest, AReportThatCannotBeWrittenSaysWhyAndOffersAnotherPlace)
{
    const auto form = OpenWindow();
    KeepJournal(*form, true);
    StartUrlJob(*form);
    ASSERT_TRUE(WaitForJobEnd(*form));
    OpenFileMenu(*form);
    // The folder "missing" is not created, so no file can be opened in it.
    const QString unwritable =
        QString::fromStdString((places.Root() / "missing" / "report.csv").string());
    const auto elsewhere = places.Root() / "report.csv";
    // Answers for two dialogs in turn: the first place fails, the second can be written.
    dialogs.SaveAsFirst = {unwritable, QString::fromStdString(elsewhere.string())};
    form->Ui().ExportReportAction->trigger();

    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QStringLiteral("Cannot create file \"")));
    ASSERT_EQ(dialogs.OfferedFiles.size(), 2u);
    EXPECT_EQ(dialogs.OfferedFiles[1], unwritable) << "the choice starts from the failed place";
    // The header and three images again: the second attempt writes the whole report.
    EXPECT_EQ(CsvRows(ReadFileBytes(elsewhere)).size(), 4u);
}

} // namespace
} // namespace zelmora
