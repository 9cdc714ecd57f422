// A home that cannot take the bot's writes, on a small tmpfs of its own (root only): filled up, then made
// read-only. The users are answered all the same, nothing half made is left behind, the operator is told
// once per store, and the counts go on once the stores can be written again.
#include "stats/Activity.h"
#include "support/BotFixture.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

class StoreFailures : public test::BotFixture {
protected:
    bool mounted = false;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a home on a tmpfs of its own needs root to mount it";
        }
        if (::mount("tmpfs", home.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        }
        mounted = true;
        BotFixture::SetUp();
        std::filesystem::create_directory(home / "Диалоги");
        test::WriteFile(home / "main.wrd", cp1251("ty _g||Понятно.\r\n"));
        Start();
    }
    void TearDown() override {
        app.reset();
        if (mounted) {
            ::umount2(home.Path().c_str(), MNT_DETACH);
        }
    }
    // Writes a file until the tmpfs is full.
    void Fill() {
        std::ofstream filler(home / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    void MakeReadOnly() {
        ASSERT_EQ(::mount(nullptr, home.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    void MakeWritable() {
        ASSERT_EQ(::mount(nullptr, home.Path().c_str(), nullptr, MS_REMOUNT, nullptr), 0)
            << std::strerror(errno);
    }
    // The text of the bot's private replies to comp, as UTF-8.
    std::vector<std::string> RepliesTo(const std::string& comp) const {
        std::vector<std::string> texts;
        for (const test::Sent& s : sent) {
            if (s.receiver == comp && Kind(s) == "TEXT") {
                texts.push_back(Cp1251ToUtf8(Data(s, 2)));
            }
        }
        return texts;
    }
    long Told(const std::string& line) const {
        const auto log = Log();
        return std::count(log.begin(), log.end(), "[14:03:27] Не удаётся записать " + line);
    }
    // A common-channel message, its counts saved as at the end of a delivery.
    void SayAndSave(const std::string& comp, const std::string& text) { Say(comp, cp1251(text)); }
};

TEST_F(StoreFailures, AFullHomeCostsNoAnswerLeavesNoEmptyLogAndIsToldOncePerStore) {
    Join("pc1", cp1251("Вася"));
    Join("pc2", cp1251("Петя"));
    Join("pc3", cp1251("Оля"));
    Fill();
    sent.clear();
    Whisper("pc1", cp1251("ну да"));
    Whisper("pc1", cp1251("ну да"));
    Whisper("pc2", cp1251("!нелох"));
    Whisper("pc2", cp1251("!нелох"));
    SayAndSave("pc3", "привет");
    SayAndSave("pc3", "ещё раз");
    EXPECT_THAT(RepliesTo("pc1"), ::testing::ElementsAre("Понятно.", "Понятно."));
    EXPECT_THAT(RepliesTo("pc2"), ::testing::ElementsAre("", ""));
    EXPECT_FALSE(std::filesystem::exists(home / "Диалоги" / "Вася.wrd"));
    EXPECT_EQ(Told("Диалоги/Вася.wrd: нет места на диске"), 1);
    EXPECT_EQ(Told("LOXI: нет места на диске"), 1);
    EXPECT_EQ(Told("Stats: нет места на диске"), 1);
    EXPECT_EQ(Told("Flooders: нет места на диске"), 1);
    SavePendingActivity(app->Started().Stores); // as the bot's timer does, a minute apart
    SavePendingActivity(app->Started().Stores);
    EXPECT_EQ(Told("Activity: нет места на диске"), 1);
    // Room again: everything is written from the next message on.
    std::filesystem::remove(home / "filler");
    Whisper("pc1", cp1251("ну да"));
    Whisper("pc2", cp1251("!нелох"));
    SayAndSave("pc3", "снова");
    EXPECT_EQ(test::ReadFile(home / "Диалоги" / "Вася.wrd"), cp1251("in: ну да\r\nout:Понятно.\r\n"));
    // The counts made while the stores could not be written are written with the first save that can be.
    EXPECT_EQ(IniFile(home / "LOXI").ReadInteger(cp1251("Петя"), "Posts", 0), 3);
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 3);
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Оля"), "Posts", 0), 3);
    SavePendingActivity(app->Started().Stores);
    EXPECT_EQ(ReadActivity(home / "Activity").Hours[14], 3);
    // A failure after a success is told again.
    Fill();
    SayAndSave("pc3", "и снова");
    EXPECT_EQ(Told("Stats: нет места на диске"), 2);
}

TEST_F(StoreFailures, AReadOnlyHomeCostsExistingUsersNoAnswer) {
    Join("pc1", cp1251("Вася"));
    Join("pc2", cp1251("Петя"));
    Whisper("pc1", cp1251("ну да"));
    Whisper("pc2", cp1251("!нелох"));
    SayAndSave("pc2", "привет");
    ASSERT_TRUE(std::filesystem::exists(home / "Диалоги" / "Вася.wrd"));
    MakeReadOnly();
    sent.clear();
    Whisper("pc1", cp1251("ну да"));
    Whisper("pc2", cp1251("!нелох"));
    SayAndSave("pc2", "ещё");
    EXPECT_THAT(RepliesTo("pc1"), ::testing::ElementsAre("Понятно."));
    EXPECT_THAT(RepliesTo("pc2"), ::testing::ElementsAre(""));
    for (const char* store : {"Диалоги/Вася.wrd: ", "LOXI: ", "Stats: ", "Flooders: "}) {
        EXPECT_EQ(Told(std::string(store) + "файловая система только для чтения"), 1) << store;
    }
    MakeWritable();
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Петя"), "Posts", 0), 1);
    SayAndSave("pc2", "снова");
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Петя"), "Posts", 0), 3);
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 3);
}

} // namespace
} // namespace velisara
