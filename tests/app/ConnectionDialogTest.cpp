// Settings > "Connection...": the dialog opened through the menu, what its OK writes to
// settings.ini, what a job started afterwards carries to its requests, and where the proxy
// password goes.
#include "ConnectionDialog.h"

#include "LocalHttpServer.h"
#include "ProxyUrlCases.h"
#include "TAppForm.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using testing::FakeDialogs;
using testing::LocalHttpServer;
using testing::MemoryPasswordStore;
using testing::ReadFileBytes;
using testing::WaitFor;
using testing::WindowPlaces;
using testing::WriteFileBytes;

// The body of each image the test servers hand out: 2,048 equal letters and no real picture. The
// tests here look at requests and at the result list, not at pixels.
const std::string ImageBytes(2048, 'i');

// Looks a control up by its Qt object name and its type; a base class such as QAbstractButton
// matches the classes derived from it. A missing control throws with its name, so the test does
// not go on with a null pointer.
template <typename Control> Control& Find(QWidget& dialog, const char* name)
{
    auto* control = dialog.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr)
        throw std::runtime_error(std::string("the dialog has no control ") + name);
    return *control;
}

// click() runs the button's handlers before it returns, so the caller can test right afterwards
// whether the dialog closed or a message came up.
void PressOk(QWidget& dialog)
{
    Find<QPushButton>(dialog, "OkButton").click();
}

void PressCancel(QWidget& dialog)
{
    Find<QPushButton>(dialog, "CancelButton").click();
}

// Splits at LF and drops a CR before it, so both kinds of line end give the same lines.
// "a\r\nb\r\n" gives "a" and "b": the final line break adds no empty line, and an empty file gives
// no lines at all.
std::vector<std::string> LinesOf(const std::string& file)
{
    std::vector<std::string> lines;
    std::istringstream stream(file);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    return lines;
}

// The file as it is once each "key=value" has replaced its key's line, or been added after the
// others.
std::string WithLines(const std::string& file, const std::vector<std::string>& changes)
{
    std::vector<std::string> lines = LinesOf(file);
    for (const std::string& change : changes) {
        // The "=" is part of the key, so that "Proxy=none" does not replace a line starting with
        // "ProxyUrl=".
        const std::string key = change.substr(0, change.find('=') + 1);
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.starts_with(key); });
        // A new key goes last, which is where the store puts it as long as "Settings" is the last
        // section of the file.
        if (line == lines.end())
            lines.push_back(change);
        else
            *line = change;
    }
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\r\n";
    // CR LF after each line, the last one too, as the store writes them; the result is compared
    // with the file byte for byte.
    return joined;
}

// Files under the folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& text)
{
    // Gives paths instead of a yes or no, so that a failed comparison with an empty list prints
    // which file holds the text.
    std::vector<std::string> holding;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ReadFileBytes(entry.path()).find(text) != std::string::npos)
            holding.push_back(entry.path().string());
    }
    return holding;
}

std::string CookieLine(const std::string& name, const std::string& value)
{
    // One line of the Netscape cookie format, seven fields parted by tabs: host, whether
    // subdomains count, path, whether HTTPS is required, expiry, name and value. An expiry of 0
    // marks a session cookie, so the line does not go out of date.
    return "127.0.0.1\tFALSE\t/\tFALSE\t0\t" + name + "\t" + value + "\n";
}

// Opens real windows on a folder of the test's own, with the message boxes, file pickers and
// password questions answered by FakeDialogs. The folder, the dialogs and the password store
// belong to the fixture and outlive each window, so closing one window and opening another plays
// the next session of the program.
class ConnectionDialogTest : public ::testing::Test
{
protected:
    // The window gets the password store that secrets points to at this moment; a test that wants
    // another store has to replace it before the call.
    std::unique_ptr<TAppForm> OpenWindow()
    {
        TAppFormPlaces withSecrets = places.Places();
        withSecrets.ProxyPasswords = secrets;
        auto form = std::make_unique<TAppForm>(withSecrets, dialogs);
        form->show();
        return form;
    }

    // Opens the dialog through the Settings menu and lets act work it, ending with OK or Cancel.
    // True when the dialog was still open afterwards; it is then cancelled.
    bool UseDialog(TAppForm& form, const std::function<void(ConnectionDialog&)>& act)
    {
        bool opened = false;
        bool stayedOpen = false;
        // Queued before the action is triggered, because trigger() comes back only after the modal
        // dialog has closed. The timer fires inside the dialog's own event loop, and act works the
        // controls from there.
        QTimer::singleShot(0, [&] {
            // Null when no modal window is up or when it is another kind of window; opened then
            // stays false and the expectation below reports it.
            auto* dialog = dynamic_cast<ConnectionDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            opened = true;
            act(*dialog);
            // Still visible means that OK was refused. Without the reject the modal loop would go
            // on and the test would hang in trigger().
            if (dialog->isVisible()) {
                stayedOpen = true;
                dialog->reject();
            }
        });
        form.Ui().ConnectionAction->trigger();
        EXPECT_TRUE(opened) << "no connection dialog came up";
        return stayedOpen;
    }

