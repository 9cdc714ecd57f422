#include "bot/OwnReplies.h"

#include "bot/Commands.h"
#include "bot/Extras.h"
#include "core/Cp1251.h"
#include "support/BotFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(OwnReplies, RowsAreTakenOrRefusedWithTheirLineNumbersAndWhy) {
    const std::string text = cp1251("; свои ответы\r\n"
                                    "!привет=Привет, %ник%!\\nКак дела?\r\n"
                                    "\r\n"
                                    "без равенства\r\n"
                                    "привет=без восклицательного знака\r\n"
                                    "!пусто=\r\n"
                                    "!статус=пересекается с «!стат»\r\n"
                                    "!ба=содержится в «!бар»\r\n"
                                    "!был=слово для «!был»\r\n"
                                    "!ПРИВЕТ=второй раз\r\n"
                                    "  !пока  =  До встречи  \r\n");
    const OwnRepliesRead read = ReadOwnReplies(text, TakenCommandWords());
    ASSERT_EQ(read.Replies.size(), 2u);
    EXPECT_EQ(Cp1251ToUtf8(read.Replies[0].Word), "!ПРИВЕТ");
    EXPECT_EQ(Cp1251ToUtf8(read.Replies[1].Word), "!ПОКА");
    EXPECT_EQ(Cp1251ToUtf8(read.Replies[1].Reply), "До встречи");
    EXPECT_THAT(read.Refused,
                ElementsAre(HasSubstr("строка 4: «без равенства» — нет «=»"),
                            HasSubstr("строка 5: «привет=без восклицательного знака» — слово должно"),
                            HasSubstr("строка 6: «!пусто=» — нет ответа"),
                            HasSubstr("строка 7: «!статус=пересекается с «!стат»» — слово "
                                      "пересекается с командой «!СТАТ»"),
                            HasSubstr("строка 8: «!ба=содержится в «!бар»» — слово пересекается с "
                                      "командой «!БАР»"),
                            HasSubstr("строка 9: «!был=слово для «!был»» — слово пересекается с "
                                      "командой «!БЫЛ»"),
                            HasSubstr("строка 10: «!ПРИВЕТ=второй раз» — это слово уже есть в "
                                      "строке 2")));
}

// The reply of the first row whose word is in the message, with the asker's nick in it; nothing without one.
std::optional<std::string> OwnReplyTo(const std::vector<OwnReply>& rows, std::string_view normalized,
                                      std::string_view nick) {
    const CommandChoice choice = ChooseCommand(normalized, rows);
    return choice.Own ? std::optional<std::string>(OwnReplyText(*choice.Own, nick)) : std::nullopt;
}

TEST(OwnReplies, TheReplyHasTheAskersNickAndItsLineBreaks) {
    const std::vector<OwnReply> rows = ReadOwnReplies(cp1251("!привет=Привет, %ник%!\\nКак дела, %ник%?\r\n"
                                                             "!пока=Пока"),
                                                      TakenCommandWords())
                                           .Replies;
    EXPECT_EQ(Cp1251ToUtf8(*OwnReplyTo(rows, NormalizeText(cp1251("ну !Привет всем")), cp1251("Вася"))),
              "Привет, Вася!\r\nКак дела, Вася?");
    EXPECT_EQ(Cp1251ToUtf8(*OwnReplyTo(rows, NormalizeText(cp1251("!пока")), "%ник%")), "Пока");
    EXPECT_FALSE(OwnReplyTo(rows, NormalizeText(cp1251("привет")), "x"));
}

