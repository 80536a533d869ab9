// The arithmetic of the About box's rain of falling letters, apart from any window so it can be
// checked cell by cell.
#pragma once

#include <QChar>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zelmora {

// Gives a whole number in [0, limit); limit is at least 1.
using RandomSource = std::function<int(int limit)>;

// A random source seeded from the system, for the window when no other is given.
RandomSource SystemRandomSource();

struct RainDrop
{
    int Column = 0;
    int Row = 0;        // grid row of the head
    int Speed = 1;      // the head moves on every Speed-th tick
    int Brightness = 0; // 0 to 99
    QChar Character;    // the last one drawn
};

// One step of drawing on the window's surface, in pixels; Erase fills a cell with black, the
// others draw Character with a black background and its top-left corner at (X, Y).
struct RainCell
{
    enum class Kind
    {
        Erase,
        Trail,
        Head
    };
    Kind What = Kind::Erase;
    int X = 0;
    int Y = 0;
    QChar Character;
    QColor Colour;

    friend bool operator==(const RainCell&, const RainCell&) = default;
};

// The head and trail colours of a drop with the given brightness.
QColor RainHeadColour(int brightness);
QColor RainTrailColour(int brightness);

// The arithmetic of the letter rain, apart from any window so it can be checked cell by cell.
class LetterRain
{
public:
    static constexpr int CharWidth = 8;
    static constexpr int CharHeight = 12;
    static constexpr int MaxDrops = 5000;
    static constexpr int TrailLength = 40;

    LetterRain(QString text, RandomSource random);

    // New grid for a surface of the given size, tick counter 0 and two drops per column.
    void Start(int width, int height);
    // Grid from the stored surface size, fresh drops; the counter goes on.
    void Reset();
    // Adds one drop to the next column; nothing beyond MaxDrops.
    void AddDrop();
    // Moves every drop once and gives the cells to draw, in order.
    std::vector<RainCell> Tick();

    int MatrixWidth() const { return m_matrixWidth; }
    int MatrixHeight() const { return m_matrixHeight; }
    int BitmapWidth() const { return m_bitmapWidth; }
    int BitmapHeight() const { return m_bitmapHeight; }
    std::int64_t TickCount() const { return m_tick; }
    const std::vector<RainDrop>& Drops() const { return m_drops; }
    std::vector<RainDrop>& Drops() { return m_drops; }

private:
    void DrawCharacter(RainDrop& drop, QChar c, std::vector<RainCell>& cells) const;
    int Random(int limit) const;

    QString m_text;
    RandomSource m_random;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    int m_matrixWidth = 0;
    int m_matrixHeight = 0;
    std::int64_t m_tick = 0;
    std::vector<RainDrop> m_drops;
};

} // namespace zelmora