    // Reads the options the way a user sees them, through the dialog's controls, and leaves with
    // Cancel so that looking changes nothing. A wrong value can thus come from the stored settings
    // or from filling the controls.
    ConnectionOptions ShownOptions(TAppForm& form)
    {
        ConnectionOptions shown;
        UseDialog(form, [&](ConnectionDialog& dialog) {
            shown = dialog.Values();
            PressCancel(dialog);
        });
        return shown;
    }

    // The bytes on disk at this moment. Settings are written on another thread, so tests call
    // FlushSettings first when they need the latest values in it.
    std::string StoredSettings() const { return ReadFileBytes(places.SettingsFile()); }

    // The content is free, so the same helper makes usable and broken cookies files. The path
    // comes back as text because tests type it into the dialog and compare it with settings and
    // messages.
    std::string WriteCookies(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path path = places.Root() / name;
        WriteFileBytes(path, content);
        return path.string();
    }

    // Fills in the address and the target folder and presses the start button, then returns
    // without waiting. Tests of a refused start use it directly, since there is no job to wait
    // for.
    void StartUrlJob(TAppForm& form, const std::string& url) const
    {
        const TAppFormUi& ui = form.Ui();
        ui.Edit1->setPlainText(QString::fromStdString(url));
        ui.Edit5->setText(QString::fromStdString((places.Root() / "images").string()));
        ui.BitBtn1->click();
    }

    void RunUrlJob(TAppForm& form, const std::string& url) const
    {
        StartUrlJob(form, url);
        // A failed ASSERT leaves this helper but not the test that called it; the test then goes
        // on to its own checks.
        ASSERT_TRUE(WaitFor([&] { return !form.JobRunning(); }));
        // Lets the window handle events that are still queued when the job ends, so that the tests
        // read a settled result list.
        QCoreApplication::processEvents();
    }

    WindowPlaces places;
    FakeDialogs dialogs;
    // Constructed with true, it is a store that can be reached; false makes one that cannot. The
    // pointer is shared so that a test can look at Stored while a window is open and after it has
    // closed.
    std::shared_ptr<MemoryPasswordStore> secrets = std::make_shared<MemoryPasswordStore>(true);
};

// Covers the dialog at its defaults, then proves that neither Cancel nor an OK without changes
// leaves a trace in the settings file, the password store or the messages.
TEST_F(ConnectionDialogTest, TheSettingsMenuOpensItAtTheDefaultsAndCancelChangesNothing)
{
    const auto form = OpenWindow();
    const TAppFormUi& ui = form->Ui();
    EXPECT_EQ(ui.ConnectionAction->text(), QStringLiteral("Connection..."));
    EXPECT_TRUE(ui.Settings1->actions().contains(ui.ConnectionAction));
    // A window may write settings of its own when it starts. Flushing first puts them into the
    // baseline, so a later difference can come only from what follows.
    form->FlushSettings();
    const std::string firstStart = StoredSettings();
    const std::string cookies = WriteCookies("cookies.txt", CookieLine("session", "abc"));

    const bool stayedOpen = UseDialog(*form, [&](ConnectionDialog& dialog) {
        EXPECT_TRUE(dialog.isModal());
        // Looked up through QAbstractButton because the list mixes check boxes, radio buttons and
        // a push button, which share text() there.
        const std::vector<std::pair<const char*, const char*>> captions = {
            {"SendRefererCheckBox", "Send the page as referrer"},
            {"CookiesFileBrowseButton", "Browse..."},
            {"NoProxyRadio", "No proxy"},
            {"SystemProxyRadio", "The system's proxy settings"},
            {"RandomWaitCheckBox", "Vary the wait"},
            {"ObeyRobotsCheckBox", "Obey robots.txt"},
        };
        for (const auto& [name, caption] : captions)
            EXPECT_EQ(Find<QAbstractButton>(dialog, name).text(), QString::fromUtf8(caption));
        // Labels are found by their text and not by an object name; a set makes their order and
        // repeats irrelevant.
        std::set<QString> labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels.insert(label->text());
        for (const char* caption : {"Cookies file", "Wait between requests to one host", "Retries"})
            EXPECT_TRUE(labels.contains(QString::fromUtf8(caption))) << caption;
        EXPECT_EQ(dialog.Values(), ConnectionOptions{});
        EXPECT_TRUE(Find<QRadioButton>(dialog, "NoProxyRadio").isChecked());
        EXPECT_FALSE(Find<QLineEdit>(dialog, "ProxyUrlEdit").isEnabled());
        auto& wait = Find<QDoubleSpinBox>(dialog, "WaitSecondsSpin");
        EXPECT_EQ(wait.minimum(), 0);
        EXPECT_EQ(wait.maximum(), 3600);
        auto& retries = Find<QSpinBox>(dialog, "RetriesSpin");
        EXPECT_EQ(retries.minimum(), 0);
        EXPECT_EQ(retries.maximum(), 20);

        // Every control changed, then Cancel.
        Find<QCheckBox>(dialog, "SendRefererCheckBox").click();
        // An existing, well-formed file, and below it a usable proxy URL: OK would take both, so
        // it is Cancel alone that discards them. The URL carries a password so that the check of
        // the password store at the end means something.
        Find<QLineEdit>(dialog, "CookiesFileEdit").setText(QString::fromStdString(cookies));
        Find<QRadioButton>(dialog, "ProxyUrlRadio").click();
        EXPECT_TRUE(Find<QLineEdit>(dialog, "ProxyUrlEdit").isEnabled());
        Find<QLineEdit>(dialog, "ProxyUrlEdit").setText(QStringLiteral("http://u:pw@proxy.test:1"));
        wait.setValue(5);
        Find<QCheckBox>(dialog, "RandomWaitCheckBox").click();
        Find<QCheckBox>(dialog, "ObeyRobotsCheckBox").click();
        retries.setValue(3);
        PressCancel(dialog);
    });
    EXPECT_FALSE(stayedOpen);
    // The second visit presses OK on untouched controls. Had the cancelled values survived in the
    // dialog or the window, this OK would write them and the file would differ from firstStart.
    EXPECT_FALSE(UseDialog(*form, [](ConnectionDialog& dialog) { PressOk(dialog); }));
    form->FlushSettings();
    EXPECT_EQ(StoredSettings(), firstStart) << "neither Cancel nor an unchanged OK writes";
    EXPECT_EQ(ShownOptions(*form), ConnectionOptions{});
    EXPECT_EQ(secrets->Stored, std::nullopt);
    EXPECT_TRUE(dialogs.Messages.empty());
}

