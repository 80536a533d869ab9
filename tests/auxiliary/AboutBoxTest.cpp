/*
 * Tests a rain of falling letters first as plain arithmetic and then inside the about window that
 * paints it. The rain draws its random numbers through a function, so a test can pass a seeded
 * generator or a fixed script and know the result: Start fills the grid with drops, and Tick
 * returns the cells to paint and moves the drops. The window gets its openers, error display,
 * clock and random numbers as hooks that record into the fixture, so clicks open nothing real and
 * time moves only when a test sets it.
 */
#include "QtTestSupport.h"
#include "TAboutBox.h"
#include "TemporaryFolder.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

using testing::TemporaryFolder;
using testing::WaitFor;
using Kind = RainCell::Kind;

// The engine sits behind a shared pointer so that copies of the returned function draw on from one
// sequence instead of each repeating it. Results run from 0 to limit - 1, so a limit of 3 gives 0,
// 1 or 2; the limit must be at least 1, because the distribution does not allow an empty range.
RandomSource Seeded(unsigned seed)
{
    auto engine = std::make_shared<std::mt19937>(seed);
    return
        [engine](int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(*engine); };
}

// Gives the listed values in order and records every range asked for.
struct ScriptedRandom
{
    std::deque<int> Values;
    std::vector<int> Limits;

    // The returned function points back to this object, which must stay in place and outlive the
    // rain that draws from it.
    RandomSource Source()
    {
        return [this](int limit) {
            Limits.push_back(limit);
            EXPECT_FALSE(Values.empty()) << "more random numbers drawn than scripted";
            // The failed check above does not stop the test, so 0 is returned here; front() on an
            // empty deque would be undefined behaviour.
            if (Values.empty())
                return 0;
            const int value = Values.front();
            Values.pop_front();
            // A scripted value must be one that a real source could give for this range; otherwise
            // the script and the order of draws have drifted apart.
            EXPECT_GE(value, 0);
            EXPECT_LT(value, limit);
            return value;
        };
    }
};

QColor Rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// ---- The rain's arithmetic ----

