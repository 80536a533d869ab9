#include "EdgeBrowser.h"

#include "EdgePageRenderer.h"
#include "EngineProxy.h"
#include "PageDriver.h"
#include "ProfileConnection.h"
#include "RefererInterceptor.h"
#include "UnattendedPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QQuickWidget>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace zelmora {
namespace {

// The page's viewport: a common desktop screen.
constexpr int PageWidth = 1366;
constexpr int PageHeight = 768;

// Chromium refuses to start as root with its sandbox on; run without it then, so the mode still
// works, and say so once. Must happen before the engine starts.
void AllowRunningAsRoot()
{
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox"))
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --no-sandbox");
    std::fprintf(stderr, "%s: running as root: the browser engine runs without its sandbox\n",
                 program_invocation_short_name);
}

// The page draws through a child that renders to a texture. When such a child first joins a
// window that exists already, the toolkit makes that window anew and maps it, past
// WA_DontShowOnScreen: on X11 an empty window then lies over the desktop and takes its clicks.
// A child of that kind present from the start has the window made for it once, never mapped.
void KeepOffTheScreen(QWidget& window)
{
    auto* const textureChild = new QQuickWidget(&window);
    textureChild->hide();
}

QString JsonText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    // A lone value is no JSON document; an array of one is, so take it out of its brackets.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

EdgeBrowser::EdgeBrowser(QWidget* parent, const QString& dataFolder,
                         const std::optional<ProxyAddress>& proxy, bool verbose)
{
    AllowRunningAsRoot();
    EngineProxy::Start(proxy);
    m_profile = new QWebEngineProfile(QStringLiteral("Zelmora"));
    m_profile->setPersistentStoragePath(dataFolder + QStringLiteral("/Storage"));
    m_profile->setCachePath(dataFolder + QStringLiteral("/Cache"));
    // A page that starts a download gets nothing.
    QObject::connect(m_profile, &QWebEngineProfile::downloadRequested,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    m_view = new QWebEngineView(parent);
    m_page = new UnattendedPage(m_profile, m_view, verbose);
    m_view->setPage(m_page);
    m_referers = std::make_unique<RefererInterceptor>(*m_page);
    m_connection = std::make_unique<ProfileConnection>(*m_profile, *m_page);
    // A window of its own that counts as shown but never reaches the screen: a hidden page has
    // its timers throttled, runs no animation frames or intersection observers and lays out at
    // a few pixels, so it would not render as it does for a person.
    m_view->setWindowFlags(Qt::Window);
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    KeepOffTheScreen(*m_view);
    m_view->resize(PageWidth, PageHeight);
    m_view->show();
    QObject::connect(m_view->page(), &QWebEnginePage::loadStarted, m_view, [this] {
        if (m_navigationStarted)
            m_navigationStarted();
    });
    QObject::connect(m_view->page(), &QWebEnginePage::loadFinished, m_view, [this](bool) {
        if (m_navigationCompleted)
            m_navigationCompleted();
    });
    m_driver = std::make_unique<PageDriver>(*m_page, RenderTiming{});
    m_renderer =
        std::make_unique<EdgePageRenderer>(*m_driver, *m_connection, *m_referers, RenderTiming{});
}

EdgeBrowser::~EdgeBrowser()
{
    m_renderer.reset();
    m_driver.reset();
    m_connection.reset();
    // The page must go before its profile and its interceptor.
    delete m_view;
    m_referers.reset();
    delete m_profile;
}

void EdgeBrowser::Navigate(const QString& url)
{
    // A search page is a start page: it carries no Referer.
    m_referers->Expect({}, {});
    m_view->page()->load(QUrl(url));
}

void EdgeBrowser::Stop()
{
    m_view->page()->triggerAction(QWebEnginePage::Stop);
}

void EdgeBrowser::ExecuteScript(const QString& script,
                                std::function<void(const QString& json)> onResult)
{
    m_view->page()->runJavaScript(script, [onResult = std::move(onResult)](const QVariant& value) {
        onResult(JsonText(value));
    });
}

void EdgeBrowser::SetNavigationCompleted(std::function<void()> handler)
{
    m_navigationCompleted = std::move(handler);
}

void EdgeBrowser::SetNavigationStarted(std::function<void()> handler)
{
    m_navigationStarted = std::move(handler);
}

PageRenderer& EdgeBrowser::Renderer()
{
    return *m_renderer;
}

} // namespace zelmora

extern "C" {

Q_DECL_EXPORT const char* ZelmoraBrowserVersion()
{
    return qWebEngineChromiumVersion();
}

Q_DECL_EXPORT zelmora::EmbeddedBrowser*
ZelmoraCreateBrowser(QWidget* parent, const QString& dataFolder,
                     const std::optional<zelmora::ProxyAddress>& proxy)
{
    return new zelmora::EdgeBrowser(parent, dataFolder, proxy);
}
}