// Each case goes through two windows: the first changes the options and must add exactly the
// listed lines to the file, the second must show the options read back from that file.
TEST_F(ConnectionDialogTest, EachChangedOptionIsWrittenUnderItsOwnKeyAndReadBack)
{
    const std::string cookies = WriteCookies("cookies.txt", CookieLine("session", "abc"));
    using O = ConnectionOptions;
    using D = ConnectionDialog;
    struct Case
    {
        const char* what;
        // Lines in settings.ini before the window starts.
        std::string stored;
        std::function<void(D&)> change;
        // The full list of lines that may differ. The whole file is compared, so an option written
        // without having been changed fails the case as well.
        std::vector<std::string> written;
        // Applied to default options, so a case names just what differs from them; switching the
        // referrer back off therefore sets nothing.
        std::function<void(O&)> expected;
    };
    const std::vector<Case> cases = {
        {"referrer",
         "",
         [](D& d) { Find<QCheckBox>(d, "SendRefererCheckBox").click(); },
         {"SendReferer=1"},
         [](O& o) { o.SendReferer = true; }},
        {"referrer back off",
         "SendReferer=1\r\n",
         [](D& d) { Find<QCheckBox>(d, "SendRefererCheckBox").click(); },
         {"SendReferer=0"},
         [](O&) {}},
        {"cookies file",
         "",
         [&](D& d) {
             Find<QLineEdit>(d, "CookiesFileEdit").setText(QString::fromStdString(cookies));
         },
         {"CookiesFile=" + cookies},
         [&](O& o) { o.CookiesFile = cookies; }},
        {"system proxy",
         "",
         [](D& d) { Find<QRadioButton>(d, "SystemProxyRadio").click(); },
         {"Proxy=system"},
         [](O& o) { o.Proxy = ProxyChoice::System; }},
        {"proxy URL",
         "",
         [](D& d) {
             Find<QRadioButton>(d, "ProxyUrlRadio").click();
             // The blanks at both ends are deliberate: the line written and the value read back
             // must come without them.
             Find<QLineEdit>(d, "ProxyUrlEdit")
                 .setText(QStringLiteral(" socks5h://127.0.0.1:1080 "));
         },
         {"Proxy=url", "ProxyUrl=socks5h://127.0.0.1:1080"},
         [](O& o) {
             o.Proxy = ProxyChoice::Url;
             o.ProxyUrl = "socks5h://127.0.0.1:1080";
         }},
        {"proxy URL kept while not chosen",
         "Proxy=url\r\nProxyUrl=http://old.test:1\r\n",
         [](D& d) {
             // The URL is edited and then another choice is made. Both must be saved, so that the
             // address is still there when the user comes back to it, while Proxy itself reads
             // back as the default.
             Find<QLineEdit>(d, "ProxyUrlEdit").setText(QStringLiteral("http://proxy.test:3128"));
             Find<QRadioButton>(d, "NoProxyRadio").click();
         },
         {"Proxy=none", "ProxyUrl=http://proxy.test:3128"},
         [](O& o) { o.ProxyUrl = "http://proxy.test:3128"; }},
        {"wait",
         "",
         [](D& d) { Find<QDoubleSpinBox>(d, "WaitSecondsSpin").setValue(2.5); },
         {"WaitSeconds=2.5"},
         [](O& o) { o.WaitSeconds = 2.5; }},
        {"random wait",
         "",
         [](D& d) { Find<QCheckBox>(d, "RandomWaitCheckBox").click(); },
         {"RandomWait=1"},
         [](O& o) { o.RandomWait = true; }},
        {"robots.txt",
         "",
         [](D& d) { Find<QCheckBox>(d, "ObeyRobotsCheckBox").click(); },
         {"ObeyRobots=1"},
         [](O& o) { o.ObeyRobots = true; }},
        {"retries",
         "",
         [](D& d) { Find<QSpinBox>(d, "RetriesSpin").setValue(4); },
         {"Retries=4"},
         [](O& o) { o.Retries = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the lines of the one before. With nothing stored the file does
        // not exist when the window opens, which also covers a first start.
        std::filesystem::remove(places.SettingsFile());
        if (!c.stored.empty())
            WriteFileBytes(places.SettingsFile(), "[Settings]\r\n" + c.stored);
        {
            // This window is gone at the end of the block, before the next one opens, so the
            // second window cannot take the options from the first one's memory.
            const auto form = OpenWindow();
            form->FlushSettings();
            // Taken after the start-up writes and before the dialog, so WithLines has to account
            // for the dialog's changes alone.
            const std::string before = StoredSettings();
            EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
                c.change(dialog);
                PressOk(dialog);
            }));
            form->FlushSettings();
            EXPECT_EQ(StoredSettings(), WithLines(before, c.written));
        }
        // Nothing is shared with the first window except the fixture's folder, dialogs and
        // password store.
        const auto form = OpenWindow();
        ConnectionOptions expected;
        c.expected(expected);
        EXPECT_EQ(ShownOptions(*form), expected);
    }
    EXPECT_TRUE(dialogs.Messages.empty());
}