TEST(LetterRainColours, HeadAndTrailFollowTheIntegerArithmetic)
{
    struct Case
    {
        int Brightness;
        QColor Head;
        QColor Trail;
    };
    // In each row the trail's green is a third of the head's, rounded down: 17 gives 5 and 127
    // gives 42. Red and blue do not follow from the head that way: at brightness 7 the head's red
    // is 10, a third of which is 3, yet the trail's red is 2.
    const Case cases[] = {
        {0, Rgb(0, 0, 0), Rgb(0, 0, 0)},         {7, Rgb(10, 17, 6), Rgb(2, 5, 1)},
        {1, Rgb(1, 2, 0), Rgb(0, 0, 0)},         {33, Rgb(49, 84, 32), Rgb(16, 28, 10)},
        {50, Rgb(74, 127, 49), Rgb(24, 42, 16)}, {99, Rgb(148, 252, 98), Rgb(49, 84, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Brightness);
        EXPECT_EQ(RainHeadColour(c.Brightness), c.Head);
        EXPECT_EQ(RainTrailColour(c.Brightness), c.Trail);
    }
}

TEST(LetterRainGrid, SizeAndDropCountFollowTheSurface)
{
    struct Case
    {
        int Width, Height;
        int Columns, Rows;
        std::size_t Drops;
    };
    // A cell is 8 pixels wide and 12 high, and partial cells are cut off: 446 / 8 gives 55 columns
    // and 374 / 12 gives 31 rows. Each column gets two drops, hence 110, until the limit of 5000
    // is reached.
    const Case cases[] = {
        {446, 374, 55, 31, 110}, // the designed client area
        {462, 399, 57, 33, 114}, // a frame around it
        {8, 11, 1, 0, 2},        // narrower than a row
        {7, 100, 0, 8, 0},       // narrower than a column
        {20000, 600, 2500, 50, 5000},
        {40000, 600, 5000, 50, 5000}, // would want 10,000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Width << "x" << c.Height);
        LetterRain rain(QStringLiteral("kestrum"), Seeded(7));
        rain.Start(c.Width, c.Height);
        EXPECT_EQ(rain.MatrixWidth(), c.Columns);
        EXPECT_EQ(rain.MatrixHeight(), c.Rows);
        ASSERT_EQ(rain.Drops().size(), c.Drops);
        for (std::size_t i = 0; i < rain.Drops().size(); ++i) {
            const RainDrop& drop = rain.Drops()[i];
            // Drops are dealt across the columns in turn, so with 55 columns drop 55 is back in
            // column 0. A grid without columns has no drops, so this remainder is never taken by
            // zero.
            ASSERT_EQ(drop.Column, static_cast<int>(i) % c.Columns);
            ASSERT_GE(drop.Row, 0);
            // A grid without rows still has drops, and they must sit in row 0; rows - 1 alone
            // would give -1.
            ASSERT_LE(drop.Row, std::max(c.Rows - 1, 0));
            ASSERT_GE(drop.Speed, 1);
            ASSERT_LE(drop.Speed, 3);
            ASSERT_GE(drop.Brightness, 0);
            ASSERT_LE(drop.Brightness, 99);
        }
    }
}

TEST(LetterRainGrid, EachDropDrawsRowSpeedBrightnessInThatOrder)
{
    ScriptedRandom random;
    // Three values for each drop. The speed is drawn from a range of 3 and raised by one, so the
    // drawn 0 becomes speed 1 and the drawn 2 becomes speed 3; row and brightness are taken as
    // drawn.
    random.Values = {4, 0, 99, 0, 2, 7};
    LetterRain rain(QStringLiteral("kestrum"), random.Source());
    rain.Start(8, 72); // one column of six rows: two drops

    ASSERT_EQ(rain.Drops().size(), 2u);
    EXPECT_EQ(random.Limits, (std::vector<int>{6, 3, 100, 6, 3, 100}));
    const RainDrop& first = rain.Drops()[0];
    const RainDrop& second = rain.Drops()[1];
    EXPECT_EQ(std::make_tuple(first.Column, first.Row, first.Speed, first.Brightness),
              std::make_tuple(0, 4, 1, 99));
    EXPECT_EQ(std::make_tuple(second.Column, second.Row, second.Speed, second.Brightness),
              std::make_tuple(0, 0, 3, 7));
}

TEST(LetterRainGrid, TheCapStopsAddingAndDrawsNothing)
{
    ScriptedRandom random;
    // Exactly enough for 5000 drops with three draws each, so one draw more would fail inside the
    // script.
    random.Values = std::deque<int>(3 * 5000, 0);
    LetterRain rain(QStringLiteral("kestrum"), random.Source());
    rain.Start(8 * 3000, 24); // wants 6,000
    ASSERT_EQ(rain.Drops().size(), 5000u);
    EXPECT_EQ(random.Limits.size(), 3u * 5000u);
    // The last drop has index 4999, and with 3000 columns 4999 % 3000 is 1999: the second round
    // stops partway.
    EXPECT_EQ(rain.Drops().back().Column, 1999);

    rain.AddDrop();
    EXPECT_EQ(rain.Drops().size(), 5000u);
    EXPECT_EQ(random.Limits.size(), 3u * 5000u);
}

TEST(LetterRainGrid, StartZeroesTheCounterResetKeepsIt)
{
    LetterRain rain(QStringLiteral("kestrum"), Seeded(3));
    rain.Start(80, 120);
    rain.Tick();
    rain.Tick();
    rain.Tick();
    EXPECT_EQ(rain.TickCount(), 3);

    // Emptying the list first shows that Reset fills it by itself: 80 pixels make 10 columns and
    // so 20 drops.
    rain.Drops().clear();
    rain.Reset();
    EXPECT_EQ(rain.TickCount(), 3);
    EXPECT_EQ(rain.Drops().size(), 20u);

    // The new grid has 20 columns and 40 drops, not 60, so the 20 drops of the earlier grid do not
    // stay.
    rain.Start(160, 120);
    EXPECT_EQ(rain.TickCount(), 0);
    EXPECT_EQ(rain.MatrixWidth(), 20);
    EXPECT_EQ(rain.Drops().size(), 40u);
}

// One drop in a one-column rain with the given number of rows.
LetterRain OneDrop(int rows, RainDrop drop, RandomSource random)
{
    // The grid's own drops draw from a source that is switched over afterwards.
    auto armed = std::make_shared<bool>(false);
    // Until armed, the source answers 0 without touching the given one, so filling the grid uses
    // up no scripted value and records no limit. The flag is shared because the rain keeps using
    // it after this function has returned.
    LetterRain rain(QStringLiteral("kestrum"),
                    [armed, random](int limit) { return *armed ? random(limit) : 0; });
    // The width makes four columns, which covers the columns 0 to 3 used by the cell cases.
    rain.Start(8 * 4, rows * 12);
    // The drop replaces those made by Start, so a tick returns the cells of this drop alone.
    rain.Drops() = {drop};
    *armed = true;
    return rain;
}

TEST(LetterRainTick, CellsErase40RowsBackThenTrailThenHead)
{
    struct Case
    {
        const char* Name;
        int Rows;
        int Column, Row, Brightness;
        int Letter; // index into "kestrum"
        // The expected cells in painting order. Their X is the column times 8 and their Y the row
        // times 12.
        std::vector<RainCell> Cells;
    };
    const QColor black(Qt::black);
    // The erased row is the head's row minus 40, with rows + 1 added until it is no longer
    // negative. Row 45 erases row 5; row 0 of 50 gives -40 + 51 = 11; row 3 of 10 goes from -37
    // through -26, -15 and -4 to 7. Adding only the number of rows would clear a different cell.
    const std::vector<Case> cases = {
        {"deep in a tall grid",
         100,
         2,
         45,
         99,
         0,
         {{Kind::Erase, 16, 5 * 12, QChar(), black},
          {Kind::Trail, 16, 44 * 12, u'k', Rgb(49, 84, 32)},
          {Kind::Head, 16, 45 * 12, u'k', Rgb(148, 252, 98)}}},
        {"exactly 40 rows down",
         100,
         0,
         40,
         50,
         6,
         {{Kind::Erase, 0, 0, QChar(), black},
          {Kind::Trail, 0, 39 * 12, u'm', Rgb(24, 42, 16)},
          {Kind::Head, 0, 40 * 12, u'm', Rgb(74, 127, 49)}}},
        {"head in row 0 wraps and has no trail",
         50,
         3,
         0,
         99,
         2,
         {{Kind::Erase, 24, 11 * 12, QChar(), black},
          {Kind::Head, 24, 0, u's', Rgb(148, 252, 98)}}},
        {"near the top wraps through rows + 1",
         50,
         1,
         3,
         0,
         4,
         {{Kind::Erase, 8, 14 * 12, QChar(), black},
          {Kind::Trail, 8, 2 * 12, u'r', black},
          {Kind::Head, 8, 3 * 12, u'r', black}}},
        {"a short grid wraps several times",
         10,
         1,
         3,
         33,
         1,
         {{Kind::Erase, 8, 7 * 12, QChar(), black},
          {Kind::Trail, 8, 2 * 12, u'e', Rgb(16, 28, 10)},
          {Kind::Head, 8, 3 * 12, u'e', Rgb(49, 84, 32)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedRandom random;
        random.Values = {c.Letter};
        RainDrop drop;
        drop.Column = c.Column;
        drop.Row = c.Row;
        drop.Speed = 2; // tick 0 moves it; the draw happens before the move
        drop.Brightness = c.Brightness;
        LetterRain rain = OneDrop(c.Rows, drop, random.Source());

        EXPECT_EQ(rain.Tick(), c.Cells);
        // A single draw among the seven letters serves both trail and head, and the drop keeps
        // that letter afterwards.
        EXPECT_EQ(random.Limits, std::vector<int>{7});
        EXPECT_EQ(rain.Drops()[0].Character, c.Cells.back().Character);
        EXPECT_EQ(rain.Drops()[0].Row, c.Row + 1);
    }
}

TEST(LetterRainTick, HeadsMoveOnEverySpeedthTick)
{
    struct Case
    {
        int Speed;
        std::vector<int> RowsAfterEachTick;
    };
    // A drop moves when the counter before the tick is divisible by its speed. The counter starts
    // at 0, so the first tick moves every drop from row 10 to 11; at speed 3 the next moves come
    // with counters 3 and 6.
    const Case cases[] = {
        {1, {11, 12, 13, 14, 15, 16, 17}},
        {2, {11, 11, 12, 12, 13, 13, 14}},
        {3, {11, 11, 11, 12, 12, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Speed);
        RainDrop drop;
        drop.Row = 10;
        drop.Speed = c.Speed;
        drop.Brightness = 20;
        LetterRain rain = OneDrop(100, drop, Seeded(5));
        std::vector<int> rows;
        for (std::size_t i = 0; i < c.RowsAfterEachTick.size(); ++i) {
            // The cells show where the drop was before this tick's move, while the row stored
            // below is the one after it. The first cell is the erased one and the last is the
            // head: a head in row 10 of 100 erases row 10 - 40 + 101 = 71.
            const std::vector<RainCell> cells = rain.Tick();
            // The erased cell stays 40 rows behind the cell the head was drawn in.
            ASSERT_EQ(cells.front().Y, (cells.back().Y / 12 - 40 + 101) * 12);
            rows.push_back(rain.Drops()[0].Row);
        }
        EXPECT_EQ(rows, c.RowsAfterEachTick);
        EXPECT_EQ(rain.TickCount(), static_cast<std::int64_t>(c.RowsAfterEachTick.size()));
    }
}

TEST(LetterRainTick, ADropPastTwoRowsBelowTheGridStartsOverWithNewSpeedAndBrightness)
{
    ScriptedRandom random;
    // Tick 1: letter only (row 4 is rows + 1, still drawn); tick 2: letter, then speed, brightness.
    random.Values = {3, 5, 1, 77};
    RainDrop drop;
    drop.Row = 3;
    drop.Speed = 1;
    drop.Brightness = 10;
    LetterRain rain = OneDrop(3, drop, random.Source());

    rain.Tick();
    EXPECT_EQ(rain.Drops()[0].Row, 4);
    // This tick paints the head in row 4 and then moves the drop to row 5, which is rows + 2, so
    // it starts over. The painted cell therefore still has the old brightness 10, and the new 77
    // shows from the next tick.
    const std::vector<RainCell> cells = rain.Tick();
    EXPECT_EQ(cells.back(), (RainCell{Kind::Head, 0, 4 * 12, u'u', RainHeadColour(10)}));
    const RainDrop& after = rain.Drops()[0];
    EXPECT_EQ(std::make_tuple(after.Row, after.Speed, after.Brightness, after.Character),
              std::make_tuple(0, 2, 77, QChar(u'u')));
    // There is no draw for a row: a drop that starts over goes to row 0, unlike the drops of a
    // fresh grid, whose row is random. The drawn speed value 1 becomes speed 2.
    EXPECT_EQ(random.Limits, (std::vector<int>{7, 7, 3, 100}));
}

TEST(LetterRainTick, EveryDropDrawsInArrayOrderWithLettersOfTheName)
{
    LetterRain rain(QStringLiteral("kestrum"), Seeded(11));
    rain.Start(446, 374);
    const std::set<QChar> name = {u'k', u'e', u's', u't', u'r', u'u', u'm'};
    std::set<QChar> seen;
    for (int tick = 0; tick < 20; ++tick) {
        const std::vector<RainCell> cells = rain.Tick();
        std::size_t drop = 0;
        // Each pass reads the cells of one drop: an erased cell, then whatever follows up to the
        // next erased cell. The body advances i and the loop header counts only drops, so the
        // final count shows that no drop was skipped.
        for (std::size_t i = 0; i < cells.size(); ++drop) {
            ASSERT_LT(drop, rain.Drops().size());
            ASSERT_EQ(cells[i].What, Kind::Erase);
            const int x = cells[i].X;
            ASSERT_EQ(x, rain.Drops()[drop].Column * 8);
            ++i;
            for (; i < cells.size() && cells[i].What != Kind::Erase; ++i) {
                ASSERT_EQ(cells[i].X, x);
                ASSERT_TRUE(name.contains(cells[i].Character));
                seen.insert(cells[i].Character);
            }
        }
        ASSERT_EQ(drop, rain.Drops().size());
    }
    // The 110 drops draw 2200 letters in 20 ticks, so a letter of the name that never turns up
    // points to a wrong range.
    EXPECT_EQ(seen, name);
}

TEST(EggSlide, IntervalIsFiveMillisecondsScaledByDpiAndAtLeastOne)
{
    // The interval is 5 * system / window, rounded to the nearest whole number: 96 to 144 gives
    // 3.33 and so 3, while 144 to 96 gives 7.5 and so 8. A result of 0.48 is raised to 1, and a
    // window value of 0, which cannot be divided by, gives the plain 5.
    const std::tuple<double, double, int> cases[] = {
        {96, 96, 5}, {96, 144, 3}, {144, 96, 8}, {192, 96, 10}, {96, 1000, 1}, {96, 0, 5},
    };
    for (const auto& [system, window, interval] : cases)
        EXPECT_EQ(EggSlideInterval(system, window), interval) << system << " " << window;
}

// ---- The window ----

struct OpenedHooks
{
    std::vector<QUrl> Urls;
    std::vector<QString> Files;
    std::vector<std::pair<QString, QString>> Errors;
    // The time in milliseconds that the box sees; it stands still until a test assigns a new
    // value.
    std::int64_t Now = 1000;

    // The hooks point back to this object, so it must outlive the box that holds them. Assigning
    // to its fields, as the tests do with Now, takes effect at once in an open box.
    AboutBoxHooks Hooks()
    {
        AboutBoxHooks hooks;
        hooks.OpenUrl = [this](const QUrl& url) { Urls.push_back(url); };
        hooks.OpenFile = [this](const QString& path) { Files.push_back(path); };
        hooks.ShowError = [this](QWidget*, const QString& caption, const QString& text) {
            Errors.emplace_back(caption, text);
        };
        hooks.Clock = [this] { return Now; };
        hooks.Random = Seeded(42);
        return hooks;
    }
};

class AboutBoxWindow : public ::testing::Test
{
protected:
    std::unique_ptr<TAboutBox> Open()
    {
        AboutBoxSettings settings{QStringLiteral("Zelmora"), QStringLiteral("3.4"),
                                  QString::fromStdString(folder.String()),
                                  QStringLiteral("www.example.test")};
        auto box = std::make_unique<TAboutBox>(settings, opened.Hooks());
        box->show();
        // Painting and mouse input need a window that is really on the screen, so the tests start
        // only after it is exposed. A timeout is recorded as a failure, but the box is still
        // returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        return box;
    }

    TemporaryFolder folder;
    // Outlives the boxes, which are local to the test bodies and call back into this object.
    OpenedHooks opened;
};

TEST_F(AboutBoxWindow, ShowsNameVersionAndCaptionsAndStartsTheRain)
{
    const auto box = Open();
    const TAboutBoxUi& ui = box->Ui();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Zelmora"));
    EXPECT_EQ(ui.Label2->text(), QStringLiteral("Zelmora 3.4"));
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("OK"));
    EXPECT_EQ(ui.BitBtn2->text(), QStringLiteral("Info"));
    EXPECT_EQ(ui.Credits1->text(), QStringLiteral("Acknowledgements..."));
    EXPECT_EQ(ui.Howtouninstall1->text(), QStringLiteral("How to uninstall..."));
    EXPECT_EQ(ui.LicensePrivacyPolicy1->text(), QStringLiteral("License..."));
    EXPECT_EQ(box->size(), QSize(446, 374));
    EXPECT_EQ(ui.Panel1->geometry(), QRect(48, 42, 350, 291));
    EXPECT_FALSE(ui.PanelEgg->isVisible());
    EXPECT_EQ(ui.PanelEgg->geometry(), QRect(61, 77, 324, 220));
    EXPECT_FALSE(ui.TimerEgg->isActive());

    EXPECT_TRUE(ui.tmTimer->isActive());
    EXPECT_EQ(ui.tmTimer->interval(), 50);
    // Only a lower bound, 446 / 8 = 55, because the rain may cover a surface larger than the
    // client area.
    EXPECT_GE(box->Rain().MatrixWidth(), 55);
    EXPECT_EQ(box->Rain().Drops().size(), 2u * static_cast<std::size_t>(box->Rain().MatrixWidth()));

    // The rain reaches the window's surface in green shades.
    const auto drawsGreen = [&] {
        // The first pixel with any green decides, and it must be at least as green as it is red or
        // blue. A canvas that is still black gives false, which keeps the wait below going.
        const QImage& canvas = box->Canvas();
        for (int y = 0; y < canvas.height(); y += 2)
            for (int x = 0; x < canvas.width(); ++x) {
                const QColor pixel = canvas.pixelColor(x, y);
                if (pixel.green() > 0)
                    return pixel.green() >= pixel.red() && pixel.green() >= pixel.blue();
            }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return box->Rain().TickCount() >= 3 && drawsGreen(); }));
}

TEST_F(AboutBoxWindow, InfoClickWithin100MsOfTheMenuClosingOnlyForgetsIt)
{
    struct Case
    {
        std::int64_t AfterClose;
        bool Reopens;
    };
    // The limit itself counts as late: a click 99 ms after closing is swallowed, one at 100 ms
    // opens the menu.
    const Case cases[] = {{0, false}, {99, false}, {100, true}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.AfterClose);
        const auto box = Open();
        QMenu* menu = box->Ui().PopupMenu1;
        QTest::mouseClick(box->Ui().BitBtn2, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        EXPECT_EQ(menu->pos(), box->Ui().BitBtn2->mapToGlobal(QPoint(0, 33)));

        // Set before hiding, because the box reads the clock at the moment the menu closes.
        opened.Now = 2000;
        menu->hide();
        ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
        opened.Now = 2000 + c.AfterClose;
        box->BitBtn2Click();
        // A menu that must stay closed gives no condition to wait for, so pending events are
        // served once before looking.
        QCoreApplication::processEvents();
        EXPECT_EQ(menu->isVisible(), c.Reopens);
        if (c.Reopens)
            continue;
        // The record is gone: the next click opens the menu however soon it comes.
        box->BitBtn2Click();
        EXPECT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        menu->hide();
    }
}

TEST_F(AboutBoxWindow, LinksOpenTheMakersPages)
{
    const auto box = Open();
    QTest::mouseClick(box->Ui().Label5, Qt::LeftButton);
    EXPECT_FALSE(box->Dragging());
    box->Ui().Credits1->trigger();
    box->Ui().Howtouninstall1->trigger();

    EXPECT_EQ(box->Ui().Label5->text(), QStringLiteral("www.example.test"));
    EXPECT_EQ(box->Ui().Label5->toolTip(), QStringLiteral("https://www.example.test"));
    // The setting holds only the site's name; the scheme and the page paths are added on opening.
    // The uninstall page is opened with http and the other two with https.
    EXPECT_EQ(
        opened.Urls,
        (std::vector<QUrl>{
            QUrl(QStringLiteral("https://www.example.test")),
            QUrl(QStringLiteral("https://www.example.test/blog/credits-and-acknowledgements/")),
            QUrl(QStringLiteral(
                "http://www.example.test/blog/how-to-uninstall-kestrum-software/"))}));
    EXPECT_TRUE(opened.Files.empty());
}

TEST_F(AboutBoxWindow, LicenseOpensTheFileBesideTheProgramOrSaysItIsMissing)
{
    enum class Beside
    {
        File,
        Nothing,
        Folder
    };
    for (const Beside beside : {Beside::File, Beside::Nothing, Beside::Folder}) {
        SCOPED_TRACE(static_cast<int>(beside));
        // Clears what the previous round left, whether file or folder; it is no error when nothing
        // is there.
        std::filesystem::remove_all(folder.Path() / "license.txt");
        if (beside == Beside::File)
            folder.Write("license.txt", "terms");
        if (beside == Beside::Folder)
            std::filesystem::create_directory(folder.Path() / "license.txt");
        // Empties the records in place, so the hooks of the next box still point to a valid
        // object.
        opened = {};
        const auto box = Open();
        box->Ui().LicensePrivacyPolicy1->trigger();

        if (beside == Beside::File) {
            EXPECT_EQ(opened.Files, std::vector<QString>{QString::fromStdString(
                                        (folder.Path() / "license.txt").string())});
            EXPECT_TRUE(opened.Errors.empty());
        } else {
            // A folder named license.txt counts as missing, so a check that merely asks whether
            // the path exists would not pass.
            EXPECT_TRUE(opened.Files.empty());
            EXPECT_EQ(opened.Errors,
                      (std::vector<std::pair<QString, QString>>{
                          {QStringLiteral("License"), QStringLiteral("File not found!")}}));
        }
        EXPECT_TRUE(opened.Urls.empty());
        EXPECT_TRUE(box->isVisible());
    }
}

TEST_F(AboutBoxWindow, EscapeOnEitherButtonAndOkClose)
{
    for (const bool onInfo : {false, true}) {
        const auto box = Open();
        QPushButton* button = onInfo ? box->Ui().BitBtn2 : box->Ui().BitBtn1;
        // The key goes to the focused button first, so this shows that neither button keeps Escape
        // from the dialog.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); })) << onInfo;
    }
    const auto box = Open();
    QTest::mouseClick(box->Ui().BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); }));
    EXPECT_EQ(box->result(), QDialog::Accepted);
}

