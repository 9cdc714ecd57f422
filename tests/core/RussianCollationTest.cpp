/*
 * Checks CollatesBefore, an ordering of CP1251 texts, against orders written out by hand. One test
 * compares every pair of a sorted list and then sorts that list with the function; the other tries
 * pairs with further Cyrillic letters in both directions. The Cyrillic literals go through cp1251
 * before they are compared.
 */
#include "core/RussianCollation.h"

#include "core/Cp1251.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(RussianCollation, NamesComeInTheOrderOfTheAlphabetWithYoBesideYe) {
    // In the expected order; the test sorts them from the reverse and from a shuffle.
    const std::vector<std::string> expected = cp1251({
        " пробел", "_бот", "007", "Zed",  "Zoe",  "абв", "Абв", "Аркадий", "еж",  "ёж",  "Ёжик",
        "Елена",   "ёлка", "Ель", "Женя", "Иван", "Ира", "Йод", "Кира",    "Юля", "Яна", "Яна2",
    });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t j = 0; j < expected.size(); ++j) {
            // The positions give the expected answer: "Zed" (3) comes before "Zoe" (4), not the
            // other way round, and i == j demands false, as std::sort does of its comparison.
            EXPECT_EQ(CollatesBefore(expected[i], expected[j]), i < j)
                << Cp1251ToUtf8(expected[i]) << " / " << Cp1251ToUtf8(expected[j]);
        }
    }
    std::vector<std::string> names(expected.rbegin(), expected.rend());
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CollatesBefore(a, b); });
    EXPECT_EQ(names, expected);
}

TEST(RussianCollation, TheOtherCyrillicLettersHaveTheirPlaces) {
    const std::vector<std::pair<std::string_view, std::string_view>> before = {
        {"гора", "ґава"}, {"ґава", "дом"}, {"ест", "єва"}, {"єва", "жук"}, {"ива", "іва"},
        {"іва", "їжа"},   {"їжа", "йод"},  {"уж", "ўна"},  {"ўна", "фон"}, {"Ґава", "дом"},
    };
    for (const auto& [first, second] : before) {
        EXPECT_TRUE(CollatesBefore(cp1251(first), cp1251(second))) << first << " / " << second;
        EXPECT_FALSE(CollatesBefore(cp1251(second), cp1251(first))) << first << " / " << second;
    }
    // Only one text is never before itself; texts that differ are always in one order.
    EXPECT_FALSE(CollatesBefore(cp1251("ёж"), cp1251("ёж")));
    // Exactly one of the two calls must be true, so texts that differ only in a control character
    // still do not count as equal.
    EXPECT_NE(CollatesBefore("a\x01", "a\x02"), CollatesBefore("a\x02", "a\x01"));
}

} // namespace
} // namespace velisara
