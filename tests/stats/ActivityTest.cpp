#include "stats/Activity.h"

#include "core/IniFile.h"
#include "stats/BotStores.h"
#include "support/BotFixture.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::ReadFile;
using test::WriteFile;

class Activity : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        Join("pc1", cp1251("Вася"));
    }
    // The store's text with these counts: hours 00 to 23, then Mon to Sun.
    static std::string StoreText(const std::map<int, int>& hours, const std::map<int, int>& days) {
        std::string text = "[Hours]\r\n";
        for (int hour = 0; hour < 24; ++hour) {
            text += ActivityHourKey(hour) + "=" + std::to_string(hours.contains(hour) ? hours.at(hour) : 0) +
                    "\r\n";
        }
        text += "[Weekdays]\r\n";
        for (int day = 0; day < 7; ++day) {
            text += std::string(ActivityWeekdayKeys[day]) + "=" +
                    std::to_string(days.contains(day) ? days.at(day) : 0) + "\r\n";
        }
        return text;
    }
    void SayAt(int hour, int weekday, const std::string& text = "hello") {
        clock.Set(LocalTime{2024, 12, 15 + weekday, hour, 30, 0, 0, weekday});
        Say("pc1", text);
    }
};

TEST_F(Activity, PostsCountByHourAndWeekdayAndWaitInMemoryUntilTheSave) {
    SayAt(0, 0);  // Sunday midnight
    SayAt(23, 6); // Saturday night
    SayAt(23, 1); // Monday
    SayAt(14, 1);
    Say("pc1", "");             // an empty text is no post
    Join("pc2", cp1251("Оля")); // nor is an arrival
    EXPECT_FALSE(std::filesystem::exists(home / "Activity"));
    SavePendingActivity(app->Started().Stores);
    EXPECT_EQ(ReadFile(home / "Activity"), StoreText({{0, 1}, {14, 1}, {23, 2}}, {{0, 2}, {5, 1}, {6, 1}}));
    EXPECT_TRUE(app->Started().Stores.PendingActivity.Empty());
    SavePendingActivity(app->Started().Stores); // nothing waiting: not even read
    SayAt(14, 2);
    SavePendingActivity(app->Started().Stores);
    const ActivityCounts counts = ReadActivity(home / "Activity");
    EXPECT_EQ(counts.Hours[14], 2);
    EXPECT_EQ(counts.Hours[23], 2);
    EXPECT_EQ(counts.Weekdays[1], 1); // Tuesday
    EXPECT_EQ(counts.Weekdays[0], 2);
}

// The operator may edit the store while the bot runs: the counts that wait go on top of what it holds at
// the save, and every other line stays as it is.
TEST_F(Activity, TheTimedSaveWritesTheChannelsCountsFirst) {
    // The channel's counts wait longer than the posts by the hour: when these are saved, those are too.
    statsSaveGap = std::chrono::hours(1);
    activitySaveGap = std::chrono::milliseconds(10);
    Start();
    Join("pc1", "A");
    Say("pc1", "first");
    Say("pc1", "second");
    ASSERT_TRUE(
        loop.RunUntil([&] { return std::filesystem::exists(home / "Activity"); }, std::chrono::seconds(5)));
    EXPECT_EQ(ReadActivity(home / "Activity").Hours[14], 2);
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 2);
}

TEST_F(Activity, AnOperatorsEditIsKeptAndTheCountsGoOnTopOfIt) {
    SayAt(9, 3);
    SavePendingActivity(app->Started().Stores);
    SayAt(9, 3);
    SayAt(10, 3);
    WriteFile(home / "Activity", "; counted since the move\r\n[Hours]\r\n09=100\r\n[Weekdays]\r\nWed=7\r\n"
                                 "Sun=zero\r\n");
    SavePendingActivity(app->Started().Stores);
    const std::string text = ReadFile(home / "Activity");
    EXPECT_EQ(text.rfind("; counted since the move\r\n[Hours]\r\n09=101\r\n", 0), 0u) << text;
    const ActivityCounts counts = ReadActivity(home / "Activity");
    EXPECT_EQ(counts.Hours[9], 101);
    EXPECT_EQ(counts.Hours[10], 1);
    EXPECT_EQ(counts.Weekdays[2], 9);
    EXPECT_NE(text.find("Sun=0\r\n"), std::string::npos) << "a value that is not a number counts from 0";
}

TEST_F(Activity, AStoreThatCannotBeWrittenIsToldOnceAndKeepsItsCountsForTheNextSave) {
    std::filesystem::create_directory(home / "Activity");
    SayAt(8, 1);
    SavePendingActivity(app->Started().Stores);
    SayAt(8, 1);
    SavePendingActivity(app->Started().Stores);
    int told = 0;
    for (const std::string& line : Log()) {
        told += line.find("Не удаётся записать Activity") != std::string::npos;
    }
    EXPECT_EQ(told, 1);
    std::filesystem::remove(home / "Activity");
    SavePendingActivity(app->Started().Stores);
    EXPECT_EQ(ReadActivity(home / "Activity").Hours[8], 2);
    EXPECT_TRUE(app->Started().Stores.FailingStores.empty());
}

TEST_F(Activity, AMissingOrDamagedStoreReadsAsZeros) {
    EXPECT_TRUE(ReadActivity(home / "Activity").Empty());
    WriteFile(home / "Activity", "[Hours]\r\n05=-4\r\n06=x\r\n07=3\r\n");
    const ActivityCounts counts = ReadActivity(home / "Activity");
    EXPECT_EQ(counts.Hours[5], 0);
    EXPECT_EQ(counts.Hours[6], 0);
    EXPECT_EQ(counts.Hours[7], 3);
}

// In the running bot the counts are saved a while after the first of them, not with every message; the
// end saves what waits.
TEST_F(Activity, TheBotSavesAfterTheGapAndAtTheEnd) {
    app.reset();
    activitySaveGap = std::chrono::milliseconds(300);
    Start();
    Join("pc1", cp1251("Вася"));
    const auto saved = [&] { return ReadActivity(home / "Activity").Hours[10]; };
    SayAt(10, 2);
    SayAt(10, 2);
    EXPECT_EQ(saved(), 0);
    EXPECT_TRUE(loop.RunUntil([&] { return saved() == 2; }, std::chrono::seconds(5)));
    SayAt(10, 2);
    app->Shutdown();
    EXPECT_EQ(saved(), 3);
}

} // namespace
} // namespace velisara