// For each unusable entry OK must leave the dialog open, show one warning that names the problem
// and write nothing. Afterwards the same dialog is put right and must close.
TEST_F(ConnectionDialogTest, WhatAJobCannotUseKeepsTheDialogOpenAndSaysWhy)
{
    // Just a path for now; the file is created further down, while the dialog is open.
    const std::string missing = (places.Root() / "missing.txt").string();
    const std::string broken = WriteCookies("broken.txt", "no cookie here\n");
    // Returns the step instead of doing it, so that the table below can hold it and run it later.
    // Copying the pointer is enough because each URL is a string literal, which lives as long as
    // the program.
    const auto typeProxy = [](const char* url) {
        return [url](ConnectionDialog& d) {
            Find<QRadioButton>(d, "ProxyUrlRadio").click();
            Find<QLineEdit>(d, "ProxyUrlEdit").setText(QString::fromUtf8(url));
        };
    };
    // The path is copied into the step, which may run after the argument of this call is gone.
    const auto chooseCookies = [](const std::string& path) {
        return [path](ConnectionDialog& d) {
            Find<QLineEdit>(d, "CookiesFileEdit").setText(QString::fromStdString(path));
        };
    };
    // The start that the messages of all the proxy cases share; the reason that follows it is left
    // open here.
    const std::string proxyProblem = "The proxy URL ";
    struct Case
    {
        const char* what;
        std::function<void(ConnectionDialog&)> enter;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing cookies file", chooseCookies(missing),
         "Cannot read the cookies file \"" + missing + "\"."},
        {"broken cookies file", chooseCookies(broken),
         "The cookies file \"" + broken + "\", line 1: "},
        {"other scheme", typeProxy("ftp://proxy.test:21"), proxyProblem},
        {"no host", typeProxy("http://:8080"), proxyProblem},
        {"no scheme", typeProxy("proxy.test:3128"), proxyProblem},
        {"a password and nothing after", typeProxy("http://walker:s3cret@"), proxyProblem},
        {"empty", typeProxy(""), proxyProblem},
    };
    // One window serves all the cases. Each visit opens the dialog anew, and since a refused entry
    // is not stored, no case sees the one before it.
    const auto form = OpenWindow();
    form->FlushSettings();
    const std::string before = StoredSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the count of one below speaks for this case alone.
        dialogs.Messages.clear();
        EXPECT_TRUE(UseDialog(*form, [&](ConnectionDialog& dialog) {
            c.enter(dialog);
            PressOk(dialog);
        }));
        // An ASSERT, because the lines after it read the first message and must not run on an
        // empty list.
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Connection"));
        EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QString::fromStdString(c.message)))
            << dialogs.Messages[0].Text.toStdString();
        // Matters for the case whose URL holds a password: the message may describe the URL but
        // must not repeat that part. The other cases pass it trivially.
        EXPECT_FALSE(dialogs.Messages[0].Text.contains(QStringLiteral("s3cret")));
    }
    form->FlushSettings();
    EXPECT_EQ(StoredSettings(), before);

    // Put right in the open dialog, the same OK closes it; a URL not chosen is not checked.
    dialogs.Messages.clear();
    // Two presses of OK in one visit. The first is refused for the missing file and gives the one
    // message counted below; then the file is created, an unusable URL is typed but the system's
    // proxy is chosen, and the second OK must close the dialog.
    EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
        chooseCookies(missing)(dialog);
        PressOk(dialog);
        WriteFileBytes(missing, CookieLine("session", "abc"));
        typeProxy("ftp://proxy.test:21")(dialog);
        Find<QRadioButton>(dialog, "SystemProxyRadio").click();
        PressOk(dialog);
    }));
    EXPECT_EQ(dialogs.Messages.size(), 1u);
    form->FlushSettings();
    // The URL is saved although no job could use it, because it was not the chosen proxy. All
    // three lines come from the second OK; the refused one wrote nothing.
    EXPECT_EQ(StoredSettings(), WithLines(before, {"CookiesFile=" + missing, "Proxy=system",
                                                   "ProxyUrl=ftp://proxy.test:21"}));
}

