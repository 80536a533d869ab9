/*
 * Checks a list of strings that keeps the order of insertion and can tell whether a string is
 * already in it. Append refuses a string that is listed, while AppendAlways lists it again; both
 * feed the same list and the same lookup. The tests read entries back by position with At and go
 * through enough entries to make the storage and the index grow.
 */
#include "OrderedStringSet.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace zelmora {
namespace {

// Strings are compared byte by byte: a trailing slash or another letter case makes a different
// entry, and the empty string is an entry like any other.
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
    // Index 4 equals the count and is the first one out of range. The cast drops the result, as
    // only the exception matters.
    EXPECT_THROW(static_cast<void>(set.At(4)), std::out_of_range);
}

TEST(OrderedStringSetTest, StaysExactAcrossGrowthAndBigEntries)
{
    OrderedStringSet set;
    const std::string big(300'000, 'x'); // larger than a storage block
    // The explicit length keeps the NUL inside the string. Were it cut there, Contains("a") below
    // would be true.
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
    // The two special strings and 50,000 URLs; the refused repeats add nothing, so the last URL is
    // at index 50,001.
    ASSERT_EQ(set.Count(), 50'002u);
    EXPECT_EQ(set.At(0), embeddedNul);
    EXPECT_EQ(set.At(1), big);
    EXPECT_EQ(set.At(50'001), "http://host/49999");

    // Clearing must empty the lookup as well as the list, or the big string would be refused
    // afterwards.
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Contains(big));
    EXPECT_TRUE(set.Append(big));
}

TEST(OrderedStringSetTest, AppendAlwaysListsRepeatsWhileAppendStillRefusesThem)
{
    OrderedStringSet set;
    set.AppendAlways("http://h/a");
    set.AppendAlways("http://h/a");
    EXPECT_TRUE(set.Append("http://h/b"));
    set.AppendAlways("http://h/a");
    set.AppendAlways("");
    set.AppendAlways("");
    // A string listed only through AppendAlways is known to Append too.
    EXPECT_FALSE(set.Append("http://h/a"));
    EXPECT_FALSE(set.Append("http://h/b"));
    EXPECT_FALSE(set.Append(""));
    set.AppendAlways("http://h/b");
    EXPECT_TRUE(set.Contains("http://h/a"));
    EXPECT_TRUE(set.Contains(""));
    EXPECT_FALSE(set.Contains("http://h/c"));

    std::vector<std::string_view> listed;
    for (std::size_t i = 0; i < set.Count(); ++i)
        listed.emplace_back(set.At(i));
    EXPECT_EQ(listed, (std::vector<std::string_view>{"http://h/a", "http://h/a", "http://h/b",
                                                     "http://h/a", "", "", "http://h/b"}));
}

// The index is rebuilt as it grows; repeats must neither fill it nor hide later entries.
TEST(OrderedStringSetTest, RepeatsStayExactAcrossGrowth)
{
    OrderedStringSet set;
    constexpr int distinct = 20'000;
    for (int i = 0; i < distinct; ++i) {
        set.AppendAlways("http://host/" + std::to_string(i));
        // i / 2 is never larger than i, so it is always listed already. Round 7 puts 7 at index 14
        // and a repeated 3 at index 15.
        set.AppendAlways("http://host/" + std::to_string(i / 2));
    }
    ASSERT_EQ(set.Count(), 2u * distinct);
    for (int i = 0; i < distinct; ++i) {
        ASSERT_EQ(set.At(2 * i), "http://host/" + std::to_string(i));
        ASSERT_EQ(set.At(2 * i + 1), "http://host/" + std::to_string(i / 2));
        // A refused Append must leave the count alone, or the last check would not find its entry
        // at index 40,000.
        ASSERT_FALSE(set.Append("http://host/" + std::to_string(i)));
    }
    EXPECT_FALSE(set.Contains("http://host/" + std::to_string(distinct)));
    EXPECT_TRUE(set.Append("http://host/" + std::to_string(distinct)));
    EXPECT_EQ(set.At(2 * distinct), "http://host/" + std::to_string(distinct));
}

} // namespace
} // namespace zelmora