TEST_F(AboutBoxWindow, TheIconSlidesThePanelAwayAndThePictureBringsItBack)
{
    const auto box = Open();
    const TAboutBoxUi& ui = box->Ui();
    QTest::mouseDClick(ui.VirtualImage1, Qt::LeftButton);
    EXPECT_TRUE(ui.PanelEgg->isVisible());
    EXPECT_TRUE(ui.TimerEgg->isActive());
    EXPECT_EQ(ui.TimerEgg->interval(), 5);
    ASSERT_TRUE(WaitFor([&] { return ui.Panel1->x() > 48; }));
    // Both pictures ignore double-clicks while the panel slides.
    const int sliding = ui.Panel1->x();
    QTest::mouseDClick(ui.ImageEgg, Qt::LeftButton);
    EXPECT_TRUE(ui.PanelEgg->isVisible());
    EXPECT_EQ(ui.Panel1->x(), sliding);
    QTest::mouseDClick(ui.VirtualImage1, Qt::LeftButton);
    EXPECT_EQ(ui.Panel1->x(), sliding);

    ASSERT_TRUE(WaitFor([&] { return !ui.TimerEgg->isActive(); }));
    // The panel moves in steps of 5 pixels and stops at the first position beyond the window's
    // width. From 48 with a width of 446 that is 48 + 80 * 5 = 448.
    EXPECT_GT(ui.Panel1->x(), box->width());
    EXPECT_LE(ui.Panel1->x(), box->width() + 5);
    EXPECT_EQ((ui.Panel1->x() - 48) % 5, 0);
    EXPECT_EQ(ui.Panel1->y(), 42);

    QTest::mouseDClick(ui.ImageEgg, Qt::LeftButton);
    // No waiting here: the way back is a single jump made while the double-click is handled.
    EXPECT_FALSE(ui.PanelEgg->isVisible());
    EXPECT_EQ(ui.Panel1->pos(), QPoint(48, 42));
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint global)
{
    // Follows Qt's rules for mouse events: a move names no button of its own and lists the held
    // one, and a release no longer lists the button let go.
    const Qt::MouseButtons held = type == QEvent::MouseMove          ? Qt::MouseButtons(button)
                                  : type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
                                                                     : Qt::NoButton;
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    // sendEvent returns only after the event has been handled, so Dragging can be checked right
    // after the call.
    QApplication::sendEvent(widget, &event);
}

