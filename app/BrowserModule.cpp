/*
 * Loads a shared library on first use and reaches the browser through two functions resolved from
 * it by name. Both public methods go through Load() first, so neither pointer is called while
 * null.
 */
#include "BrowserModule.h"

namespace zelmora {

bool BrowserModule::Load()
{
    if (!m_tried) {
        // Set before the attempt, so a failed load is not repeated by later calls.
        m_tried = true;
        if (m_library.load()) {
            m_version = reinterpret_cast<ZelmoraBrowserVersionFunction>(
                m_library.resolve("ZelmoraBrowserVersion"));
            m_create = reinterpret_cast<ZelmoraCreateBrowserFunction>(
                m_library.resolve("ZelmoraCreateBrowser"));
        }
    }
    return m_version != nullptr && m_create != nullptr;
}

QString BrowserModule::Version()
{
    if (!Load())
        return {};
    const char* version = m_version();
    return version == nullptr ? QString() : QString::fromUtf8(version);
}

std::unique_ptr<EmbeddedBrowser>
BrowserModule::CreateBrowser(QWidget* parent, const QString& dataFolder,
                             const std::optional<ProxyAddress>& proxy)
{
    if (!Load())
        return nullptr;
    return std::unique_ptr<EmbeddedBrowser>(m_create(parent, dataFolder, proxy));
}

} // namespace zelmora