// The same check as the command line's: OK takes exactly the proxy URLs that --proxy takes.
TEST_F(ConnectionDialogTest, OkTakesTheProxyUrlsTheCommandLineTakes)
{
    // The window is kept for the whole table, so URLs accepted earlier are already stored when
    // later ones are typed. Clicking a radio button that is already chosen leaves it chosen, so
    // the steps work for each row.
    const auto form = OpenWindow();
    for (const testing::ProxyUrlCase& c : testing::ProxyUrlCases()) {
        SCOPED_TRACE(c.Url);
        dialogs.Messages.clear();
        const bool stayedOpen = UseDialog(*form, [&](ConnectionDialog& dialog) {
            Find<QRadioButton>(dialog, "ProxyUrlRadio").click();
            Find<QLineEdit>(dialog, "ProxyUrlEdit").setText(QString::fromStdString(c.Url));
            PressOk(dialog);
        });
        EXPECT_EQ(stayedOpen, !c.Usable);
        // A usable URL closes the dialog silently; an unusable one gives a single message and not
        // one for each thing wrong with it.
        EXPECT_EQ(dialogs.Messages.size(), c.Usable ? 0u : 1u);
    }
}

// Presses "Browse..." twice, once with a file picked and once with the picker cancelled, and
// checks where the picker started each time and what the field held afterwards.
TEST_F(ConnectionDialogTest, BrowseAsksTheSeamForTheCookiesFile)
{
    const auto form = OpenWindow();
    const std::string picked = WriteCookies("picked.txt", CookieLine("a", "b"));
    EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
        auto& field = Find<QLineEdit>(dialog, "CookiesFileEdit");
        // This file need not exist: the picked one takes its place before OK checks the field.
        field.setText(QStringLiteral("/old/cookies.txt"));
        dialogs.PickedFile = QString::fromStdString(picked);
        Find<QPushButton>(dialog, "CookiesFileBrowseButton").click();
        EXPECT_EQ(field.text(), QString::fromStdString(picked));
        // An empty result stands for a cancelled picker.
        dialogs.PickedFile.clear();
        Find<QPushButton>(dialog, "CookiesFileBrowseButton").click();
        EXPECT_EQ(field.text(), QString::fromStdString(picked)) << "Cancel keeps the field";
        PressOk(dialog);
    }));
    // Each picker starts at what the field holds at that time: first the typed path, then the file
    // picked in the first round.
    EXPECT_EQ(dialogs.FileStartedAt, (std::vector<QString>{QStringLiteral("/old/cookies.txt"),
                                                           QString::fromStdString(picked)}));
    // Read without a flush, so the value has to be visible to the program as soon as OK has closed
    // the dialog.
    EXPECT_EQ(form->SettingValue("CookiesFile"), picked);
}

// A start page linking a second page, an image on each; the server notes every request.
class ConnectionSiteTest : public ConnectionDialogTest
{
protected:
    void SetUp() override
    {
        // The links are relative to the server's own address, so one start at "/" leads to four
        // targets: two pages and two images. The routes are all in place before the server starts.
        server.Routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"(<a href="/second.html">next</a><img src="/a.png">)",
                                 "text/html");
        });
        server.Routes().Get("/second.html",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.set_content(R"(<img src="/b.png">)", "text/html");
                            });
        for (const char* path : {"/a.png", "/b.png"}) {
            server.Routes().Get(path, [](const httplib::Request&, httplib::Response& response) {
                response.set_content(ImageBytes, "image/png");
            });
        }
        server.Start();
    }

    // The site's own requests since the given count, by target; robots.txt left aside.
    std::map<std::string, httplib::Headers> SiteRequestsFrom(std::size_t first) const
    {
        const std::vector<testing::SeenRequest> seen = server.Requests();
        // Keyed by target, so the order of the requests does not matter, and a target asked for
        // twice keeps the headers of its later request. The size therefore counts different
        // targets, not requests.
        std::map<std::string, httplib::Headers> byTarget;
        for (std::size_t i = first; i < seen.size(); ++i) {
            if (seen[i].Target != "/robots.txt")
                byTarget[seen[i].Target] = seen[i].Headers;
        }
        return byTarget;
    }

    static std::string HeaderOf(const httplib::Headers& headers, const std::string& name)
    {
        const auto found = headers.find(name);
        // A text in place of a missing header lets the tests compare absent and present headers
        // alike and tells an absent header from an empty one. httplib looks header names up
        // without regard to case.
        return found == headers.end() ? "(none)" : found->second;
    }

    LocalHttpServer server;
};

