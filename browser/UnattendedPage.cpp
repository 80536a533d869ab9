#include "UnattendedPage.h"

#include <QCoreApplication>
#include <QWebEngineFullScreenRequest>

#include <cstdio>

namespace zelmora {
namespace {

// The question the engine asks through a confirm when a page wants to keep its visitor.
QString LeavePageQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

} // namespace

UnattendedPage::UnattendedPage(QWebEngineProfile* profile, QObject* parent,
                               bool consoleToStandardError)
    : QWebEnginePage(profile, parent), m_consoleToStandardError(consoleToStandardError)
{
    // The crawl goes on: a full-screen request is refused rather than left waiting.
    connect(this, &QWebEnginePage::fullScreenRequested,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void UnattendedPage::javaScriptAlert(const QUrl&, const QString&) {}

bool UnattendedPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // A page that holds on to its visitor would hold the crawl.
    return message == LeavePageQuestion();
}

bool UnattendedPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

void UnattendedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                              int lineNumber, const QString& sourceId)
{
    if (m_consoleToStandardError)
        std::fprintf(stderr, "js: %s (%s:%d)\n", qPrintable(message), qPrintable(sourceId),
                     lineNumber);
}

QWebEnginePage* UnattendedPage::createWindow(WebWindowType)
{
    return nullptr;
}

QStringList UnattendedPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

} // namespace zelmora
