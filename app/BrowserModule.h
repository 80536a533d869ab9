#pragma once

#include "EmbeddedBrowser.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace zelmora {

// The embedded browser's module, loaded the first time anything asks for it.
class BrowserModule
{
public:
    explicit BrowserModule(QString path) : m_library(path) {}

    // The engine's version; "" when the module or its engine cannot be loaded.
    QString Version();
    // A new hidden browser, or null when the module cannot be loaded. The first browser of the
    // process starts the engine through proxy (none for the engine's own choice).
    std::unique_ptr<EmbeddedBrowser> CreateBrowser(QWidget* parent, const QString& dataFolder,
                                                   const std::optional<ProxyAddress>& proxy = {});

private:
    bool Load();

    QLibrary m_library;
    bool m_tried = false;
    ZelmoraBrowserVersionFunction m_version = nullptr;
    ZelmoraCreateBrowserFunction m_create = nullptr;
};

} // namespace zelmora
