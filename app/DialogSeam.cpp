/*
 * Puts Qt's dialogs and the ways out of the program behind virtual methods. Each dialog lives on
 * the stack and runs modally through exec(), so the caller waits for the answer and the dialog is
 * gone when the method returns. Cancelling gives an empty value rather than an error, which
 * callers have to test for.
 */
#include "DialogSeam.h"

#include "FileNameFilters.h"
#include "FilesBeingWritten.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>

#include <cstdlib>
#include <unistd.h>

namespace zelmora {

void DialogSeam::ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                             const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QMessageBox::StandardButton DialogSeam::CustomMessageDialog(QWidget* parent, const QString& message,
                                                            QMessageBox::Icon icon,
                                                            QMessageBox::StandardButtons buttons,
                                                            const QString& caption,
                                                            const QStringList& buttonCaptions)
{
    QMessageBox box(icon, caption, message, buttons, parent);
    const QList<QAbstractButton*> onDialog = box.buttons();
    // Stops at the shorter of the two lists: extra captions are ignored, and buttons without a
    // caption keep their standard text.
    for (int i = 0; i < onDialog.size() && i < buttonCaptions.size(); ++i)
        onDialog[i]->setText(buttonCaptions[i]);
    box.exec();
    // Renaming changes only the text. A Yes button captioned "Overwrite" is still reported as
    // QMessageBox::Yes, so callers compare with the standard buttons and never with captions.
    return box.standardButton(box.clickedButton());
}

SaveFileChoice DialogSeam::SaveFileName(QWidget* parent, const QString& lastFile,
                                        const QString& nameFilters)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilters);
    if (!lastFile.isEmpty()) {
        dialog.selectFile(lastFile);
        // The filter of the last file's ending comes up again.
        if (const QString filter = FilterOfName(lastFile, nameFilters); !filter.isEmpty())
            dialog.selectNameFilter(filter);
    }
    // The list is tested as well because constFirst() below must not be called on an empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

QString DialogSeam::PickFolder(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent, QStringLiteral("Select folder:"), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogSeam::PickFile(QWidget* parent, const QString& caption, const QString& startFile,
                             const QString& nameFilters)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilters);
    if (!startFile.isEmpty())
        dialog.selectFile(startFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogSeam::AskPassword(QWidget* parent, const QString& caption,
                                               const QString& text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(text);
    dialog.setTextEchoMode(QLineEdit::Password);
    // Cancel has to stay distinct from an empty password: OK on an empty box gives an empty
    // string, not nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void DialogSeam::OpenWithDesktop(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void DialogSeam::StartProgramAgain()
{
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void DialogSeam::QuitApplication()
{
    // Only asks the event loop to end; control comes back here first, so the caller's remaining
    // code still runs.
    QCoreApplication::quit();
}

// _exit() runs no destructors and no atexit handlers, so whatever must happen before the end has
// to be done here explicitly, ahead of that call.
void DialogSeam::EndProcess()
{
    // Nothing is saved on the way out: the window has flushed its settings. A picture the job
    // was writing would stay behind cut off under an image's name.
    RemoveFilesBeingWritten();
    ::_exit(EXIT_SUCCESS);
}

} // namespace zelmora
