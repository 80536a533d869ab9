/*
 * Checks how a signed 64-bit number becomes text with a separator between groups of three digits,
 * counted from the right. One table varies the number and keeps the comma, another varies the
 * separator, and a test between them calls without one.
 */
#include "FormatCount.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace zelmora {
namespace {

// The minimum has no positive counterpart in 64 bits, so code that drops the sign by plain
// negation would overflow on it.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

TEST(FormatCountTest, GroupsDigitsInThrees)
{
    struct Case
    {
        std::int64_t value;
        std::string_view expected;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {12345, "12,345"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {1000000, "1,000,000"},
        {999999999, "999,999,999"},
        {kMax, "9,223,372,036,854,775,807"},
        // The sign is never followed by a separator.
        {-1, "-1"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-123456, "-123,456"},
        {-1234567, "-1,234,567"},
        {kMin, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatCount(c.value, ","), c.expected);
    }
}

TEST(FormatCountTest, DefaultSeparatorIsComma)
{
    EXPECT_EQ(FormatCount(1234), "1,234");
}

TEST(FormatCountTest, UsesTheGivenSeparatorVerbatim)
{
    struct Case
    {
        std::int64_t value;
        std::string_view separator;
        std::string_view expected;
    };
    // The separator goes in whole, whatever its length: U+202F takes three bytes in UTF-8, so
    // -1234567 becomes 14 bytes, a sign, seven digits and two separators. 999 has no group
    // boundary and stays free of it.
    const Case cases[] = {
        {1234567, ".", "1.234.567"},
        {1234567, "", "1234567"},
        {1234567, "'", "1'234'567"},
        // Locales that group with a (narrow) no-break space give a multi-byte separator.
        {1234567, "\u00A0", "1\u00A0234\u00A0567"},
        {-1234567, "\u202F", "-1\u202F234\u202F567"},
        {kMin, "\u202F", "-9\u202F223\u202F372\u202F036\u202F854\u202F775\u202F808"},
        {999, "\u202F", "999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatCount(c.value, c.separator), c.expected);
    }
}

} // namespace
} // namespace zelmora
