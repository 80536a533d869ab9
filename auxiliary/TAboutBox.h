// The About window: product name and version over a rain of falling letters, links to the maker's
// pages, the licence text and a picture hidden behind the information panel.
#pragma once

#include "LetterRain.h"

#include <QChar>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTimer;

namespace zelmora {

// The slide timer's interval in milliseconds: 5 at the system DPI, scaled, at least 1.
int EggSlideInterval(double systemDpi, double windowDpi);

struct AboutBoxSettings
{
    QString ProductName;   // "Zelmora"
    QString AppVersion;    // "major.minor"
    QString LicenseFolder; // where license.txt lies
    QString MakerWebHost;  // host name only, e.g. "www.kestrum.com"
};

// Everything that leaves the window; tests replace these. Empty members fall back to the
// desktop's handlers, a system-seeded random source and a monotonic clock.
struct AboutBoxHooks
{
    std::function<void(const QUrl& url)> OpenUrl;
    // Opens a local file with the desktop's default handler.
    std::function<void(const QString& path)> OpenFile;
    std::function<void(QWidget* parent, const QString& caption, const QString& text)> ShowError;
    // Milliseconds from any fixed point; only differences count.
    std::function<std::int64_t()> Clock;
    RandomSource Random;
};

struct TAboutBoxUi
{
    QFrame* Panel1 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* VirtualImage1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label5 = nullptr;
    QFrame* PanelEgg = nullptr;
    QLabel* ImageEgg = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Credits1 = nullptr;
    QAction* Howtouninstall1 = nullptr;
    QAction* LicensePrivacyPolicy1 = nullptr;
    QTimer* tmTimer = nullptr;
    QTimer* TimerEgg = nullptr;
};

// Open it modally and let it go out of scope when exec() returns:
//   TAboutBox box(settings, hooks, parent); box.exec();
class TAboutBox : public QDialog
{
public:
    explicit TAboutBox(AboutBoxSettings settings, AboutBoxHooks hooks = {},
                       QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Renders the logo and the hidden picture again for the window's current pixel ratio.
    void HighDPIImageYukle();

    const TAboutBoxUi& Ui() const { return m_ui; }
    const LetterRain& Rain() const { return m_rain; }
    // What the rain has drawn so far: the window's surface under the child panels.
    const QImage& Canvas() const { return m_canvas; }
    bool Dragging() const { return m_dragging; }

    // The three links and the licence, as the menu and the site label trigger them.
    QUrl HomePageUrl() const;
    QUrl CreditsUrl() const;
    QUrl UninstallUrl() const;
    void BitBtn2Click();
    void Label5Click();
    void Credits1Click();
    void Howtouninstall1Click();
    void LicensePrivacyPolicy1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildControls();
    void StartRain();
    void ResetRain();
    void ClearCanvas();
    void TmTimerTimer();
    void TimerEggTimer();
    void VirtualImage1DblClick();
    void ImageEggDblClick();
    void PopupMenu1Closed();
    bool DragPress(QMouseEvent* event);
    bool DragMove(QMouseEvent* event);
    bool DragRelease(QMouseEvent* event);

    AboutBoxSettings m_settings;
    AboutBoxHooks m_hooks;
    TAboutBoxUi m_ui;
    LetterRain m_rain;
    QImage m_canvas;
    bool m_dragging = false;
    int m_dx = 0;
    int m_dy = 0;
    // When the Info menu last closed, until the next click on "Info" uses or forgets it.
    std::optional<std::int64_t> m_menuClosedAt;
    bool m_screenWatched = false;
};

} // namespace zelmora
