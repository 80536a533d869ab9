/*
 * Follows the update window from hidden, through its timed appearance and growth to full size,
 * until the countdown, the close button or the link takes it away. The fixture's hooks collect the
 * addresses to be opened instead of starting a browser, and report a cursor position chosen by the
 * test. Tests wait until the window is fully shown before they act on it. After that they call the
 * countdown and link timer handlers directly, so no test has to sit through real ticks.
 */
#include "CurlGlobal.h"
#include "QtTestSupport.h"
#include "TNewVer.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zelmora {
namespace {

class NewVerTest : public ::testing::Test
{
protected:
    // The hooks refer to the fixture, so the window must not outlive it; the tests keep it in a
    // local variable. The default address is one that the link opens unchanged.
    std::unique_ptr<TNewVer> Create(QString downloadUrl = QStringLiteral("https://d.test/get"))
    {
        NewVerSettings settings;
        settings.ProductName = QStringLiteral("Zelmora");
        settings.LatestVersion = QStringLiteral("3.5");
        settings.DownloadUrl = std::move(downloadUrl);
        settings.MakerHost = "maker.test";
        NewVerHooks hooks;
        hooks.OpenUrl = [this](const QUrl& url) { opened.push_back(url); };
        hooks.CursorPos = [this] { return cursor; };
        return std::make_unique<TNewVer>(std::move(settings), std::move(hooks));
    }

    // Waits for TimerStart and the expand animation.
    static void WaitShown(const TNewVer& window)
    {
        // Being shown and being full size are waited for separately, since clicks and geometry
        // checks need the final layout. Each wait gives up after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Shown(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.size() == QSize(NewVerClientWidth, NewVerClientHeight); }, 5000));
    }

