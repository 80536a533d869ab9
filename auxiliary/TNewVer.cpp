/*
 * Runs a small frameless notification through one cycle: appear, wait, shrink, hide. The
 * constructor builds the widgets, places the window and starts three timers, and the rest happens
 * from the event loop. TimerStart fires once and grows the window from its centre, TimerLink keeps
 * the link's colour in step with the cursor, and TimerClose counts down and then shrinks it. Link
 * clicks and dragging arrive through one event filter on the child widgets. The link, the button
 * and the countdown all end in close(), whose handler stops the timers and the animation.
 */
#include "TNewVer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zelmora {
namespace {

// Sized in pixels, not points, so the text does not grow with the font DPI inside a window of
// fixed size.
QFont TahomaFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    return font;
}

QFrame* PlainPanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

// A collapsed window keeps one pixel: some platforms refuse an empty window.
QRect CentrePoint(const QRect& rect)
{
    // A 320 by 68 window at (1595, 5) collapses to the single pixel at (1754, 38), as center()
    // rounds the halves down.
    return QRect(rect.center(), QSize(1, 1));
}

} // namespace

// Just the prefix is compared, ignoring case. An empty string, a bare host name or another scheme
// such as file: is therefore not handed to the desktop but replaced by the home page.
QUrl NewVerLinkTarget(const QString& downloadUrl, const std::string& makerHost)
{
    if (downloadUrl.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        downloadUrl.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return QUrl(downloadUrl);
    return QUrl(QStringLiteral("http://") + QString::fromStdString(makerHost));
}

TNewVer::TNewVer(NewVerSettings settings, NewVerHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_settings(std::move(settings)), m_hooks(std::move(hooks))
{
    // Both hooks are filled here so later calls need no test; calling an empty std::function would
    // throw.
    if (!m_hooks.OpenUrl)
        m_hooks.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_hooks.CursorPos)
        m_hooks.CursorPos = [] { return QCursor::pos(); };
    setObjectName(QStringLiteral("NewVer"));
    // The main window keeps the keyboard; a notification must not take it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The order matters: the timer handlers use the labels built here, and TimerStartTimer takes
    // the position set by PlaceTopRight as the window's final place.
    BuildUi();
    PlaceTopRight();

    // Animating the geometry property changes position and size together, so the window can grow
    // and shrink around its centre.
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(NewVerAnimationMs);

    // The short interval defers the first show until the event loop runs, after the constructor
    // has returned.
    m_ui.TimerStart = new QTimer(this);
    m_ui.TimerStart->setInterval(1);
    connect(m_ui.TimerStart, &QTimer::timeout, this, [this] { TimerStartTimer(); });
    m_ui.TimerClose = new QTimer(this);
    m_ui.TimerClose->setInterval(1000);
    connect(m_ui.TimerClose, &QTimer::timeout, this, [this] { TimerCloseTimer(); });
    m_ui.TimerLink = new QTimer(this);
    m_ui.TimerLink->setInterval(100);
    connect(m_ui.TimerLink, &QTimer::timeout, this, [this] { TimerLinkTimer(); });
    m_ui.TimerStart->start();
    m_ui.TimerClose->start();
    m_ui.TimerLink->start();
}

void TNewVer::BuildUi()
{
    resize(NewVerClientWidth, NewVerClientHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_ui.Panel1 = new QFrame(this);
    m_ui.Panel1->setObjectName(QStringLiteral("Panel1"));
    m_ui.Panel1->setFrameShape(QFrame::Panel);
    m_ui.Panel1->setFrameShadow(QFrame::Raised);
    outer->addWidget(m_ui.Panel1);
    auto* row = new QHBoxLayout(m_ui.Panel1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    m_ui.Image1 = new QLabel(m_ui.Panel1);
    m_ui.Image1->setObjectName(QStringLiteral("Image1"));
    m_ui.Image1->setFixedSize(60, 60);
    m_ui.Image1->setAlignment(Qt::AlignCenter);
    // When the application has no icon either, the label stays empty but keeps its 60 by 60 space.
    const QIcon icon = m_settings.Icon.isNull() ? QApplication::windowIcon() : m_settings.Icon;
    if (!icon.isNull())
        m_ui.Image1->setPixmap(icon.pixmap(48, 48));
    row->addWidget(m_ui.Image1);

    m_ui.Panel2 = PlainPanel(m_ui.Panel1, "Panel2");
    auto* middle = new QVBoxLayout(m_ui.Panel2);
    middle->setContentsMargins(0, 2, 0, 2);
    middle->setSpacing(0);
    m_ui.Label1 = new QLabel(QStringLiteral("UPDATE AVAILABLE"), m_ui.Panel2);
    m_ui.Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = TahomaFont();
    bold.setBold(true);
    m_ui.Label1->setFont(bold);
    m_ui.Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    middle->addWidget(m_ui.Label1);
    m_ui.Label2 = new QLabel(QStringLiteral("Click to download ") + m_settings.ProductName +
                                 QStringLiteral(" ") + m_settings.LatestVersion,
                             m_ui.Panel2);
    m_ui.Label2->setObjectName(QStringLiteral("Label2"));
    QFont underlined = TahomaFont();
    underlined.setUnderline(true);
    m_ui.Label2->setFont(underlined);
    m_ui.Label2->setAlignment(Qt::AlignCenter);
    m_ui.Label2->setWordWrap(true);
    m_ui.Label2->setCursor(Qt::PointingHandCursor);
    middle->addWidget(m_ui.Label2, 1);
    row->addWidget(m_ui.Panel2, 1);

    m_ui.Panel3 = PlainPanel(m_ui.Panel1, "Panel3");
    m_ui.Panel3->setFixedWidth(22);
    auto* right = new QVBoxLayout(m_ui.Panel3);
    right->setContentsMargins(0, 0, 0, 0);
    m_ui.Button1 = new QPushButton(m_ui.Panel3);
    m_ui.Button1->setObjectName(QStringLiteral("Button1"));
    m_ui.Button1->setFixedSize(22, 22);
    m_ui.Button1->setFlat(true);
    m_ui.Button1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_ui.Button1->setCursor(Qt::PointingHandCursor);
    m_ui.Button1->setFocusPolicy(Qt::NoFocus);
    connect(m_ui.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    right->addWidget(m_ui.Button1);
    right->addStretch(1);
    row->addWidget(m_ui.Panel3);

    // Labels and plain frames ignore mouse events, so one event can climb to a parent and meet
    // this filter again. That does no harm to a drag: the first pass has already stored the
    // position, so the second moves the window by zero.
    for (QWidget* grip : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_ui.Panel1),
                          static_cast<QWidget*>(m_ui.Image1), static_cast<QWidget*>(m_ui.Label1),
                          static_cast<QWidget*>(m_ui.Panel3)})
        grip->installEventFilter(this);
    m_ui.Label2->installEventFilter(this);
}

// Uses the whole screen, including any area under desktop panels. On a screen 1920 wide starting
// at 0, x is 1920 - 320 - 5 = 1595 and y is 5. Without a screen the window keeps its default
// position.
void TNewVer::PlaceTopRight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.left() + area.width() - NewVerClientWidth - NewVerMargin, area.top() + NewVerMargin);
}

