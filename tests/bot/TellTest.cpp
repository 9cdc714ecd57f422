// «!передай» in a running bot: what is kept, what is refused and why, and the delivery when the recipient
// comes or speaks, once.
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/TextFile.h"
#include "stats/WaitingMessages.h"
#include "support/BotFixture.h"
#include "support/DiskBeforeEachSave.h"
#include "support/TempDir.h"
#include "wire/ChatProtocol.h"

#include <cerrno>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Tell : public test::BotFixture {
protected:
    static constexpr const char* On = "[Extras]\r\nTell=1\r\n";

    // The time moves on a minute for every message, past the flood guard.
    void Tick() { clock.Set(LocalTime{2024, 12, day_, 14, minute_++, 0, 0, 6}); }
    void NextDay() {
        ++day_;
        minute_ = 0;
    }
    // The bot's answer to a private message from comp (UTF-8), the last private text to him.
    std::string Ask(const std::string& comp, const std::string& utf8) {
        Tick();
        sent.clear();
        Whisper(comp, cp1251(utf8));
        const auto to = PrivateTo(comp);
        return to.empty() ? "(no reply)" : to.back();
    }
    // The private texts sent to comp since the last clear (UTF-8).
    std::vector<std::string> PrivateTo(const std::string& comp) const {
        std::vector<std::string> texts;
        for (const test::Sent& s : sent) {
            if (s.receiver == comp && Kind(s) == "TEXT" && Data(s, 1) == PrivateChannel) {
                texts.push_back(Cp1251ToUtf8(Data(s, 2)));
            }
        }
        return texts;
    }

private:
    int day_ = 21;
    int minute_ = 5;
};

TEST_F(Tell, AMessageWaitsForItsRecipientAndReachesHimOnceWhenHeComesOrSpeaks) {
    Start(On);
    Join("pc1", cp1251("Вася"));
    EXPECT_EQ(Ask("pc1", "!передай Петя Позвони мне\r\nвечером"),
              "Сообщение для Петя сохранено: передам, когда он появится в чате или что-нибудь напишет");
    EXPECT_EQ(Ask("pc1", "!Передай \"Мистер \\\"Икс\\\"\"   Привет  "),
              "Сообщение для Мистер \"Икс\" сохранено: передам, когда он появится в чате или что-нибудь "
              "напишет");
    // A new start in between: the store holds them.
    app->Shutdown();
    app.reset();
    Start(On);
    Join("pc1", cp1251("Вася"));
    NextDay();
    Tick();
    sent.clear();
    Join("pc2", cp1251("Петя"));
    EXPECT_THAT(PrivateTo("pc2"),
                ElementsAre("Вася просил передать (вчера в 14:05): Позвони мне\r\nвечером"));
    EXPECT_THAT(PrivateTo("pc1"), ElementsAre("Петя получил ваше сообщение, оставленное вчера в 14:05"));
    sent.clear();
    Say("pc2", "привет всем");
    Receive("pc2", {"REFRESH", MainChannel, "login", cp1251("Петя"), "", "hi", "*", ClientVersion, "0"});
    EXPECT_THAT(PrivateTo("pc2"), IsEmpty()); // once
    // Kept while the recipient is here: it goes when he next speaks, here in the common channel.
    EXPECT_THAT(Ask("pc1", "!передай Петя ещё одно"), ::testing::StartsWith("Сообщение для Петя сохранено"));
    sent.clear();
    Say("pc2", "ну что?");
    EXPECT_THAT(PrivateTo("pc2"), ElementsAre("Вася просил передать (сегодня в 14:01): ещё одно"));
    // A refresh that adds him, or a rename to the nick, is his coming too; the asker away is not told.
    Receive("pc1", {"DISCONNECT", MainChannel});
    sent.clear();
    Receive("pc3",
            {"REFRESH", MainChannel, "login", cp1251("Мистер \"Икс\""), "", "hi", "*", ClientVersion, "0"});
    EXPECT_THAT(PrivateTo("pc3"), ElementsAre("Вася просил передать (вчера в 14:06): Привет"));
    EXPECT_THAT(PrivateTo("pc1"), IsEmpty());
    Join("pc1", cp1251("Вася"));
    Ask("pc1", "!передай Оля до встречи");
    sent.clear();
    Join("pc4", cp1251("Оленька"));
    Receive("pc4", {"RENAME", cp1251("Оля")});
    EXPECT_THAT(PrivateTo("pc4"), ElementsAre("Вася просил передать (сегодня в 14:02): до встречи"));
    EXPECT_TRUE(WaitingMessages(home / "Tell").All().empty());
    EXPECT_EQ(LoggedTimes("<Велисара><Оля> Вася просил передать (сегодня в 14:02): до встречи"), 1);
}