    static void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global)
    {
        // Qt reports in buttons() what is still held after the event, so the button counts as down
        // for a press or move but not for its own release.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        // The local position is worked out afresh for each event, so it stays in step with the
        // global one while the window moves under the cursor.
        QMouseEvent event(type, target->mapFromGlobal(global), target->mapFromGlobal(global),
                          global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    std::vector<QUrl> opened;
    // Far from the window, so the link isn't under the cursor unless a test puts it there.
    QPoint cursor{-1000, -1000};
};

TEST_F(NewVerTest, ShowsItsTextAtTheTopRightAndStaysHiddenUntilTheFirstTick)
{
    const auto window = Create();
    const TNewVerUi& ui = window->Ui();
    EXPECT_EQ(ui.Label1->text(), QStringLiteral("UPDATE AVAILABLE"));
    EXPECT_EQ(ui.Label2->text(), QStringLiteral("Click to download Zelmora 3.5"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // No event loop has run since Create(), so the start timer can't have fired yet.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui.TimerClose->interval(), 1000);
    EXPECT_EQ(ui.TimerLink->interval(), 100);

    WaitShown(*window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(ui.TimerStart->isActive());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Built from left and width because QRect::right() is one less than their sum: for a screen
    // 1920 wide starting at 0 it gives 1919.
    EXPECT_EQ(window->geometry(),
              QRect(screen.left() + screen.width() - NewVerClientWidth - NewVerMargin,
                    screen.top() + NewVerMargin, NewVerClientWidth, NewVerClientHeight));
}

TEST_F(NewVerTest, TheCountdownClosesTheWindowOnItsEleventhTick)
{
    const auto window = Create();
    WaitShown(*window);
    // Stops one tick short of the end, where the countdown reads 1 and the window must still be
    // open. The event loop doesn't run in between, so the real timer can't add ticks of its own.
    for (int tick = 1; tick < NewVerCloseTicks; ++tick)
        window->TimerCloseTimer();
    EXPECT_EQ(window->Countdown(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Ui().TimerClose->isActive());

    window->TimerCloseTimer();
    EXPECT_FALSE(window->Ui().TimerClose->isActive());
    // The window doesn't have to vanish within the last tick itself, so its hiding is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_FALSE(window->Shown());
    // Only hidden, and whole again should it be shown.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->size() == QSize(NewVerClientWidth, NewVerClientHeight); }, 5000))
        << window->width() << "x" << window->height();
    EXPECT_TRUE(opened.empty());
}

TEST_F(NewVerTest, TheLinkOpensWebAddressesAndOtherwiseTheMakersHomePage)
{
    struct Case
    {
        QString DownloadUrl;
        QString Opened;
    };
    const Case cases[] = {
        {QStringLiteral("https://d.test/get"), QStringLiteral("https://d.test/get")},
        {QStringLiteral("HTTP://d.test/x"), QStringLiteral("http://d.test/x")},
        {QString(), QStringLiteral("http://maker.test")},
        {QStringLiteral("ftp://d.test/get"), QStringLiteral("http://maker.test")},
        {QStringLiteral("/home/user/zelmora.tar"), QStringLiteral("http://maker.test")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DownloadUrl.toStdString());
        // All rounds share the fixture's list, so it is emptied to keep the count at one click per
        // round. The window is new each time, as the click hides it.
        opened.clear();
        const auto window = Create(c.DownloadUrl);
        WaitShown(*window);
        QTest::mouseClick(window->Ui().Label2, Qt::LeftButton);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].toString(), c.Opened);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->Shown());
    }
}

TEST_F(NewVerTest, TheCloseButtonOnlyHidesTheWindow)
{
    const auto window = Create();
    WaitShown(*window);
    QTest::mouseClick(window->Ui().Button1, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The countdown must stop with the window, or it would run on while hidden.
    EXPECT_FALSE(window->Ui().TimerClose->isActive());
    EXPECT_TRUE(opened.empty());
    // Still there to be shown again.
    window->show();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(NewVerTest, TheLinkTakesTheHighlightColourWhileTheCursorIsOverIt)
{
    const auto window = Create();
    WaitShown(*window);
    QLabel* link = window->Ui().Label2;
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // If the theme used one colour for both, the checks below would pass without proving anything.
    ASSERT_NE(highlight, text);

    cursor = link->mapToGlobal(link->rect().center());
    window->TimerLinkTimer();
    EXPECT_EQ(link->palette().color(QPalette::WindowText), highlight);

    // A point on the other label lies outside the link, so the next tick has to bring back the
    // normal colour.
    cursor = window->Ui().Label1->mapToGlobal(QPoint(1, 1));
    window->TimerLinkTimer();
    EXPECT_EQ(link->palette().color(QPalette::WindowText), text);
}

TEST_F(NewVerTest, DraggingMovesTheWindowWithAnyButtonButTheRight)
{
    const auto window = Create();
    WaitShown(*window);
    const TNewVerUi& ui = window->Ui();
    for (QWidget* grip : {static_cast<QWidget*>(ui.Label1), static_cast<QWidget*>(ui.Image1),
                          static_cast<QWidget*>(ui.Panel3)}) {
        SCOPED_TRACE(grip->objectName().toStdString());
        // Read again for each grip, since the drag before has left the window somewhere else.
        const QPoint start = window->pos();
        const QPoint press = grip->mapToGlobal(QPoint(2, 2));
        SendMouse(grip, QEvent::MouseButtonPress, Qt::LeftButton, press);
        EXPECT_TRUE(window->Dragging());
        // Both moves are measured from the press, so the window must end up at (-40, 20) from its
        // start. Adding the two offsets would give (-70, 32).
        SendMouse(grip, QEvent::MouseMove, Qt::LeftButton, press + QPoint(-30, 12));
        SendMouse(grip, QEvent::MouseMove, Qt::LeftButton, press + QPoint(-40, 20));
        EXPECT_EQ(window->pos(), start + QPoint(-40, 20));
        SendMouse(grip, QEvent::MouseButtonRelease, Qt::LeftButton, press + QPoint(-40, 20));
        EXPECT_FALSE(window->Dragging());
    }

    // A right press must not start a drag, so the move that follows leaves the window where it
    // was.
    const QPoint start = window->pos();
    const QPoint press = ui.Label1->mapToGlobal(QPoint(2, 2));
    SendMouse(ui.Label1, QEvent::MouseButtonPress, Qt::RightButton, press);
    EXPECT_FALSE(window->Dragging());
    SendMouse(ui.Label1, QEvent::MouseMove, Qt::RightButton, press + QPoint(50, 50));
    EXPECT_EQ(window->pos(), start);
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
