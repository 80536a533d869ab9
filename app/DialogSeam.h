// Every message box, file dialog and hand-over to the desktop goes through here, so window tests
// can answer them without a person in front of the screen.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

namespace zelmora {

struct SaveFileChoice
{
    QString Path;
    QString NameFilter;
};

class DialogSeam
{
public:
    virtual ~DialogSeam() = default;

    virtual void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                             const QString& text);

    // The platform's standard message dialog with the given buttons, captioned and with the
    // buttons renamed in their order on the dialog; gives the pressed button.
    virtual QMessageBox::StandardButton CustomMessageDialog(QWidget* parent, const QString& message,
                                                            QMessageBox::Icon icon,
                                                            QMessageBox::StandardButtons buttons,
                                                            const QString& caption,
                                                            const QStringList& buttonCaptions);

    // The file chosen in a save dialog offering the name filters (";;" between them), starting
    // with lastFile, and the filter chosen with it; an empty path on Cancel.
    virtual SaveFileChoice SaveFileName(QWidget* parent, const QString& lastFile,
                                        const QString& nameFilters);

    // An existing folder picked in a dialog titled "Select folder:"; "" on Cancel.
    virtual QString PickFolder(QWidget* parent, const QString& startFolder);

    // An existing file picked in an open dialog with the caption and name filters (";;" between
    // them), starting at startFile; "" on Cancel.
    virtual QString PickFile(QWidget* parent, const QString& caption, const QString& startFile,
                             const QString& nameFilters);

    // A password typed into a box that does not show it; none on Cancel.
    virtual std::optional<QString> AskPassword(QWidget* parent, const QString& caption,
                                               const QString& text);

    // Hands a URL or a local folder to the desktop; failures are ignored.
    virtual void OpenWithDesktop(const QUrl& url);

    // Starts the program's own executable again, detached and without arguments.
    virtual void StartProgramAgain();

    // Leaves the application's event loop, so the window and what it owns are torn down in order
    // and the desktop takes over what the program put on the clipboard.
    virtual void QuitApplication();

    // Ends the process at once: a worker waiting on the window must not keep it alive.
    [[noreturn]] virtual void EndProcess();
};

} // namespace zelmora
