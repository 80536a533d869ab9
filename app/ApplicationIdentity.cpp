#include "ApplicationIdentity.h"

#include "InstalledPaths.h"

#include <QApplication>
#include <QDirIterator>

namespace zelmora {

namespace {

QString ApplicationIdText()
{
    return QString::fromUtf8(ApplicationId.data(), static_cast<qsizetype>(ApplicationId.size()));
}

// The rendered sizes built in as resources, one file per size.
QIcon BuiltInIcon()
{
    QIcon icon;
    QDirIterator files(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        icon.addFile(files.next());
    return icon;
}

} // namespace

QIcon ApplicationIcon()
{
    return QIcon::fromTheme(ApplicationIdText(), BuiltInIcon());
}

void SetApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Zelmora"));
    QApplication::setOrganizationName(QStringLiteral("Kestrum"));
    QGuiApplication::setDesktopFileName(ApplicationIdText());
    QApplication::setWindowIcon(ApplicationIcon());
}

} // namespace zelmora