TEST_F(Tell, WhatIsRefusedSaysWhyAndOffTheWordIsTheConversations) {
    Start(On);
    Join("pc1", cp1251("Вася"));
    struct Case {
        const char* text;
        const char* reply;
    } cases[] = {
        {"!передай", "Кому и что передать? Напишите «!передай Ник текст» (ник с пробелами — в кавычках)"},
        {"!передай Петя",
         "Кому и что передать? Напишите «!передай Ник текст» (ник с пробелами — в кавычках)"},
        {"!передай \"Петя текст", "Кому и что передать? Напишите «!передай Ник текст» (ник с пробелами — в "
                                  "кавычках)"},
        {"!передай Велисара привет", "Мне передавать не нужно: я и так читаю всё, что мне пишут"},
        {"!передай Вася привет", "Себе передавать не нужно"},
        {"!передай Петя !стат", "(the table's)"},
    };
    for (const Case& c : cases) {
        const std::string reply = Ask("pc1", c.text);
        if (std::string(c.reply) == "(the table's)") {
            EXPECT_THAT(reply, ::testing::StartsWith("Статистика канала Main:")) << c.text;
        } else {
            EXPECT_EQ(reply, c.reply) << c.text;
        }
    }
    EXPECT_EQ(Ask("pc9", "!передай Петя привет"),
              "Передаю сообщения только от тех, кто в чате: войдите в чат и напишите снова");
    EXPECT_THAT(Ask("pc1", "!передай Петя " + std::string(SendBufferSize, 'x')),
                ::testing::MatchesRegex("Слишком длинное сообщение: передаю не больше 1[0-9]{4} знаков, а в "
                                        "этом 16384"));
    for (std::size_t i = 0; i < WaitingMessages::MostForOne; ++i) {
        EXPECT_THAT(Ask("pc1", "!передай Петя " + std::to_string(i)), ::testing::StartsWith("Сообщение для"));
    }
    EXPECT_EQ(Ask("pc1", "!передай Петя ещё"),
              "Для Петя уже ждут 10 сообщений: больше не принимаю, пока он их не получит");
    EXPECT_THAT(Ask("pc1", "!помощь"),
                ::testing::EndsWith("\r\n!передай \"НИК\" ТЕКСТ - Велисара передаст сообщение, когда "
                                    "пользователь появится в чате"));
    // The silent mode holds the delivery back: the messages wait.
    app->Started().Presence.SilentModeClick();
    sent.clear();
    Join("pc2", cp1251("Петя"));
    EXPECT_THAT(PrivateTo("pc2"), IsEmpty());
    app->Started().Presence.ActiveModeClick();
    sent.clear();
    Say("pc2", "я тут");
    EXPECT_EQ(PrivateTo("pc2").size(), WaitingMessages::MostForOne);
    // Off: the word is the conversation's, and what waits stays.
    Ask("pc1", "!передай Оля привет");
    app.reset();
    Start();
    Join("pc1", cp1251("Вася"));
    EXPECT_THAT(Ask("pc1", "!передай Оля привет"), ::testing::Not(::testing::StartsWith("Сообщение для")));
    sent.clear();
    Join("pc3", cp1251("Оля"));
    EXPECT_THAT(PrivateTo("pc3"), IsEmpty());
    EXPECT_EQ(WaitingMessages(home / "Tell").All().size(), 1u);
    // Turned on by a reload of the settings (SIGHUP, /reload): she gets it when she speaks.
    test::WriteFile(home / "Velisara.ini", ReadFileIfPresent(home / "Velisara.ini").value_or("") + On);
    app->ReloadFiles();
    sent.clear();
    Say("pc3", "привет");
    EXPECT_THAT(PrivateTo("pc3"), ElementsAre(::testing::EndsWith("): привет")));
}

TEST_F(Tell, AStoreThatCannotBeSavedKeepsNothingAndDeliversNothingUntilItCan) {
    bool full = false;
    test::DiskBeforeEachSave disk([&full](const std::filesystem::path& path) {
        if (full) {
            throw FileError(FileFailureText("записать", path, ENOSPC), ENOSPC);
        }
    });
    storeFiles = &disk;
    Start(On);
    Join("pc1", cp1251("Вася"));
    full = true;
    EXPECT_EQ(Ask("pc1", "!передай Петя не дойдёт"),
              "Не смогла сохранить сообщение, оно не будет передано: попробуйте позже");
    EXPECT_EQ(LoggedTimes("Не удаётся записать Tell"), 1);
    full = false;
    EXPECT_THAT(Ask("pc1", "!передай Петя дойдёт"), ::testing::StartsWith("Сообщение для Петя сохранено"));
    full = true;
    sent.clear();
    Join("pc2", cp1251("Петя"));
    Say("pc2", "алло");
    EXPECT_THAT(PrivateTo("pc2"), IsEmpty()); // it cannot be taken out of the store: it is not sent
    full = false;
    Say("pc2", "алло?");
    EXPECT_THAT(PrivateTo("pc2"), ElementsAre("Вася просил передать (сегодня в 14:06): дойдёт"));
    Say("pc2", "ещё раз");
    EXPECT_EQ(PrivateTo("pc2").size(), 1u);
    // A store that cannot be read is said once, and what waits goes when it can be read again.
    Ask("pc1", "!передай Петя третье");
    std::filesystem::rename(home / "Tell", home / "Tell.kept");
    std::filesystem::create_directory(home / "Tell");
    sent.clear();
    Say("pc2", "раз");
    Say("pc2", "два");
    EXPECT_THAT(PrivateTo("pc2"), IsEmpty());
    EXPECT_EQ(LoggedTimes("Сообщения для передачи не читаются, они ждут: "), 1);
    std::filesystem::remove(home / "Tell");
    std::filesystem::rename(home / "Tell.kept", home / "Tell");
    Say("pc2", "три");
    EXPECT_THAT(PrivateTo("pc2"), ElementsAre(::testing::EndsWith("): третье")));
}

} // namespace
} // namespace velisara
