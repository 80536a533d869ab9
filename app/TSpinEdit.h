// A spin field whose text is its value, as the window's option rows have it: what is typed is
// reported as typed (a text that is no integer as the fallback), and only leaving the field pulls
// a number back into the bounds.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>
#include <functional>

class QLineEdit;

namespace zelmora {

class TSpinEdit : public QAbstractSpinBox
{
public:
    // Equal bounds mean no bounds, as with the platform's spin edit. The fallback is the lower
    // bound, so 0 for a field without bounds.
    TSpinEdit(std::int32_t minValue, std::int32_t maxValue, QWidget* parent = nullptr);

    // The text read as a decimal integer; the fallback when it is none.
    std::int32_t Value() const;
    // Shows the value, kept within the bounds.
    void SetValue(std::int32_t value);
    // Runs after each change of the text, with the value the field now reports.
    void OnChange(std::function<void(std::int32_t value)> handler);
    QLineEdit* Editor() const { return lineEdit(); }

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool Bounded() const noexcept { return m_min != m_max; }
    std::int32_t Bound(std::int64_t value) const noexcept;

    std::int32_t m_min;
    std::int32_t m_max;
};

} // namespace zelmora