// Runs the same site twice in one window, first at the defaults and then with the options changed
// in between. The second job must take up the new options without a restart.
TEST_F(ConnectionSiteTest, AJobCarriesTheChosenOptionsToItsRequests)
{
    const std::string cookies = WriteCookies("cookies.txt", CookieLine("session", "abc"));
    const auto form = OpenWindow();
    RunUrlJob(*form, server.Url("/"));
    EXPECT_EQ(form->StartedJob().Connection, ConnectionOptions{});
    // The first job is the counterpart of the second: it shows that neither header is sent unless
    // asked for.
    for (const auto& [target, headers] : SiteRequestsFrom(0)) {
        SCOPED_TRACE(target);
        EXPECT_EQ(HeaderOf(headers, "Referer"), "(none)");
        EXPECT_EQ(HeaderOf(headers, "Cookie"), "(none)");
    }

    EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
        Find<QCheckBox>(dialog, "SendRefererCheckBox").click();
        Find<QLineEdit>(dialog, "CookiesFileEdit").setText(QString::fromStdString(cookies));
        // Short enough not to slow the test down, yet different from the default, so it still
        // proves that the value reaches the job.
        Find<QDoubleSpinBox>(dialog, "WaitSecondsSpin").setValue(0.01);
        Find<QCheckBox>(dialog, "RandomWaitCheckBox").click();
        Find<QCheckBox>(dialog, "ObeyRobotsCheckBox").click();
        Find<QSpinBox>(dialog, "RetriesSpin").setValue(2);
        PressOk(dialog);
    }));
    // Where the second job's requests begin; those before it belong to the first job and carry no
    // referrer or cookie.
    const std::size_t firstJob = server.Requests().size();
    RunUrlJob(*form, server.Url("/"));
    ConnectionOptions expected;
    expected.SendReferer = true;
    expected.CookiesFile = cookies;
    expected.WaitSeconds = 0.01;
    expected.RandomWait = true;
    expected.ObeyRobots = true;
    expected.Retries = 2;
    EXPECT_EQ(form->StartedJob().Connection, expected);
    // The referrer is the page that named the target, not the start page throughout: "/b.png"
    // stands on the second page and must carry that page's address. "/" was typed in, so nothing
    // refers to it.
    const std::map<std::string, std::string> referrers = {
        {"/", "(none)"},
        {"/second.html", server.Url("/")},
        {"/a.png", server.Url("/")},
        {"/b.png", server.Url("/second.html")},
    };
    const std::map<std::string, httplib::Headers> requests = SiteRequestsFrom(firstJob);
    // With equal sizes and each expected target found below, no other target can have been
    // requested. As an ASSERT it also stops the test before a lookup in an incomplete map.
    ASSERT_EQ(requests.size(), referrers.size());
    for (const auto& [target, referrer] : referrers) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(requests.contains(target));
        EXPECT_EQ(HeaderOf(requests.at(target), "Referer"), referrer);
        EXPECT_EQ(HeaderOf(requests.at(target), "Cookie"), "session=abc");
    }
    // One entry for each of the two images.
    EXPECT_EQ(form->Ui().ListBox2->count(), 2);
    EXPECT_TRUE(dialogs.Messages.empty());
}

