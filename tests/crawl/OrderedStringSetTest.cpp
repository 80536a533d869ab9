#include "OrderedStringSet.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace zelmora {
namespace {

TEST(OrderedStringSetTest, KeepsFirstAppearanceOrderAndRejectsExactDuplicates)
{
    OrderedStringSet set;
    EXPECT_TRUE(set.Append("http://h/a"));
    EXPECT_TRUE(set.Append("http://h/a/"));
    EXPECT_TRUE(set.Append("HTTP://h/a"));
    EXPECT_TRUE(set.Append(""));
    EXPECT_FALSE(set.Append("http://h/a"));
    EXPECT_FALSE(set.Append(""));
    ASSERT_EQ(set.Count(), 4u);
    EXPECT_EQ(set.At(0), "http://h/a");
    EXPECT_EQ(set.At(1), "http://h/a/");
    EXPECT_EQ(set.At(2), "HTTP://h/a");
    EXPECT_EQ(set.At(3), "");
    EXPECT_TRUE(set.Contains("HTTP://h/a"));
    EXPECT_FALSE(set.Contains("http://h/A"));
    EXPECT_THROW(static_cast<void>(set.At(4)), std::out_of_range);
}

TEST(OrderedStringSetTest, StaysExactAcrossGrowthAndBigEntries)
{
    OrderedStringSet set;
    const std::string big(300'000, 'x'); // larger than a storage block
    std::string embeddedNul("a\0b", 3);
    ASSERT_TRUE(set.Append(embeddedNul));
    ASSERT_TRUE(set.Append(big));
    for (int i = 0; i < 50'000; ++i)
        ASSERT_TRUE(set.Append("http://host/" + std::to_string(i)));
    for (int i = 0; i < 50'000; i += 7)
        ASSERT_FALSE(set.Append("http://host/" + std::to_string(i)));
    EXPECT_FALSE(set.Append(big));
    EXPECT_TRUE(set.Contains(std::string("a\0b", 3)));
    EXPECT_FALSE(set.Contains("a"));
    ASSERT_EQ(set.Count(), 50'002u);
    EXPECT_EQ(set.At(0), embeddedNul);
    EXPECT_EQ(set.At(1), big);
    EXPECT_EQ(set.At(50'001), "http://host/49999");

    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Contains(big));
    EXPECT_TRUE(set.Append(big));
}

} // namespace
} // namespace zelmora