// The table's decisions are the same with the own words and without them: a message that holds one of the
// fourteen words runs it whatever own word is beside it; only a message without any runs an own word, the
// first of the file that is in it (also inside a longer word: the test is a substring test, as the
// table's), and the conversation gets the rest.
TEST(OwnReplies, TheTablesDecisionsAreTheSameWithTheOwnWordsAndWithout) {
    const std::vector<OwnReply> own =
        ReadOwnReplies(cp1251("!привет=П\r\n!пока=Б\r\n!погод=refused\r\n"), TakenCommandWords()).Replies;
    ASSERT_EQ(own.size(), 2u); // "!погод" is inside "!погода": refused
    std::vector<std::string> texts;
    for (const CommandRow& row : CommandTable()) {
        if (row.Word.empty()) {
            continue;
        }
        const std::string word = Cp1251ToUtf8(row.Word);
        for (const std::string& text : {word, "!привет " + word, word + " !пока", "!пока" + word + "!привет",
                                        "!передай Пете " + word, word + " !был Вася", "!был" + word}) {
            texts.push_back(text);
        }
    }
    for (const char* other : {"!привет", "!ПРИВЕТик", "скажи !пока", "!пoкa (латинские o и a)", "просто так",
                              "", "!передай Васе", "!был Вася", "!стaт (латинская a)"}) {
        texts.push_back(other);
    }
    const std::vector<const CommandRow*> extras = {&ExtraCommands()[0], &ExtraCommands()[1]};
    for (const std::string& utf8 : texts) {
        const std::string normalized = NormalizeText(Utf8ToCp1251(utf8));
        const CommandChoice without = ChooseCommand(normalized, {});
        const CommandChoice with = ChooseCommand(normalized, own, extras);
        const bool tableWord = without.Row != &CommandTable().back();
        if (tableWord) {
            EXPECT_EQ(with.Row, without.Row) << utf8 << ": a word of the table was taken by an extra";
            EXPECT_EQ(with.Own, nullptr) << utf8 << ": a word of the table was taken by an own word";
        }
    }
    const auto rowOf = [&](const char* utf8, const std::vector<const CommandRow*>& on) {
        return ChooseCommand(NormalizeText(Utf8ToCp1251(utf8)), own, on).Row;
    };
    EXPECT_EQ(rowOf("!был Вася", extras), extras[1]);
    EXPECT_EQ(rowOf("!Передай Васе: !был здесь", extras), extras[0]); // the text passed on may hold «!был»
    EXPECT_EQ(rowOf("!был Вася", {extras[0]}), &CommandTable().back()); // off: the conversation's
    EXPECT_EQ(rowOf("!передай Васе", {}), &CommandTable().back());
    const auto ownOf = [&](const char* utf8) {
        const CommandChoice choice = ChooseCommand(NormalizeText(Utf8ToCp1251(utf8)), own);
        return choice.Own ? Cp1251ToUtf8(choice.Own->Word) : std::string("(conversation)");
    };
    EXPECT_EQ(ownOf("!привет"), "!ПРИВЕТ");
    EXPECT_EQ(ownOf("!ПРИВЕТик"), "!ПРИВЕТ");
    EXPECT_EQ(ownOf("скажи !пока и !привет"), "!ПРИВЕТ"); // the file's order
    EXPECT_EQ(ownOf("!пoкa"), "(conversation)");          // Latin look-alikes are other letters
    EXPECT_EQ(ownOf("просто так"), "(conversation)");
}

// The bot with its own words: they answer with the asker's nick, a clashing row is refused and said with
// its line at a reload, an edit of the file counts at the next message, and the help names the words.
class OwnWords : public test::BotFixture {
protected:
    std::string Ask(const std::string& utf8) {
        clock.Set(LocalTime{2024, 12, 21, 14, minute_++, 0, 0, 6}); // past the flood guard
        sent.clear();
        Whisper("pc1", cp1251(utf8));
        return sent.size() < 2 ? "(no reply)" : Cp1251ToUtf8(Data(sent[1], 2));
    }

private:
    int minute_ = 5;
};

