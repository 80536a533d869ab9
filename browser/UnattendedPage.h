#pragma once

#include <QWebEnginePage>

namespace zelmora {

// A page nobody watches: it shows no dialog and opens no window. An alert is dismissed, a confirm
// or prompt cancelled, and a "leave this page?" question answered with leave, all at once; a new
// window gets nothing. The page's console messages reach standard error only when asked for.
class UnattendedPage final : public QWebEnginePage
{
public:
    UnattendedPage(QWebEngineProfile* profile, QObject* parent, bool consoleToStandardError);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    bool m_consoleToStandardError;
};

} // namespace zelmora
