// The "UPDATE AVAILABLE" window: expands in the top-right corner of the screen, offers the
// download page and goes away by itself after a countdown. Created once per run; closing only
// hides it.
#pragma once

#include "MakerSite.h"

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace zelmora {

inline constexpr int NewVerClientWidth = 320;
inline constexpr int NewVerClientHeight = 68;
inline constexpr int NewVerMargin = 5;
inline constexpr int NewVerAnimationMs = 100;
inline constexpr int NewVerCloseTicks = 11;

struct NewVerSettings
{
    QString ProductName; // "Zelmora"
    QString LatestVersion;
    QString DownloadUrl;
    // The maker's home page is opened when DownloadUrl is no web address.
    std::string MakerHost = std::string(MakerWebHost);
    // Gets the keyboard focus back once the window is shown; may be null.
    QWidget* MainWindow = nullptr;
    // The application's icon when null.
    QIcon Icon;
};

// Everything that leaves the window; tests replace these. Empty members fall back to the
// desktop's browser and the mouse cursor.
struct NewVerHooks
{
    std::function<void(const QUrl& url)> OpenUrl;
    std::function<QPoint()> CursorPos;
};

struct TNewVerUi
{
    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Panel3 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* TimerStart = nullptr;
    QTimer* TimerClose = nullptr;
    QTimer* TimerLink = nullptr;
};

// The page the link opens: DownloadUrl when it is an http or https address, else the maker's
// home page over plain HTTP.
QUrl NewVerLinkTarget(const QString& downloadUrl, const std::string& makerHost);

class TNewVer : public QWidget
{
public:
    explicit TNewVer(NewVerSettings settings, NewVerHooks hooks = {}, QWidget* parent = nullptr);

    const TNewVerUi& Ui() const noexcept { return m_ui; }
    // Ticks left before the window closes by itself.
    int Countdown() const noexcept { return m_countdown; }
    // Shown by TimerStart and not closed since.
    bool Shown() const noexcept { return m_shown; }
    bool Dragging() const noexcept { return m_dragging; }

    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void Label2Click();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildUi();
    void PlaceTopRight();
    void Animate(const QRect& from, const QRect& to);

    NewVerSettings m_settings;
    NewVerHooks m_hooks;
    TNewVerUi m_ui;
    QPropertyAnimation* m_animation = nullptr;
    int m_countdown = NewVerCloseTicks;
    bool m_shown = false;
    bool m_dragging = false;
    int m_dx = 0;
    int m_dy = 0;
};

} // namespace zelmora
