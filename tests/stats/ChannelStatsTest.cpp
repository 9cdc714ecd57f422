#include "stats/ChannelStats.h"

#include "support/BotFixture.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::ReadFile;
using test::Sent;

class ChannelStats : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
    }
};

TEST_F(ChannelStats, PostsSymbolsAndTheAttendanceRecord) {
    UpdateChannelStats(app->Started().Stores, *app->Env().Time, "", 0); // nothing to count: no file
    EXPECT_FALSE(std::filesystem::exists(home / "Stats"));
    UpdateChannelStats(app->Started().Stores, *app->Env().Time, "0123456789", 0);
    UpdateChannelStats(app->Started().Stores, *app->Env().Time, "a\r\nb", 0);
    // The messages' counts wait for the end of their delivery, and are then saved together.
    EXPECT_FALSE(std::filesystem::exists(home / "Stats"));
    SavePendingStats(app->Started().Stores);
    EXPECT_EQ(ReadFile(home / "Stats"), "[Statistika]\r\nPosts=2\r\nSymbols=14\r\n");
    EXPECT_TRUE(sent.empty());

    // The count of users after an arrival is the bot's own with the others; a new record is given back.
    EXPECT_EQ(UpdateChannelStats(app->Started().Stores, *app->Env().Time, "", 1),
              std::nullopt); // a count of 1 never makes a record
    EXPECT_EQ(ReadFile(home / "Stats"), "[Statistika]\r\nPosts=2\r\nSymbols=14\r\n");
    EXPECT_EQ(UpdateChannelStats(app->Started().Stores, *app->Env().Time, "", 2), 1);
    clock.Set(LocalTime{2024, 12, 22, 9, 0, 1, 0, 0});
    EXPECT_EQ(UpdateChannelStats(app->Started().Stores, *app->Env().Time, "", 3), 2);
    EXPECT_EQ(UpdateChannelStats(app->Started().Stores, *app->Env().Time, "", 3),
              std::nullopt); // not above the record: nothing
    EXPECT_EQ(ReadFile(home / "Stats"),
              "[Statistika]\r\nPosts=2\r\nSymbols=14\r\nMaxUsers=2\r\nDate=22.12.2024\r\nTime=09:00:01\r\n");
    EXPECT_TRUE(sent.empty()) << "the statistics decide; the session announces";
    EXPECT_EQ(Cp1251ToUtf8(AttendanceRecordText(2)), "Новый рекорд посещаемости = 2 пользователей");
}

// The operator may edit the store at any moment, also between a message's count and its save.
TEST_F(ChannelStats, AnEditBeforeTheSaveIsKeptAndTheCountsGoOnTopOfIt) {
    BotStores& stores = app->Started().Stores;
    UpdateChannelStats(stores, clock, "", 1); // the bot's own arrival: no record, and so no file either
    EXPECT_FALSE(std::filesystem::exists(home / "Stats"));
    UpdateChannelStats(stores, clock, "0123456789", 0);
    SavePendingStats(stores);
    UpdateChannelStats(stores, clock, "abc", 0);
    UpdateChannelStats(stores, clock, "de", 0);
    test::WriteFile(home / "Stats",
                    "; by hand\r\n[Statistika]\r\nPosts=1000\r\nSymbols=5000\r\nMaxUsers=40\r\n");
    SavePendingStats(stores);
    EXPECT_EQ(ReadFile(home / "Stats"),
              "; by hand\r\n[Statistika]\r\nPosts=1002\r\nSymbols=5005\r\nMaxUsers=40\r\n");
    // An arrival weighs its count against the record as the file holds it at the save.
    UpdateChannelStats(stores, clock, "x", 0);
    test::WriteFile(home / "Stats", "[Statistika]\r\nPosts=7\r\nMaxUsers=50\r\n");
    UpdateChannelStats(stores, clock, "", 46);
    EXPECT_EQ(ReadFile(home / "Stats"), "[Statistika]\r\nPosts=8\r\nMaxUsers=50\r\nSymbols=1\r\n");
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChannelStats, TheReplyShowsTheStoredTextsOrHashes) {
    EXPECT_EQ(Cp1251ToUtf8(ReplyChannelStats(home / "Stats")),
              "Статистика канала Main:\r\nМаксимальное число пользователей: ###. Зафиксировано ### в ###\r\n"
              "Количество постов в общий чат = ###\r\nКоличеcтво символов в постах = ###");
    test::WriteFile(home / "Stats",
                    "[Statistika]\r\nMaxUsers=17\r\nDate=21.12.2024\r\nTime=14:03:27\r\nPosts=52\r\n"
                    "Symbols=981\r\n");
    const std::string reply = ReplyChannelStats(home / "Stats");
    EXPECT_EQ(Cp1251ToUtf8(reply),
              "Статистика канала Main:\r\nМаксимальное число пользователей: 17. Зафиксировано 21.12.2024 в "
              "14:03:27\r\n"
              "Количество постов в общий чат = 52\r\nКоличеcтво символов в постах = 981");
    // The last label's seventh letter is a Latin "c"; the same word in the line before is all Cyrillic.
    EXPECT_NE(reply.find(cp1251("Количе") + "c" + cp1251("тво символов")), std::string::npos);
    EXPECT_NE(reply.find(cp1251("Количество постов")), std::string::npos);
}

} // namespace
} // namespace velisara