void TNewVer::Animate(const QRect& from, const QRect& to)
{
    // Stopped first so a new run starts from its own first value, even if the expansion is still
    // going. Stopping midway does not emit finished().
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void TNewVer::TimerStartTimer()
{
    // The timer repeats by nature; stopping it here makes it fire once.
    m_ui.TimerStart->stop();
    const QRect full(pos(), QSize(NewVerClientWidth, NewVerClientHeight));
    // The collapsed rectangle is set before show(), or the full window could appear for a moment
    // before it starts to grow.
    setGeometry(CentrePoint(full));
    show();
    Animate(CentrePoint(full), full);
    m_shown = true;
    if (m_settings.MainWindow)
        m_settings.MainWindow->activateWindow();
}

// Ticks once a second from construction. The count starts at 11, so ten ticks merely lower it and
// the eleventh brings it to 0 and starts the shrinking.
void TNewVer::TimerCloseTimer()
{
    if (--m_countdown > 0)
        return;
    m_ui.TimerClose->stop();
    if (!isVisible()) {
        close();
        return;
    }
    // While an animation runs, geometry() is some size in between, so its end value is taken as
    // the full rectangle. The handler below keeps its own copy, because by then the window has
    // collapsed.
    const QRect full = m_animation->state() == QAbstractAnimation::Running
                           ? m_animation->endValue().toRect()
                           : geometry();
    disconnect(m_animation, &QPropertyAnimation::finished, this, nullptr);
    connect(m_animation, &QPropertyAnimation::finished, this, [this, full] {
        close();
        // Back to full size while hidden, so the window is whole if it is ever shown again.
        setGeometry(full);
    });
    Animate(full, CentrePoint(full));
}

// Polls the cursor position instead of relying on enter and leave events. The colours are read
// from the application palette on each tick, so a changed theme is picked up too.
void TNewVer::TimerLinkTimer()
{
    const bool inside =
        m_ui.Label2->rect().contains(m_ui.Label2->mapFromGlobal(m_hooks.CursorPos()));
    QPalette palette = m_ui.Label2->palette();
    palette.setColor(
        QPalette::WindowText,
        QApplication::palette().color(inside ? QPalette::Highlight : QPalette::WindowText));
    m_ui.Label2->setPalette(palette);
}

void TNewVer::Label2Click()
{
    // This runs inside an event filter, and Qt does not support exceptions passing through its
    // event delivery.
    try {
        m_hooks.OpenUrl(NewVerLinkTarget(m_settings.DownloadUrl, m_settings.MakerHost));
    } catch (...) {
        // A browser that cannot be started is no reason to keep the window.
    }
    close();
}

void TNewVer::Button1Click()
{
    close();
}

void TNewVer::closeEvent(QCloseEvent* event)
{
    // Only hidden: the window lives until the program ends.
    m_shown = false;
    // A link click consumes the mouse release before the panels see it, so a drag begun by the
    // same press has to be ended here.
    m_dragging = false;
    // The timers are started in the constructor and nowhere else, so a closed window neither
    // counts down nor recolours its link again.
    m_ui.TimerStart->stop();
    m_ui.TimerClose->stop();
    m_ui.TimerLink->stop();
    // Cutting a run short emits no finished(), so closing by hand during the shrinking does not
    // trigger a second close().
    m_animation->stop();
    // Whole again while hidden, however far an animation had got.
    resize(NewVerClientWidth, NewVerClientHeight);
    event->accept();
}

bool TNewVer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui.Label2) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The pressed widget also receives the release when the cursor has left it, so sliding
            // off the link before letting go cancels the click.
            if (mouse->button() == Qt::LeftButton &&
                m_ui.Label2->rect().contains(mouse->position().toPoint())) {
                Label2Click();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) {
            m_dragging = true;
            // Global coordinates are needed because local ones shift as the window itself moves.
            // With the window at (1595, 5), a press at (1700, 30) and a move to (1690, 45) put it
            // at (1585, 20); the new point then becomes the base for the next move.
            const QPoint at = mouse->globalPosition().toPoint();
            m_dx = at.x();
            m_dy = at.y();
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            move(x() + at.x() - m_dx, y() + at.y() - m_dy);
            m_dx = at.x();
            m_dy = at.y();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmora
