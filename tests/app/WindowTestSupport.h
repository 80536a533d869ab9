// What the window tests share: a dialog seam that answers instead of a person, the folders a
// window is given, and waiting for the window with its events served.
#pragma once

#include "DialogSeam.h"
#include "LocalHttpServer.h"
#include "ProxyPasswordStore.h"
#include "QtTestSupport.h"
#include "TAppForm.h"
#include "TemporaryFolder.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelmora {

// Options in a failed check, readably.
inline void PrintTo(const ConnectionOptions& options, std::ostream* out)
{
    *out << "{SendReferer " << options.SendReferer << ", CookiesFile \"" << options.CookiesFile
         << "\", Proxy " << static_cast<int>(options.Proxy) << ", ProxyUrl \"" << options.ProxyUrl
         << "\", WaitSeconds " << options.WaitSeconds << ", RandomWait " << options.RandomWait
         << ", ObeyRobots " << options.ObeyRobots << "}";
}

} // namespace zelmora

namespace zelmora::testing {

// A small site: a start page linking to a second page, three images in all; the second page is
// held while holdSecondPage is set, until the server lets it go.
inline void ServeSmallSite(LocalHttpServer& server, const std::atomic<bool>& holdSecondPage)
{
    const std::string image(2048, 'x');
    server.Routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"(<a href="/second.html">next</a><img src="/a.png"><img src="/b.png">)", "text/html");
    });
    server.Routes().Get("/second.html", [&server, &holdSecondPage](const httplib::Request&,
                                                                   httplib::Response& response) {
        if (holdSecondPage)
            server.HoldUntilReleased(std::chrono::seconds(20));
        response.set_content(R"(<img src="/c.png">)", "text/html");
    });
    for (const char* path : {"/a.png", "/b.png", "/c.png"}) {
        server.Routes().Get(path, [image](const httplib::Request&, httplib::Response& response) {
            response.set_content(image, "image/png");
        });
    }
    server.Start();
}

struct ShownMessage
{
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

// Thrown where the program would end its process.
struct ProcessEnded
{
};

class FakeDialogs : public DialogSeam
{
public:
    void ShowMessage(QWidget*, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) override
    {
        Messages.push_back({icon, caption, text});
    }

    QMessageBox::StandardButton CustomMessageDialog(QWidget*, const QString& message,
                                                    QMessageBox::Icon icon,
                                                    QMessageBox::StandardButtons,
                                                    const QString& caption,
                                                    const QStringList&) override
    {
        Messages.push_back({icon, caption, message});
        return Answer;
    }

    SaveFileChoice SaveFileName(QWidget*, const QString& lastFile,
                                const QString& nameFilters) override
    {
        OfferedFiles.push_back(lastFile);
        OfferedFilters.push_back(nameFilters);
        QString path = SaveAs;
        if (!SaveAsFirst.empty()) {
            path = SaveAsFirst.front();
            SaveAsFirst.erase(SaveAsFirst.begin());
        }
        // The dialog's first filter unless told otherwise.
        const QString filter =
            SaveFilter.isEmpty() ? nameFilters.section(QStringLiteral(";;"), 0, 0) : SaveFilter;
        return {path, filter};
    }

    QString PickFolder(QWidget*, const QString& startFolder) override
    {
        PickStartedAt.push_back(startFolder);
        return Picked;
    }

    QString PickFile(QWidget*, const QString&, const QString& startFile, const QString&) override
    {
        FileStartedAt.push_back(startFile);
        return PickedFile;
    }

    std::optional<QString> AskPassword(QWidget*, const QString& caption,
                                       const QString& text) override
    {
        PasswordQuestions.push_back({QMessageBox::Question, caption, text});
        return PasswordAnswer;
    }

    void OpenWithDesktop(const QUrl& url) override { Opened.push_back(url); }
    void StartProgramAgain() override { ++Restarts; }
    void QuitApplication() override { ++Quits; }
    [[noreturn]] void EndProcess() override
    {
        if (BeforeEnd)
            BeforeEnd();
        throw ProcessEnded{};
    }