TEST_F(OwnWords, TheBotAnswersThemAndTheTableKeepsItsOwn) {
    test::WriteFile(home / "own.txt",
                    cp1251("!привет=Привет, %ник%!\\nКак дела?\r\n!статус=пересекается\r\n"));
    Start("[Extras]\r\nOwnReplies=own.txt\r\n");
    Join("pc1", cp1251("Вася"));
    EXPECT_EQ(Ask("!привет"), "Привет, Вася!\r\nКак дела?");
    EXPECT_THAT(Ask("!статус"), ::testing::StartsWith("Статистика канала Main:")); // the table's «!стат»
    app->ReloadFiles();
    EXPECT_EQ(
        LoggedTimes("own.txt: строка 2: «!статус=пересекается» — слово пересекается с командой «!СТАТ»"), 1);
    EXPECT_EQ(LoggedTimes("Свои ответы прочитаны: own.txt, слов 1"), 1);
    // Edited while the bot runs: the next message sees it.
    test::WriteFile(home / "own.txt", cp1251("!привет=Здравствуй, %ник%\r\n!пока=Пока!\r\n"));
    const timespec later[2] = {{::time(nullptr) + 5, 0}, {::time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / "own.txt").c_str(), later, 0), 0);
    EXPECT_EQ(Ask("!пока"), "Пока!");
    EXPECT_EQ(Ask("!привет"), "Здравствуй, Вася");
    EXPECT_THAT(Ask("!помощь"), ::testing::EndsWith("Отличных результатов не обещаю, но всё же...\r\n"
                                                    "Свои команды Велисары: !ПРИВЕТ, !ПОКА"));
    // The file gone: the words read last stay, and the log says so once.
    std::filesystem::remove(home / "own.txt");
    EXPECT_EQ(Ask("!пока"), "Пока!");
    EXPECT_EQ(Ask("!пока"), "Пока!");
    EXPECT_EQ(LoggedTimes("Свои ответы не читаются, в ходу прежние"), 1);
}

TEST_F(OwnWords, WithoutTheSettingTheWordsAreTheConversationsAndTheHelpIsTheUsual) {
    test::WriteFile(home / "own.txt", cp1251("!привет=Привет, %ник%!\r\n"));
    Start();
    Join("pc1", cp1251("Вася"));
    EXPECT_NE(Ask("!привет"), "Привет, Вася!");
    EXPECT_THAT(Ask("!помощь"), ::testing::EndsWith("Отличных результатов не обещаю, но всё же..."));
}

// «!был» with the setting on: a user in the chat now, one who renamed, one who left, one never seen; the
// records outlive a restart. Off, the word is the conversation's.
TEST_F(OwnWords, WasSeenSaysWhenAndWhatAndOutlivesARestart) {
    Start("[Extras]\r\nSeen=1\r\n");
    Join("pc1", cp1251("Вася"));
    Join("pc2", cp1251("Петя"));
    Join("pc3", cp1251("Оля"));
    Receive("pc2", {"RENAME", cp1251("Пётр")});
    Receive("pc3", {"DISCONNECT", MainChannel});
    EXPECT_EQ(Ask("!был Пётр"), "Пётр сейчас в чате");
    EXPECT_EQ(Ask("!был \"Петя\""), "Петя был в чате 21.12.2024 14:03: сменил ник на Пётр");
    EXPECT_EQ(Ask("!БЫЛ Оля"), "Оля был в чате 21.12.2024 14:03: ушёл");
    EXPECT_EQ(Ask("!был Незнакомец"), "Ника Незнакомец я в чате не видела");
    Say("pc9", "кто здесь?"); // a sender the bot has no record of is no nick it saw
    EXPECT_EQ(Ask("!был pc9"), "Ника pc9 я в чате не видела");
    EXPECT_EQ(Ask("!был"), "Кого искать? Напишите «!был Ник» (ник с пробелами — в кавычках)");
    EXPECT_THAT(Ask("!помощь"),
                ::testing::EndsWith(
                    "\r\n!был \"НИК\" - когда Велисара последний раз видела в чате этого пользователя"));
    EXPECT_THAT(Ask("!был !стат"), ::testing::StartsWith("Статистика канала Main:")); // the table first
    app->Shutdown();
    app.reset();
    Start("[Extras]\r\nSeen=1\r\n");
    Join("pc1", cp1251("Вася"));
    EXPECT_EQ(Ask("!был Оля"), "Оля был в чате 21.12.2024 14:03: ушёл");
    app.reset();
    Start();
    Join("pc1", cp1251("Вася"));
    EXPECT_NE(Ask("!был Оля"), "Оля был в чате 21.12.2024 14:03: ушёл");
}

} // namespace
} // namespace velisara