TEST_F(AboutBoxWindow, DraggingMovesTheWindowByTheMouseTravel)
{
    const auto box = Open();
    const TAboutBoxUi& ui = box->Ui();
    struct Case
    {
        const char* Name;
        QWidget* Widget;
        Qt::MouseButton Button;
        bool Drags;
    };
    const Case cases[] = {
        {"window", box.get(), Qt::LeftButton, true},
        {"panel", ui.Panel1, Qt::LeftButton, true},
        {"name", ui.Label2, Qt::MiddleButton, true},
        {"logo", ui.Image2, Qt::LeftButton, true},
        {"icon", ui.VirtualImage1, Qt::LeftButton, true},
        {"picture", ui.ImageEgg, Qt::LeftButton, true},
        {"right button", ui.Panel1, Qt::RightButton, false},
        {"site link", ui.Label5, Qt::LeftButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Read anew for each case, since a drag leaves the window where it was dropped.
        const QPoint start = box->pos();
        const QPoint grab(start + QPoint(100, 60));
        SendMouse(c.Widget, QEvent::MouseButtonPress, c.Button, grab);
        EXPECT_EQ(box->Dragging(), c.Drags);
        SendMouse(c.Widget, QEvent::MouseMove, c.Button, grab + QPoint(30, 20));
        // Travel counts from the point of the press, not from the previous move: the window ends
        // at 25, 50 from its start, where adding up both moves would give 55, 70.
        SendMouse(c.Widget, QEvent::MouseMove, c.Button, grab + QPoint(25, 50));
        const QPoint expected = c.Drags ? start + QPoint(25, 50) : start;
        // The window system may apply a move later, so the position is waited for rather than read
        // once.
        EXPECT_TRUE(WaitFor([&] { return box->pos() == expected; }, std::chrono::seconds(5)))
            << box->pos().x() << "," << box->pos().y();
        SendMouse(c.Widget, QEvent::MouseButtonRelease, c.Button, grab + QPoint(25, 50));
        EXPECT_FALSE(box->Dragging());
    }
    // The site link was pressed, moved over and released as well, and that must not count as a
    // click on it.
    EXPECT_TRUE(opened.Urls.empty());
}

} // namespace
} // namespace zelmora

// Leaves the run to the shared window test runner, whose result becomes the exit code.
int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
