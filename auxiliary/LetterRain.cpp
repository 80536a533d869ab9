/*
 * Moves falling drops over a grid of character cells and turns each step into a list of cells to
 * draw. Start stores the surface size and Reset derives the grid and drops from it; each Tick then
 * draws every drop where it stands before moving it. All chance comes from one random source, so a
 * source with fixed numbers gives a repeatable rain.
 */
#include "LetterRain.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace zelmora {

RandomSource SystemRandomSource()
{
    // Shared, because copies of the returned function must go on with one sequence instead of each
    // repeating it.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine](int limit) {
        return std::uniform_int_distribution<int>(0, std::max(limit, 1) - 1)(*engine);
    };
}

namespace {

QColor RainColour(int level)
{
    return QColor(level * 150 / 255, level, level * 100 / 255);
}

} // namespace

QColor RainHeadColour(int brightness)
{
    // Brightness 99 gives level 252 and the colour (148, 252, 98); the trail has a third of that
    // level, 84.
    return RainColour(brightness * 255 / 100);
}

QColor RainTrailColour(int brightness)
{
    return RainColour(brightness * 255 / 100 / 3);
}

LetterRain::LetterRain(QString text, RandomSource random)
    : m_text(std::move(text)), m_random(random ? std::move(random) : SystemRandomSource())
{}

int LetterRain::Random(int limit) const
{
    // An empty range gives 0 without drawing, so a window too small for one row still works.
    return limit <= 0 ? 0 : m_random(limit);
}

void LetterRain::Start(int width, int height)
{
    m_tick = 0;
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    Reset();
}

void LetterRain::Reset()
{
    // Only whole cells count: 446 by 374 pixels give 55 columns and 31 rows, hence 110 drops.
    m_matrixWidth = std::max(m_bitmapWidth, 0) / CharWidth;
    m_matrixHeight = std::max(m_bitmapHeight, 0) / CharHeight;
    m_drops.clear();
    const int wanted = 2 * m_matrixWidth;
    for (int i = 0; i < wanted; ++i)
        AddDrop();
}

void LetterRain::AddDrop()
{
    if (m_drops.size() >= static_cast<std::size_t>(MaxDrops) || m_matrixWidth <= 0)
        return;
    RainDrop drop;
    // Drops go round the columns in turn: with 55 columns, drops 0 and 55 both fall in column 0.
    drop.Column = static_cast<int>(m_drops.size()) % m_matrixWidth;
    drop.Row = Random(m_matrixHeight);
    drop.Speed = 1 + Random(3);
    drop.Brightness = Random(100);
    m_drops.push_back(drop);
}

std::vector<RainCell> LetterRain::Tick()
{
    std::vector<RainCell> cells;
    cells.reserve(m_drops.size() * 3);
    for (RainDrop& drop : m_drops) {
        const QChar c = m_text.isEmpty() ? QChar(u' ') : m_text.at(Random(m_text.size()));
        DrawCharacter(drop, c, cells);
        if (m_tick % std::max(drop.Speed, 1) == 0) {
            ++drop.Row;
            // The head may run two rows past the grid: with 31 rows it is still drawn at row 32,
            // and starts again at 0 instead of going to 33.
            if (drop.Row > m_matrixHeight + 1) {
                drop.Row = 0;
                drop.Speed = 1 + Random(3);
                drop.Brightness = Random(100);
            }
        }
    }
    ++m_tick;
    return cells;
}

void LetterRain::DrawCharacter(RainDrop& drop, QChar c, std::vector<RainCell>& cells) const
{
    drop.Character = c;
    const int x = drop.Column * CharWidth;
    // The cell 40 rows behind the head, wrapped until it is in the grid: with 31 rows, head row 5
    // gives -35, then -3, then 29. Each turn adds at least 1, so the loop ends.
    int erased = drop.Row - TrailLength;
    while (erased < 0)
        erased += m_matrixHeight + 1;
    // Erased first, so that a trail or head falling on the same cell is drawn over the black.
    cells.push_back({RainCell::Kind::Erase, x, erased * CharHeight, QChar(), QColor(Qt::black)});
    if (drop.Row > 0)
        cells.push_back({RainCell::Kind::Trail, x, (drop.Row - 1) * CharHeight, c,
                         RainTrailColour(drop.Brightness)});
    cells.push_back(
        {RainCell::Kind::Head, x, drop.Row * CharHeight, c, RainHeadColour(drop.Brightness)});
}

} // namespace zelmora
