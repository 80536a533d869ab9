// The window's folders for a benchmark: a temporary folder of its own, no browser module and no
// update check.
#pragma once

#include "TAppForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace zelmora::bench {

inline TAppFormPlaces BenchPlaces(const QString& root)
{
    QDir(root).mkpath(QStringLiteral("program"));
    QDir(root).mkpath(QStringLiteral("desktop"));
    TAppFormPlaces places;
    places.ProgramFile = QCoreApplication::applicationFilePath();
    places.ProgramFolder = root + QStringLiteral("/program");
    places.LicenseFolder = places.ProgramFolder;
    places.UserConfigFolder = root + QStringLiteral("/config");
    places.DesktopFolder = root + QStringLiteral("/desktop");
    return places;
}

} // namespace zelmora::bench
