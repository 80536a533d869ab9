/*
 * A spin box for 32-bit integers that keeps its value as the text of its line edit: Value parses
 * that text on each call and SetValue writes to it, so there is no second copy to keep in step.
 * Typed text may lie outside the bounds for a while; Bound is applied by SetValue, by stepping and
 * when the field loses focus. Text that is no number, such as "" or "-", reads as the minimum.
 */
#include "TSpinEdit.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace zelmora {
namespace {

// An optional sign and decimal digits that fit in 32 bits.
std::optional<std::int32_t> DecimalOf(const QString& text)
{
    std::string digits = text.toStdString();
    // from_chars accepts a minus sign but no plus, so "+12" is parsed as "12".
    if (digits.starts_with('+'))
        digits.erase(0, 1);
    std::int32_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // The check on stop refuses trailing characters, as in "12a"; error catches numbers beyond 32
    // bits, such as 3000000000.
    if (digits.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

TSpinEdit::TSpinEdit(std::int32_t minValue, std::int32_t maxValue, QWidget* parent)
    : QAbstractSpinBox(parent), m_min(minValue), m_max(maxValue)
{
    lineEdit()->setText(QString::number(m_min));
}

std::int32_t TSpinEdit::Value() const
{
    return DecimalOf(lineEdit()->text()).value_or(m_min);
}

void TSpinEdit::SetValue(std::int32_t value)
{
    const QString text = QString::number(Bound(value));
    // Writing equal text again would move the cursor to the end.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void TSpinEdit::OnChange(std::function<void(std::int32_t value)> handler)
{
    // Runs on each edit with the value not yet bounded. A further call adds a handler and does not
    // replace the first.
    connect(lineEdit(), &QLineEdit::textChanged, this,
            [this, handler = std::move(handler)] { handler(Value()); });
}

QValidator::State TSpinEdit::validate(QString& input, int&) const
{
    // The keys a number is typed with; the text between them need not be a number yet.
    static const QRegularExpression typable(QStringLiteral("^[+-]?[0-9]*$"));
    return typable.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

void TSpinEdit::fixup(QString&) const
{
    // The text stays as typed: it is what the field reports.
}

void TSpinEdit::stepBy(int steps)
{
    // The sum is made in 64 bits, so stepping up from 2147483647 stops there instead of
    // overflowing.
    SetValue(Bound(std::int64_t{Value()} + steps));
}

std::int32_t TSpinEdit::Bound(std::int64_t value) const noexcept
{
    const std::int64_t low = Bounded() ? m_min : std::numeric_limits<std::int32_t>::min();
    const std::int64_t high = Bounded() ? m_max : std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const std::int32_t value = Value();
    StepEnabled enabled = StepNone;
    // A step that Bound undoes is disabled: with a maximum of 10 and a value of 10, 11 comes back
    // as 10.
    if (Bound(std::int64_t{value} + 1) != value)
        enabled |= StepUpEnabled;
    if (Bound(std::int64_t{value} - 1) != value)
        enabled |= StepDownEnabled;
    return enabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // Text that does not parse is left as it stands.
    if (const std::optional<std::int32_t> typed = DecimalOf(lineEdit()->text()))
        SetValue(*typed);
}

QSize TSpinEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Both ends are measured, since a minus sign can make the lower one wider.
    const int textWidth = std::max(
        metrics.horizontalAdvance(QString::number(Bound(std::numeric_limits<std::int64_t>::min()))),
        metrics.horizontalAdvance(
            QString::number(Bound(std::numeric_limits<std::int64_t>::max()))));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(textWidth + metrics.horizontalAdvance(QLatin1Char(' ')) + 2,
                        lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize TSpinEdit::minimumSizeHint() const
{
    return sizeHint();
}

} // namespace zelmora