// The dialog accepts options that work, then something outside it breaks them. The check therefore
// has to happen again when a job starts, and the refusal must leave the last results and the
// controls as they were.
TEST_F(ConnectionSiteTest, AStartWithOptionsThatNoLongerWorkIsRefusedBeforeAnyRequest)
{
    const std::string cookies = WriteCookies("cookies.txt", CookieLine("session", "abc"));
    struct Case
    {
        const char* what;
        // Must enter something that OK accepts, as the dialog is expected to close.
        std::function<void(ConnectionDialog&)> choose;
        // Done after the dialog closed.
        std::function<void()> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"cookies file gone",
         [&](ConnectionDialog& d) {
             Find<QLineEdit>(d, "CookiesFileEdit").setText(QString::fromStdString(cookies));
         },
         [&] { std::filesystem::remove(cookies); },
         "Cannot read the cookies file \"" + cookies + "\"."},
        {"proxy URL broken in the file",
         [](ConnectionDialog& d) {
             Find<QRadioButton>(d, "ProxyUrlRadio").click();
             Find<QLineEdit>(d, "ProxyUrlEdit").setText(QStringLiteral("http://proxy.test:3128"));
         },
         [&] {
             // Written past the window, straight into the file. The case relies on the start of a
             // job reading the file's present values and not those the dialog took.
             WriteFileBytes(places.SettingsFile(),
                            "[Settings]\r\nProxy=url\r\nProxyUrl=gopher://x\r\n");
         },
         "The proxy URL does not start with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves a setting that points to a deleted cookies file; without this the
        // second case would be refused for that reason and not for its proxy URL.
        std::filesystem::remove(places.SettingsFile());
        const auto form = OpenWindow();
        // A good run first, so that there are two results which the refused start could wrongly
        // clear.
        RunUrlJob(*form, server.Url("/"));
        ASSERT_EQ(form->Ui().ListBox2->count(), 2);
        EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
            c.choose(dialog);
            PressOk(dialog);
        }));
        // Has to come before spoil: a write still on its way could otherwise land after it and put
        // the good values back into the file.
        form->FlushSettings();
        c.spoil();
        const std::size_t requestsBefore = server.Requests().size();
        dialogs.Messages.clear();
        // The refusal must be complete when the click returns, so the checks follow without any
        // waiting.
        StartUrlJob(*form, server.Url("/"));
        EXPECT_FALSE(form->JobRunning());
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        // An error here, while the dialog shows a warning for the same kinds of problem; the
        // caption differs too.
        EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Zelmora"));
        EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QString::fromStdString(c.message)))
            << dialogs.Messages[0].Text.toStdString();
        // The start button must be ready for another try, not left in the state of a running job.
        EXPECT_EQ(form->Ui().BitBtn1->text(), QStringLiteral("Start"));
        EXPECT_TRUE(form->Ui().BitBtn6->isEnabled());
        EXPECT_EQ(form->Ui().ListBox2->count(), 2) << "the last job's results stay";
        EXPECT_EQ(server.Requests().size(), requestsBefore);
    }
}

// A proxy that wants a user and password: it answers any URL asked through it with a page or
// an image, and 407 without the right credentials.
class PasswordProxyTest : public ConnectionDialogTest
{
protected:
    void SetUp() override
    {
        // A client sends an HTTP proxy the full URL as the target, so a plain web server that
        // takes any target can play the proxy. It answers by itself and does not ask the named
        // host, which need not exist.
        proxy.Routes().Get(".*", [](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("Proxy-Authorization") != ExpectedCredentials()) {
                // Status 407 with Proxy-Authenticate is how a proxy asks for credentials; the 401
                // of a web server would concern the site instead.
                response.status = 407;
                response.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
                return;
            }
            if (request.target.ends_with(".png"))
                response.set_content(ImageBytes, "image/png");
            else
                response.set_content(R"(<img src="/a.png">)", "text/html");
        });
        proxy.Start();
    }

    static std::string ExpectedCredentials()
    {
        // HTTP Basic credentials: the user, a colon and the password, in base64. They are built
        // from the plain password, so a password passed on still URL-encoded would not match.
        return "Basic " + QByteArray(Password.data(), static_cast<qsizetype>(Password.size()))
                              .prepend("walker:")
                              .toBase64()
                              .toStdString();
    }

    std::string ProxyUrlWithoutPassword() const
    {
        // What settings and questions may show: the user stays, the password goes together with
        // its colon. The port is known once the server has started.
        return "http://walker@127.0.0.1:" + std::to_string(proxy.Port());
    }

    // Typed as a person would, without encoding the space and "@" of the password.
    std::string ProxyUrlAsTyped() const
    {
        // The text holds two "@", one in the password and one before the host, so the host begins
        // after the last of them.
        return "http://walker:" + std::string(Password) +
               "@127.0.0.1:" + std::to_string(proxy.Port());
    }

    // A job through the proxy for a host that only the proxy knows; true when the proxy let its
    // requests through.
    bool RunJobThroughProxy(TAppForm& form)
    {
        const std::size_t before = proxy.Requests().size();
        // Emptied so that a count of one afterwards can only be this job's image.
        form.Ui().ListBox2->clear();
        RunUrlJob(form, "http://gallery.test/");
        const std::vector<testing::SeenRequest> seen = proxy.Requests();
        // The first comparison keeps the last one honest: all_of is true for an empty range, so a
        // job that sent nothing would pass. Each request must bring the credentials from the
        // start; a first try that had to be answered with 407 makes this false.
        return seen.size() > before && form.Ui().ListBox2->count() == 1 &&
               std::all_of(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                           [](const testing::SeenRequest& request) {
                               const auto found = request.Headers.find("Proxy-Authorization");
                               return found != request.Headers.end() &&
                                      found->second == ExpectedCredentials();
                           });
    }

    // The space and the "@" would be encoded in a proper URL, which makes this a test of how typed
    // text is understood.
    static constexpr std::string_view Password = "s3cret p@ss";
    LocalHttpServer proxy;
};