    std::vector<ShownMessage> Messages;
    QMessageBox::StandardButton Answer = QMessageBox::No;
    QString SaveAs;
    // Answers given before SaveAs, in order.
    std::vector<QString> SaveAsFirst;
    // The filter chosen with the file; the first one offered when empty.
    QString SaveFilter;
    std::vector<QString> OfferedFiles;
    std::vector<QString> OfferedFilters;
    QString Picked;
    std::vector<QString> PickStartedAt;
    QString PickedFile;
    std::vector<QString> FileStartedAt;
    // None answers Cancel.
    std::optional<QString> PasswordAnswer;
    std::vector<ShownMessage> PasswordQuestions;
    std::vector<QUrl> Opened;
    int Restarts = 0;
    int Quits = 0;
    // Looks at the world as the process would leave it.
    std::function<void()> BeforeEnd;
};

// The desktop's secret store as a test sets it up: one that keeps what it is given, or one that
// cannot be reached (no secret service running).
class MemoryPasswordStore : public ProxyPasswordStore
{
public:
    explicit MemoryPasswordStore(bool reachable) : Reachable(reachable) {}

    std::optional<std::string> Read() override { return Reachable ? Stored : std::nullopt; }
    bool Write(const std::string& password) override
    {
        if (Reachable)
            Stored = password;
        return Reachable;
    }
    void Remove() override { Stored.reset(); }

    bool Reachable;
    std::optional<std::string> Stored;
};

// A program folder, a configuration folder and a desktop of its own for each window.
class WindowPlaces
{
public:
    WindowPlaces()
    {
        std::filesystem::create_directories(ProgramFolder());
        std::filesystem::create_directories(ConfigFolder());
        std::filesystem::create_directories(DesktopFolder());
        WriteFileBytes(ProgramFolder() / "zelmora", "program");
    }

    std::filesystem::path ProgramFolder() const { return m_root.Path() / "program"; }
    std::filesystem::path ConfigFolder() const { return m_root.Path() / "config"; }
    std::filesystem::path DesktopFolder() const { return m_root.Path() / "desktop"; }
    std::filesystem::path SettingsFile() const { return ProgramFolder() / "settings.ini"; }
    std::filesystem::path Root() const { return m_root.Path(); }

    TAppFormPlaces Places() const
    {
        return {QString::fromStdString((ProgramFolder() / "zelmora").string()),
                QString::fromStdString(ProgramFolder().string()),
                QString::fromStdString(ProgramFolder().string()),
                QString::fromStdString(ConfigFolder().string()),
                QString::fromStdString(DesktopFolder().string()),
                // No browser module: the window must get by without one.
                QString::fromStdString((Root() / "no-browser-module.so").string()),
                QString::fromStdString((Root() / "browser").string()),
                {},
                // No update check: tests never ask the maker's site.
                {},
                (ConfigFolder() / "Kestrum" / "Zelmora").string(),
                // The real disk.
                {},
                // No secret store: tests never touch the desktop's.
                {}};
    }

private:
    TemporaryFolder m_root;
};

// A window in places of its own, with dialogs that answer for a person.
class WindowTest : public ::testing::Test
{
protected:
    std::unique_ptr<TAppForm> OpenWindow()
    {
        auto form = std::make_unique<TAppForm>(places.Places(), dialogs);
        form->show();
        return form;
    }

    WindowPlaces places;
    FakeDialogs dialogs;
};

// The same with the small site served: a start page linking to a second page, three images.
class SmallSiteWindowTest : public WindowTest
{
protected:
    void SetUp() override { ServeSmallSite(server, holdSecondPage); }

    std::filesystem::path Folder(const std::string& name = "images") const
    {
        return places.Root() / name;
    }

    // A URL job from the site's start page into Folder(folder), started as a click does.
    void StartUrlJob(const TAppForm& form, const std::string& folder = "images") const
    {
        const TAppFormUi& ui = form.Ui();
        ui.Edit1->setPlainText(QString::fromStdString(server.Url("/")));
        ui.Edit5->setText(QString::fromStdString(Folder(folder).string()));
        ui.BitBtn1->click();
    }

    LocalHttpServer server;
    std::atomic<bool> holdSecondPage{false};
};

} // namespace zelmora::testing
