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

// The rendered sizes built in as resources, one "NxN" folder per size.
QIcon BuiltInIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        const QString folder = sizes.next();
        const int side = sizes.fileName().section(QLatin1Char('x'), 0, 0).toInt();
        icon.addFile(folder + QStringLiteral("/apps/") + ApplicationIdText() +
                         QStringLiteral(".png"),
                     QSize(side, side));
    }
    return icon;
}

} // namespace

QIcon ApplicationIcon()
{
    // The built-in pictures are the installed ones; asking the icon theme first would cost
    // several milliseconds of every start for the same pixels.
    return BuiltInIcon();
}

void SetApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Zelmora"));
    QApplication::setOrganizationName(QStringLiteral("Kestrum"));
    QGuiApplication::setDesktopFileName(ApplicationIdText());
    QApplication::setWindowIcon(ApplicationIcon());
}

} // namespace zelmora