// Runs two sessions with a reachable password store and two without. With one, the second session
// finds the password by itself; without one, it has to ask. In both, the password must not turn up
// in a file.
TEST_F(PasswordProxyTest, ThePasswordStaysOutOfTheSettingsFileAndIsAskedForWithoutASecretStore)
{
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "secret store" : "no secret store");
        std::filesystem::remove(places.SettingsFile());
        // A fresh store for each round, set before the window opens, so the second round cannot
        // find the first round's password.
        secrets = std::make_shared<MemoryPasswordStore>(reachable);
        dialogs.PasswordQuestions.clear();
        {
            const auto form = OpenWindow();
            EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
                Find<QRadioButton>(dialog, "ProxyUrlRadio").click();
                Find<QLineEdit>(dialog, "ProxyUrlEdit")
                    .setText(QString::fromStdString(ProxyUrlAsTyped()));
                PressOk(dialog);
            }));
            form->FlushSettings();
            EXPECT_EQ(form->SettingValue("ProxyUrl"), ProxyUrlWithoutPassword());
            EXPECT_EQ(form->SettingValue("Proxy"), "url");
            // The dialog too shows the URL without the password when it is opened again.
            EXPECT_EQ(ShownOptions(*form).ProxyUrl, ProxyUrlWithoutPassword());
            EXPECT_TRUE(RunJobThroughProxy(*form));
            // Holds without a store as well: the window that was given the password keeps it until
            // it closes.
            EXPECT_TRUE(dialogs.PasswordQuestions.empty()) << "the session knows it";
        }
        // Searched once the window has closed and its files are written. The search text is the
        // part of the password that URL encoding leaves unchanged, so an encoded copy would be
        // found too.
        EXPECT_EQ(FilesHolding(places.Root(), "s3cret"), std::vector<std::string>{});

        // The next session.
        const auto form = OpenWindow();
        if (!reachable) {
            // No answer stands for Cancel. It must stop the start before anything reaches the
            // proxy, and it must not count as an answer: the next start asks again.
            dialogs.PasswordAnswer.reset();
            const std::size_t before = proxy.Requests().size();
            StartUrlJob(*form, "http://gallery.test/");
            EXPECT_FALSE(form->JobRunning()) << "Cancel starts nothing";
            EXPECT_EQ(proxy.Requests().size(), before);
            EXPECT_EQ(dialogs.PasswordQuestions.size(), 1u);
        }
        dialogs.PasswordAnswer = QString::fromUtf8(Password.data(), qsizetype(Password.size()));
        EXPECT_TRUE(RunJobThroughProxy(*form));
        EXPECT_TRUE(RunJobThroughProxy(*form));
        // Without a store the two questions are the cancelled one and the answered one; the second
        // job after the answer adds none. The ASSERT also guards the access to the second question
        // below.
        ASSERT_EQ(dialogs.PasswordQuestions.size(), reachable ? 0u : 2u) << "once a session";
        if (!reachable) {
            EXPECT_EQ(dialogs.PasswordQuestions[1].Caption, QStringLiteral("Proxy password"));
            // The question has to name the proxy it is about, in the form that leaves the password
            // out.
            EXPECT_TRUE(dialogs.PasswordQuestions[1].Text.contains(
                QString::fromStdString(ProxyUrlWithoutPassword())));
        }
        EXPECT_EQ(FilesHolding(places.Root(), "s3cret"), std::vector<std::string>{});
        EXPECT_TRUE(dialogs.Messages.empty());
    }
}

// Fills the settings and the password store, resets, and then checks both in the old session's
// leftovers and in a new window.
TEST_F(PasswordProxyTest, ResetToDefaultsForgetsTheOptionsAndThePassword)
{
    {
        const auto form = OpenWindow();
        EXPECT_FALSE(UseDialog(*form, [&](ConnectionDialog& dialog) {
            Find<QCheckBox>(dialog, "SendRefererCheckBox").click();
            Find<QRadioButton>(dialog, "ProxyUrlRadio").click();
            Find<QLineEdit>(dialog, "ProxyUrlEdit")
                .setText(QString::fromStdString(ProxyUrlAsTyped()));
            Find<QDoubleSpinBox>(dialog, "WaitSecondsSpin").setValue(5);
            PressOk(dialog);
        }));
        // Shows that there is something to forget; without it, the empty store found later would
        // prove nothing.
        EXPECT_EQ(secrets->Stored, std::string(Password));
        // Set beforehand, because the reset asks for confirmation while the action is being
        // triggered.
        dialogs.Answer = QMessageBox::Yes;
        form->Ui().ResettoDefaults1->trigger();
    }
    // Checked after the window has closed, so the file must neither survive the reset nor be
    // written again by the closing window.
    EXPECT_FALSE(std::filesystem::exists(places.SettingsFile()));
    EXPECT_EQ(secrets->Stored, std::nullopt);
    const auto form = OpenWindow();
    EXPECT_EQ(ShownOptions(*form), ConnectionOptions{});
    form->FlushSettings();
    // The new window may write settings of its own, so the file is searched for these options
    // instead of being expected to be missing. The search for "Proxy" finds "ProxyUrl" as well.
    for (const char* key : {"SendReferer", "Proxy", "WaitSeconds"})
        EXPECT_EQ(StoredSettings().find(key), std::string::npos) << key;
}

} // namespace
} // namespace zelmora
