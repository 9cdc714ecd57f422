/*
 * Checks the rule that drops messages of a nick that writes too fast. IsFlooding keeps a record
 * per nick in the table, with a count and the time of the last message, and changes it with every
 * call, so results depend on the order of calls. Times are parts of a day without a date.
 */
#include "bot/FloodGuard.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

// Times of day are fractions of a day, so a second is 1/86400.
constexpr double Second = 1.0 / 86400;

// Sends messages at the given times (seconds of the day) and returns which were dropped.
std::string Send(FloodTable& table, const std::string& nick, std::initializer_list<double> seconds) {
    std::string dropped;
    for (const double at : seconds) {
        dropped += IsFlooding(table, nick, at * Second) ? 'x' : '.';
    }
    return dropped;
}

// The fourth quick message is the first to go. A gap under 11.108 s drops it; from there up to
// 13.7 s it is answered but the count stays, so 114 passes and 119 is dropped. A longer gap, such
// as 20 s, starts the count again.
TEST(IsFlooding, ThresholdsAndResets) {
    const struct {
        const char* name;
        std::initializer_list<double> seconds;
        const char* dropped;
    } cases[] = {
        {"three quick ones pass", {100, 100.1, 100.2}, "..."},
        {"the fourth 5 s after the third is dropped", {100, 101, 102, 107}, "...x"},
        {"12 s: answered, count stays, the next quick one dropped", {100, 101, 102, 114, 119}, "....x"},
        {"20 s: answered and the count starts again", {100, 101, 102, 122, 123, 124}, "......"},
        {"dropped messages still count and move the time", {100, 101, 102, 105, 110, 115, 120}, "...xxxx"},
        {"exactly 11.108 s is not a flood", {100, 101, 102, 113.108}, "...."},
        {"just under 11.108 s is", {100, 101, 102, 113.107}, "...x"},
        {"exactly 13.7 s does not reset", {100, 101, 102, 115.7, 116}, "....x"},
    };
    for (const auto& c : cases) {
        FloodTable table;
        EXPECT_EQ(Send(table, "nick", c.seconds), c.dropped) << c.name;
    }
}

TEST(IsFlooding, AfterMidnightTheGapIsNegativeAndTheMessageDropped) {
    FloodTable table;
    EXPECT_EQ(Send(table, "owl", {86390, 86391, 86392, 86393.5}), "...x");
    // The gap is 30 - 86393.5 = -86363.5 s, which is below 11.108 s like any quick one.
    EXPECT_TRUE(IsFlooding(table, "owl", 30 * Second));
}

TEST(IsFlooding, RecordsAreByExactNickCutTo100Characters) {
    FloodTable table;
    EXPECT_EQ(Send(table, "Ann", {1, 1, 1}), "...");
    EXPECT_EQ(Send(table, "ann", {1, 1, 1}), "..."); // another record
    // The three messages of "ann" in between did not touch this record: it is the fourth for
    // "Ann".
    EXPECT_EQ(Send(table, "Ann", {1}), "x");
    const std::string longNick(100, 'n');
    EXPECT_EQ(Send(table, longNick + "1", {5, 5, 5}), "...");
    EXPECT_EQ(Send(table, longNick + "2", {5}), "x"); // shares the record
    // "Ann", "ann" and the shared long nick make three.
    EXPECT_EQ(table.FloodCount, 3);
}

TEST(IsFlooding, ANickThatFindsTheTableFullGoesUnguarded) {
    FloodTable table;
    for (int i = 0; i < FloodSlots; ++i) {
        IsFlooding(table, "n" + std::to_string(i), 0);
    }
    // Six at the same moment would lose the last three if the nick had a record.
    EXPECT_EQ(Send(table, "late", {1, 1, 1, 1, 1, 1}), "......");
    EXPECT_EQ(table.FloodCount, FloodSlots);
}

} // namespace
} // namespace velisara
