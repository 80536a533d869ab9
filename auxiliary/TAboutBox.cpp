/*
 * Shows a program information window with letters raining behind its controls and a hidden picture
 * beneath its main panel. One timer draws each step of the rain into an image that paintEvent
 * copies to the window; another slides the panel aside after a double click on the icon. Mouse
 * events of the panel and its labels pass through eventFilter, which turns them into link clicks,
 * double clicks or dragging of the window. Opening pages and files, error boxes, the clock and
 * chance go through hooks, each with a default. StartRain needs the controls built first, since it
 * starts a timer made there.
 */
#include "TAboutBox.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <utility>

namespace zelmora {

// Milliseconds between steps of the slide, shorter on a denser screen: 96 against 96 gives 5, 96
// against 192 gives 2.5 and so 3. It stays at least 1, because a timer with interval 0 fires as
// fast as events allow.
int EggSlideInterval(double systemDpi, double windowDpi)
{
    if (windowDpi <= 0)
        return 5;
    return std::max(1, static_cast<int>(std::lround(systemDpi * 5 / windowDpi)));
}

namespace {

constexpr int ClientWidth = 446;
constexpr int ClientHeight = 374;
constexpr std::int64_t MenuReclickMs = 100;

QFont TahomaFont(int pixels, bool underline = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setUnderline(underline);
    return font;
}

void MakeBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // A child widget does not fill its own background unless told to, and the rain would show
    // through the panel.
    widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Labels take their colour from WindowText and buttons from ButtonText; setting both serves
    // either kind.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// A blank picture of the given logical size at the given pixel ratio.
QPixmap BlankPixmap(QSize size, qreal ratio)
{
    // At ratio 1.5, a size of 32 by 32 gets 48 by 48 real pixels, while painters go on working in
    // the 32 logical ones.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined content until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap DrawLogo(QSize size, qreal ratio)
{
    QPixmap pixmap = BlankPixmap(size, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter works in logical units, so the plain size covers the whole picture at any ratio.
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    // A falcon-like chevron beside the maker's name.
    const qreal h = size.height();
    // All points are shares of the height: at 105 high the wing spans about 26 to 89 across, and
    // the text starts at 105, clear of it.
    QPainterPath wing;
    wing.moveTo(h * 0.25, h * 0.70);
    wing.lineTo(h * 0.55, h * 0.25);
    wing.lineTo(h * 0.85, h * 0.70);
    wing.lineTo(h * 0.55, h * 0.52);
    wing.closeSubpath();
    QLinearGradient green(0, 0, 0, h);
    green.setColorAt(0, QColor(150, 255, 100));
    green.setColorAt(1, QColor(0, 120, 40));
    painter.fillPath(wing, green);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(static_cast<int>(h * 0.42));
    font.setBold(true);
    painter.setFont(font);
    // The gradient runs down the picture's full height, so letters and wing have the same shade at
    // the same level.
    painter.setPen(QPen(QBrush(green), 1));
    painter.drawText(QRectF(h, 0, size.width() - h, h), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("KESTRUM"));
    return pixmap;
}

QPixmap DrawCat(QSize size, qreal ratio)
{
    QPixmap pixmap = BlankPixmap(size, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const QPointF centre(w / 2, h * 0.58);
    // Taken from the shorter side so the head stays round in proportion: 320 by 220 gives a radius
    // of 79.2.
    const qreal r = std::min(w, h) * 0.36;
    const QColor fur(230, 150, 60);
    painter.setPen(QPen(QColor(90, 50, 20), 3));
    painter.setBrush(fur);
    // side mirrors the shape about the centre, -1 for the left and 1 for the right; eyes and
    // whiskers use the same device.
    for (const int side : {-1, 1}) {
        QPolygonF ear;
        ear << QPointF(centre.x() + side * r * 0.25, centre.y() - r * 0.80)
            << QPointF(centre.x() + side * r * 0.95, centre.y() - r * 1.45)
            << QPointF(centre.x() + side * r * 0.90, centre.y() - r * 0.35);
        painter.drawPolygon(ear);
    }
    // Drawn after the ears, so the head covers their inner ends.
    painter.drawEllipse(centre, r * 1.1, r);
    painter.setBrush(QColor(120, 200, 80));
    for (const int side : {-1, 1})
        painter.drawEllipse(QPointF(centre.x() + side * r * 0.42, centre.y() - r * 0.2), r * 0.16,
                            r * 0.2);
    painter.setBrush(QColor(240, 120, 140));
    painter.drawEllipse(QPointF(centre.x(), centre.y() + r * 0.18), r * 0.1, r * 0.07);
    painter.setPen(QPen(Qt::white, 2));
    // The three whiskers of a side leave one point and fan out, ending 0.15, 0.3 and 0.45 of the
    // radius below the centre.
    for (const int side : {-1, 1})
        for (const int k : {-1, 0, 1})
            painter.drawLine(
                QPointF(centre.x() + side * r * 0.3, centre.y() + r * 0.3),
                QPointF(centre.x() + side * r * 1.4, centre.y() + r * (0.3 + k * 0.15)));
    return pixmap;
}

QIcon DrawArrow()
{
    // Fixed at ratio 2, so the icon has 24 by 24 pixels whatever the screen.
    QPixmap pixmap = BlankPixmap(QSize(12, 12), 2);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({QPointF(2, 4), QPointF(10, 4), QPointF(6, 9)}));
    return QIcon(pixmap);
}

QPixmap AppIconPixmap(qreal ratio)
{
    // The application's own icon is preferred; the lettered square below is drawn only when none
    // is set.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(32, 32), ratio);
    QPixmap pixmap = BlankPixmap(QSize(32, 32), ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 150, 60));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    painter.setFont(TahomaFont(22));
    painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("Z"));
    return pixmap;
}

// Fills in only the hooks left empty, so the methods of the box can call each of them without a
// test.
AboutBoxHooks WithDefaults(AboutBoxHooks hooks)
{
    if (!hooks.OpenUrl)
        hooks.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!hooks.OpenFile)
        hooks.OpenFile = [](const QString& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    if (!hooks.ShowError)
        hooks.ShowError = [](QWidget* parent, const QString& caption, const QString& text) {
            QMessageBox::critical(parent, caption, text);
        };
    if (!hooks.Clock)
        hooks.Clock = [] {
            // A steady clock, because only differences are used and a change of the system time
            // must not disturb them.
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!hooks.Random)
        hooks.Random = SystemRandomSource();
    return hooks;
}

} // namespace

TAboutBox::TAboutBox(AboutBoxSettings settings, AboutBoxHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_settings(std::move(settings)), m_hooks(WithDefaults(std::move(hooks))),
      m_rain(QStringLiteral("kestrum"), m_hooks.Random)
{
    setObjectName(QStringLiteral("AboutBox"));
    setFixedSize(ClientWidth, ClientHeight);
    MakeBlack(this);
    BuildControls();
    // After BuildControls, which makes the timer started here.
    StartRain();

    setWindowTitle(QStringLiteral("About %1").arg(m_settings.ProductName));
    m_ui.Label2->setText(m_settings.ProductName + QStringLiteral(" ") + m_settings.AppVersion);
    m_ui.VirtualImage1->setPixmap(AppIconPixmap(devicePixelRatioF()));
    HighDPIImageYukle();
    // Centres the picture at 61, 77, wholly within the area of Panel1, which therefore hides it
    // until it slides away.
    m_ui.PanelEgg->move((width() - m_ui.PanelEgg->width()) / 2,
                        (height() - m_ui.PanelEgg->height()) / 2);
}

TAboutBox::~TAboutBox() = default;

// Positions are plain pixel values without layouts, which suits a window of fixed size. Every
// control gets a parent, directly or through a panel, and is deleted with it.
void TAboutBox::BuildControls()
{
    // The hidden picture lies under the information panel, which slides away to show it.
    m_ui.PanelEgg = new QFrame(this);
    m_ui.PanelEgg->setObjectName(QStringLiteral("PanelEgg"));
    m_ui.PanelEgg->setFrameShape(QFrame::NoFrame);
    m_ui.PanelEgg->setGeometry(0, 0, 324, 220);
    MakeBlack(m_ui.PanelEgg);
    // Hidden until the slide begins; VirtualImage1DblClick shows it and ImageEggDblClick hides it
    // again.
    m_ui.PanelEgg->hide();
    m_ui.ImageEgg = new QLabel(m_ui.PanelEgg);
    m_ui.ImageEgg->setObjectName(QStringLiteral("ImageEgg"));
    m_ui.ImageEgg->setGeometry(2, 0, 320, 220);
    m_ui.ImageEgg->setScaledContents(true);

    // Made after PanelEgg on purpose: of two siblings, the later one lies on top.
    m_ui.Panel1 = new QFrame(this);
    m_ui.Panel1->setObjectName(QStringLiteral("Panel1"));
    m_ui.Panel1->setGeometry(48, 42, 350, 291);
    MakeBlack(m_ui.Panel1);

    m_ui.Image2 = new QLabel(m_ui.Panel1);
    m_ui.Image2->setObjectName(QStringLiteral("Image2"));
    m_ui.Image2->setGeometry(3, 0, 344, 105);
    m_ui.Image2->setScaledContents(true);

    m_ui.Bevel1 = new QFrame(m_ui.Panel1);
    m_ui.Bevel1->setObjectName(QStringLiteral("Bevel1"));
    m_ui.Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // One pixel larger on each side than the icon at 10, 123, so it frames it.
    m_ui.Bevel1->setGeometry(9, 122, 34, 34);

    m_ui.VirtualImage1 = new QLabel(m_ui.Panel1);
    m_ui.VirtualImage1->setObjectName(QStringLiteral("VirtualImage1"));
    m_ui.VirtualImage1->setGeometry(10, 123, 32, 32);
    m_ui.VirtualImage1->setScaledContents(true);

    m_ui.Label2 = new QLabel(m_ui.Panel1);
    m_ui.Label2->setObjectName(QStringLiteral("Label2"));
    m_ui.Label2->setGeometry(49, 122, 290, 40);
    m_ui.Label2->setWordWrap(true);
    m_ui.Label2->setFont(TahomaFont(16));
    SetTextColour(m_ui.Label2, Qt::white);

    const QString buttonLook = QStringLiteral(
        "QPushButton { color: white; background: #202020; border: 1px solid #606060; }"
        "QPushButton:focus { border: 1px solid #00ff00; }"
        "QPushButton:pressed { background: #404040; }");
    m_ui.BitBtn1 = new QPushButton(QStringLiteral("OK"), m_ui.Panel1);
    m_ui.BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    m_ui.BitBtn1->setGeometry(49, 226, 122, 33);
    m_ui.BitBtn1->setFont(TahomaFont(16));
    m_ui.BitBtn1->setStyleSheet(buttonLook);
    m_ui.BitBtn1->setDefault(true);
    connect(m_ui.BitBtn1, &QPushButton::clicked, this, [this] { accept(); });

    m_ui.BitBtn2 = new QPushButton(QStringLiteral("Info"), m_ui.Panel1);
    m_ui.BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    m_ui.BitBtn2->setGeometry(177, 226, 122, 33);
    m_ui.BitBtn2->setFont(TahomaFont(16));
    m_ui.BitBtn2->setStyleSheet(buttonLook);
    m_ui.BitBtn2->setIcon(DrawArrow());
    // Right to left puts the arrow on the right of the caption.
    m_ui.BitBtn2->setLayoutDirection(Qt::RightToLeft);
    // Buttons in a dialog are auto-default, and with the focus here Enter would press this one
    // instead of OK.
    m_ui.BitBtn2->setAutoDefault(false);
    connect(m_ui.BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    m_ui.Label5 = new QLabel(m_ui.Panel1);
    m_ui.Label5->setObjectName(QStringLiteral("Label5"));
    // Measured from the panel's height of 291: the link starts at 269 and ends 2 pixels above the
    // lower edge.
    m_ui.Label5->setGeometry(0, 291 - 22, 350, 20);
    m_ui.Label5->setAlignment(Qt::AlignCenter);
    m_ui.Label5->setFont(TahomaFont(13, true));
    SetTextColour(m_ui.Label5, QColor(0, 255, 0));
    m_ui.Label5->setCursor(Qt::PointingHandCursor);
    m_ui.Label5->setText(m_settings.MakerWebHost);
    m_ui.Label5->setToolTip(HomePageUrl().toString());

    m_ui.PopupMenu1 = new QMenu(this);
    m_ui.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_ui.Credits1 = m_ui.PopupMenu1->addAction(QStringLiteral("Acknowledgements..."));
    m_ui.Credits1->setObjectName(QStringLiteral("Credits1"));
    m_ui.Howtouninstall1 = m_ui.PopupMenu1->addAction(QStringLiteral("How to uninstall..."));
    m_ui.Howtouninstall1->setObjectName(QStringLiteral("Howtouninstall1"));
    m_ui.LicensePrivacyPolicy1 = m_ui.PopupMenu1->addAction(QStringLiteral("License..."));
    m_ui.LicensePrivacyPolicy1->setObjectName(QStringLiteral("LicensePrivacyPolicy1"));
    connect(m_ui.Credits1, &QAction::triggered, this, [this] { Credits1Click(); });
    connect(m_ui.Howtouninstall1, &QAction::triggered, this, [this] { Howtouninstall1Click(); });
    connect(m_ui.LicensePrivacyPolicy1, &QAction::triggered, this,
            [this] { LicensePrivacyPolicy1Click(); });
    // The moment of hiding is what BitBtn2Click needs to recognise the click that closed the menu.
    connect(m_ui.PopupMenu1, &QMenu::aboutToHide, this, [this] { PopupMenu1Closed(); });

    m_ui.tmTimer = new QTimer(this);
    m_ui.tmTimer->setObjectName(QStringLiteral("tmTimer"));
    m_ui.tmTimer->setInterval(50);
    connect(m_ui.tmTimer, &QTimer::timeout, this, [this] { TmTimerTimer(); });

    m_ui.TimerEgg = new QTimer(this);
    m_ui.TimerEgg->setObjectName(QStringLiteral("TimerEgg"));
    // Only a first value; VirtualImage1DblClick passes the interval for the current screen when it
    // starts the timer.
    m_ui.TimerEgg->setInterval(5);
    connect(m_ui.TimerEgg, &QTimer::timeout, this, [this] { TimerEggTimer(); });

    // The two buttons are left out, so their clicks reach them untouched and start no drag.
    for (QWidget* watched : std::initializer_list<QWidget*>{
             m_ui.Panel1, m_ui.Label2, m_ui.Image2, m_ui.VirtualImage1, m_ui.ImageEgg, m_ui.Label5})
        watched->installEventFilter(this);
}

void TAboutBox::HighDPIImageYukle()
{
    // The sizes below are logical, so a ratio of 2 draws the 344 by 105 logo with 688 by 210
    // pixels. The ratio is asked for on each call because the window may have changed screens.
    const qreal ratio = devicePixelRatioF();
    m_ui.Image2->clear();
    m_ui.Image2->setPixmap(DrawLogo(m_ui.Image2->size(), ratio));
    m_ui.ImageEgg->clear();
    m_ui.ImageEgg->setPixmap(DrawCat(m_ui.ImageEgg->size(), ratio));
}

QUrl TAboutBox::HomePageUrl() const
{
    return QUrl(QStringLiteral("https://") + m_settings.MakerWebHost);
}

QUrl TAboutBox::CreditsUrl() const
{
    return QUrl(QStringLiteral("https://") + m_settings.MakerWebHost +
                QStringLiteral("/blog/credits-and-acknowledgements/"));
}

QUrl TAboutBox::UninstallUrl() const
{
    return QUrl(QStringLiteral("http://") + m_settings.MakerWebHost +
                QStringLiteral("/blog/how-to-uninstall-kestrum-software/"));
}

void TAboutBox::Label5Click()
{
    m_hooks.OpenUrl(HomePageUrl());
}

void TAboutBox::Credits1Click()
{
    m_hooks.OpenUrl(CreditsUrl());
}

void TAboutBox::Howtouninstall1Click()
{
    m_hooks.OpenUrl(UninstallUrl());
}

void TAboutBox::LicensePrivacyPolicy1Click()
{
    const QFileInfo license(QDir(m_settings.LicenseFolder).filePath(QStringLiteral("license.txt")));
    // A directory of that name is refused like a missing file.
    if (license.isFile())
        m_hooks.OpenFile(license.absoluteFilePath());
    else
        m_hooks.ShowError(this, QStringLiteral("License"), QStringLiteral("File not found!"));
}

void TAboutBox::BitBtn2Click()
{
    // The click that closed the menu arrives right after it closed: it must not reopen it.
    if (m_menuClosedAt && m_hooks.Clock() - *m_menuClosedAt < MenuReclickMs) {
        // Forgotten after one use, so the next click opens the menu however soon it comes. With
        // the menu closed at 1000, a click at 1040 is swallowed and one at 1060 opens it.
        m_menuClosedAt.reset();
        return;
    }
    // popup returns at once and does not wait for a choice; the actions report through their own
    // signals.
    m_ui.PopupMenu1->popup(m_ui.BitBtn2->mapToGlobal(QPoint(0, m_ui.BitBtn2->height())));
}

void TAboutBox::PopupMenu1Closed()
{
    m_menuClosedAt = m_hooks.Clock();
}

void TAboutBox::StartRain()
{
    // The frame includes the title bar and borders, so the rain's surface may be larger than the
    // client area; paintEvent shows the part that fits.
    const QRect outer = frameGeometry();
    m_rain.Start(std::max(outer.width(), width()), std::max(outer.height(), height()));
    // After Start, because the canvas is sized from the surface the rain has just stored.
    ClearCanvas();
    m_ui.tmTimer->start(50);
}

void TAboutBox::ResetRain()
{
    // Keeps the stored surface size and the tick count, unlike StartRain; only the picture, grid
    // and drops begin afresh.
    ClearCanvas();
    m_rain.Reset();
}

void TAboutBox::ClearCanvas()
{
    const QRect outer = frameGeometry();
    const QSize size(std::max({outer.width(), width(), m_rain.BitmapWidth()}),
                     std::max({outer.height(), height(), m_rain.BitmapHeight()}));
    // The image is reused while its size fits. A new one has undefined content, which the fill
    // below replaces.
    if (m_canvas.size() != size)
        m_canvas = QImage(size, QImage::Format_RGB32);
    m_canvas.fill(Qt::black);
    update();
}

// Only the cells the rain reports are touched. Everything else stays on the canvas from earlier
// ticks, and that is what leaves long tails behind the heads.
void TAboutBox::TmTimerTimer()
{
    const std::vector<RainCell> cells = m_rain.Tick();
    QPainter painter(&m_canvas);
    QFont font = this->font();
    font.setPixelSize(LetterRain::CharHeight);
    painter.setFont(font);
    // Each letter brings its own black background, which covers the letter drawn there before.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    // drawText places text by its baseline while a cell's Y is its top, so the ascent makes up the
    // difference.
    const int ascent = painter.fontMetrics().ascent();
    for (const RainCell& cell : cells) {
        if (cell.What == RainCell::Kind::Erase) {
            painter.fillRect(cell.X, cell.Y, LetterRain::CharWidth, LetterRain::CharHeight,
                             Qt::black);
            continue;
        }
        painter.setPen(cell.Colour);
        painter.drawText(QPoint(cell.X, cell.Y + ascent), QString(cell.Character));
    }
    update();
}

void TAboutBox::TimerEggTimer()
{
    // From 48 the panel needs 80 steps to reach 448, the first position beyond the width of 446,
    // where the timer stops.
    m_ui.Panel1->move(m_ui.Panel1->x() + 5, m_ui.Panel1->y());
    if (m_ui.Panel1->x() > width())
        m_ui.TimerEgg->stop();
}

void TAboutBox::VirtualImage1DblClick()
{
    // A second double click during the slide would only restart the timer, so it is ignored.
    if (m_ui.TimerEgg->isActive())
        return;
    m_ui.PanelEgg->show();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QScreen* current = screen();
    // 96 stands in when there is no primary screen, and the primary screen's value when the window
    // has none, which gives the plain 5 ms.
    const double systemDpi = primary ? primary->logicalDotsPerInch() : 96.0;
    const double windowDpi = current ? current->logicalDotsPerInch() : systemDpi;
    m_ui.TimerEgg->start(EggSlideInterval(systemDpi, windowDpi));
}

void TAboutBox::ImageEggDblClick()
{
    // While the slide runs, the timer would push the panel away again right after it was put back.
    if (m_ui.TimerEgg->isActive())
        return;
    m_ui.PanelEgg->hide();
    // Back in one jump to (446 - 350) / 2 = 48. The slide changes x alone, so y is still right.
    m_ui.Panel1->move((width() - m_ui.Panel1->width()) / 2, m_ui.Panel1->y());
}

// Any button but the right one begins a drag. The result says whether the event was used, so
// callers know when to pass it on.
bool TAboutBox::DragPress(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return false;
    m_dragging = true;
    // Screen coordinates, because the window moves under the pointer and positions within it would
    // shift along.
    const QPoint at = event->globalPosition().toPoint();
    m_dx = at.x();
    m_dy = at.y();
    return true;
}

bool TAboutBox::DragMove(QMouseEvent* event)
{
    if (!m_dragging)
        return false;
    const QPoint at = event->globalPosition().toPoint();
    // Moves by the distance since the last event: a pointer going from 500 to 507 takes the window
    // 7 pixels to the right.
    move(pos() + QPoint(at.x() - m_dx, at.y() - m_dy));
    // Without storing the new point, the next move would add the whole distance again.
    m_dx = at.x();
    m_dy = at.y();
    return true;
}

bool TAboutBox::DragRelease(QMouseEvent*)
{
    // A release that ends no drag gives false and goes on to the usual handling.
    const bool was = m_dragging;
    m_dragging = false;
    return was;
}

// Returning true ends the event here, while false lets the watched widget handle it as usual. The
// dialog does not filter itself; its own mouse events use the handlers further down.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (!mouse)
        return QDialog::eventFilter(watched, event);
    auto* mouseEvent = static_cast<QMouseEvent*>(event);

    if (watched == m_ui.Label5) {
        // The link takes its own clicks and starts no drag.
        if (type == QEvent::MouseButtonRelease && mouseEvent->button() == Qt::LeftButton &&
            m_ui.Label5->rect().contains(mouseEvent->position().toPoint()))
            Label5Click();
        // Presses and moves are swallowed too, or they would travel up to the panel and begin a
        // drag. A release outside the label opens nothing, so a click can still be called off.
        return true;
    }
    if (type == QEvent::MouseButtonDblClick) {
        if (mouseEvent->button() == Qt::LeftButton && watched == m_ui.VirtualImage1)
            VirtualImage1DblClick();
        else if (mouseEvent->button() == Qt::LeftButton && watched == m_ui.ImageEgg)
            ImageEggDblClick();
        // Used up on every watched widget, so the second press of a double click starts no drag
        // and the release after it finds none to end.
        return true;
    }
    if (type == QEvent::MouseButtonPress)
        return DragPress(mouseEvent);
    if (type == QEvent::MouseMove)
        return DragMove(mouseEvent);
    return DragRelease(mouseEvent);
}

void TAboutBox::mousePressEvent(QMouseEvent* event)
{
    // For presses on bare parts of the window, outside the watched widgets; the right button goes
    // on to the base class.
    if (!DragPress(event))
        QDialog::mousePressEvent(event);
}

void TAboutBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!DragMove(event))
        QDialog::mouseMoveEvent(event);
}

void TAboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!DragRelease(event))
        QDialog::mouseReleaseEvent(event);
}

void TAboutBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Controls are painted over this by Qt afterwards, so the rain shows only where no black panel
    // lies.
    painter.drawImage(0, 0, m_canvas);
}

void TAboutBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A new size gets a canvas to match, though the grid still follows the surface given to
    // StartRain.
    ResetRain();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window handle exists only once the native window is made, so this waits for a show that
    // has one. The flag keeps the connection single; a second one would redo the work twice per
    // change.
    if (m_screenWatched || !windowHandle())
        return;
    m_screenWatched = true;
    // Centred within the area that task bars leave free, and only on this first show, so a box
    // dragged elsewhere keeps its place when shown again.
    if (const QScreen* current = screen())
        move(current->availableGeometry().center() - rect().center());
    // A new monitor may have another DPI: new grid and pictures for it.
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        // Measures the frame anew and sets the tick count back to 0, which ResetRain would not do.
        StartRain();
        HighDPIImageYukle();
    });
}

} // namespace zelmora
