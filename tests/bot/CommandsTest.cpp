/*
 * Checks how a private message becomes the reply of a command. The fixture starts a bot on a
 * temporary folder, AnswerMessage picks a handler by the words in the text, and the recorded
 * messages are compared with what the reply functions give when called directly. Stores are
 * rewritten while the bot runs, which shows that they are read on request. When a handler throws,
 * nothing may be sent, and for damaged stores and impossible ratings the log says why. The fixed
 * texts are tested at the end without a bot.
 */
#include "bot/Commands.h"

#include "bot/Faq.h"
#include "bot/Help.h"
#include "bot/Info.h"
#include "core/TextFile.h"
#include "stats/ChannelStats.h"
#include "stats/Rating.h"
#include "stats/TopTen.h"
#include "stats/UserStats.h"
#include "support/BotFixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::Sent;

// In CP1251 the small letters a to z and а to я lie 0x20 above their capitals, so 0xE0 becomes
// 0xC0. The letter ё lies apart from them, and 0xB8 becomes 0xA8.
TEST(NormalizeText, UpperCasesLatinAndRussianLettersOnly) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        int expected = b;
        if ((b >= 0x61 && b <= 0x7A) || b >= 0xE0) {
            expected = b - 0x20;
        } else if (b == 0xB8) {
            expected = 0xA8;
        }
        // The cast is needed where char is signed: 0xC0 would otherwise be compared as a negative
        // number.
        EXPECT_EQ(static_cast<unsigned char>(NormalizeText(in)[0]), expected) << "byte " << b;
    }
    EXPECT_EQ(NormalizeText(cp1251("!Бар ёлка ѓў")), cp1251("!БАР ЁЛКА ѓў")); // other letters keep their case
}

class Commands : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        test::WriteFile(home / "FAQ.txt", "line one\r\nline two");
        test::WriteFile(home / "Flooders",
                        "p1\r\np2\r\np3\r\np4\r\np5\r\n\r\n[A]\r\nFrom=pc\r\nPosts=2\r\n"
                        "Symbols=5\r\nQuests=1\r\nExcls=0\r\nGoodSmiles=0\r\nBadSmiles=0\r\n");
    }
    // Runs a message through the dispatch and returns its one reply.
    std::string Answer(const std::string& utf8) {
        // Emptied first, so that the count of one below is for this message alone. A text without
        // a command also has to make one send, with whatever reply comes back, even an empty one.
        sent.clear();
        const std::string reply = AnswerMessage(app->Started().Parts, cp1251(utf8), "pc1", "Nick").Reply;
        EXPECT_EQ(sent.size(), 1u) << utf8;
        if (sent.size() == 1) {
            EXPECT_EQ(sent[0], (Sent{"pc1", Bot({"TEXT", PrivateChannel, reply, "Nick"},
                                                sent.empty() ? 0 : Counter())}));
        }
        return reply;
    }
    // The counter has already moved past the message just sent, so that message carries the value
    // one lower.
    std::size_t Counter() const { return static_cast<std::size_t>(app->Started().Session.Counter - 1); }
};

TEST_F(Commands, TheFirstCommandWordOfTheTableAnywhereInTheTextDecides) {
    // The expected texts come from the reply functions themselves, so the cases test which handler
    // is chosen and not what it says.
    const std::string help = ReplyHelp();
    const std::string info = ReplyInfo();
    const std::string stats = ReplyChannelStats(home / "Stats");
    const std::string top = ReplyTopTen(home / "Flooders");
    // The order of the table decides, not the order in the text: "!помощь !инфо" and "!инфо
    // !помощь" both give help, and "!стат !топ10" gives the top ten. Case doesn't matter, and the
    // command may stand in the middle of a sentence. The FAQ ends without a line end in the file,
    // and its reply gains one.
    const struct {
        const char* text;
        std::string reply;
    } cases[] = {
        {"!помощь", help},
        {"!ПоМоЩь", help},
        {"привет, !помощь пожалуйста", help},
        {"!инфо", info},
        {"!помощь !инфо", help},
        {"!инфо !помощь", help},
        {"!статистика", stats},
        {"!стат !топ10", top},
        {"!чаво", "line one\r\nline two\r\n"},
        {"!юзер \"Никто\"", ReplyUserStats(home / "Flooders", cp1251("!юзер \"Никто\""))},
        {"!бар !помощь", help},                               // the drinks are tested after help
        {"!рейтинг !помощь", ReplyRating(home / "Flooders")}, // the rating is tested first
        {"!пoмощь", ""}, // a Latin "o": no command, the conversation engine
        {"как дела?", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.text), c.reply) << c.text;
    }
}

TEST_F(Commands, AFailingHandlerSendsNothing) {
    std::filesystem::remove(home / "FAQ.txt");
    sent.clear();
    // The error leaves AnswerMessage, so a caller has to be ready to catch it.
    EXPECT_THROW(AnswerMessage(app->Started().Parts, cp1251("!чаво"), "pc1", "Nick"), FileError);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Commands, AStoreWithACounterThatIsNotANumberLeavesItsListsSilentAndIsToldOnceWhereItIs) {
    test::WriteFile(home / "Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n\r\n[A]\r\nFrom=pc\r\nPosts=x\r\n"
                                       "Symbols=5\r\nQuests=1\r\nExcls=0\r\nGoodSmiles=0\r\nBadSmiles=0\r\n");
    test::WriteFile(home / "LOXI", "\r\n[A]\r\nFrom=pc\r\nPosts=many\r\n");
    const auto told = [&](const std::string& what) {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("Не удаётся прочитать " + what) != std::string::npos;
        });
    };
    // Two rounds of three commands read the bad Flooders four times and the bad LOXI twice, yet
    // each store may be told once. The error is thrown every time; only the log line is held back.
    for (int i = 0; i < 2; ++i) {
        for (const char* command : {"!топ10", "!рейтинг", "!нелох10"}) {
            sent.clear();
            EXPECT_THROW(AnswerMessage(app->Started().Parts, cp1251(command), "pc1", "Nick"),
                         StoreLayoutError);
            EXPECT_TRUE(sent.empty()) << command;
        }
    }
    EXPECT_EQ(told("Flooders: строка 9: «Posts=x» — не целое число"), 1);
    EXPECT_EQ(told("LOXI: строка 4: «Posts=many» — не целое число"), 1);
    // Mended, and broken again: told again.
    test::WriteFile(home / "LOXI", "\r\n[A]\r\nFrom=pc\r\nPosts=3\r\n");
    // A good read in between is what makes the next failure new. Without it the store would still
    // count as already told.
    EXPECT_NE(Answer("!нелох10"), "");
    test::WriteFile(home / "LOXI", "\r\n[A]\r\nFrom=pc\r\nPosts=many\r\n");
    EXPECT_THROW(AnswerMessage(app->Started().Parts, cp1251("!нелох10"), "pc1", "Nick"), StoreLayoutError);
    EXPECT_EQ(told("LOXI: строка 4"), 2);
}

// The numbers of this record all read well, so the store is not at fault. It is the percentage of
// zero posts that has no value, hence a std::domain_error and not a StoreLayoutError.
TEST_F(Commands, ARatingThatCannotBeMadeIsSilentToTheAskerAndSaysWhyInTheLog) {
    // A leader of a rating whose record has no post: no percentage can be made.
    test::WriteFile(home / "Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n\r\n[A]\r\nFrom=pc\r\nPosts=0\r\n"
                                       "Symbols=1\r\nQuests=2\r\nExcls=0\r\nGoodSmiles=0\r\nBadSmiles=0\r\n");
    sent.clear();
    EXPECT_THROW(AnswerMessage(app->Started().Parts, cp1251("!рейтинг"), "pc1", "Nick"), std::domain_error);
    EXPECT_TRUE(sent.empty());
    const auto log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("«!рейтинг» остался без ответа: у лидера") !=
                                       std::string::npos;
                            }),
              1);
}

TEST_F(Commands, AWeatherStoreThatIsNoFileIsAnsweredAsAMissingOneAndSaidInTheLog) {
    // The answer with no store at all is the measure for the cases below. It has to look the same
    // to the asker whatever stands in the store's place.
    const std::string missing = Answer("!погода");
    EXPECT_NE(missing.find("###"), std::string::npos);
    const auto told = [&] {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("«!погода» ответила без прогноза: ") != std::string::npos;
        });
    };
    // Opening a FIFO to read waits until somebody writes, so a plain open would hang the bot here.
    // Coming back with an answer is part of what is tested.
    ASSERT_EQ(::mkfifo((home / "WEATHER").c_str(), 0600), 0);
    EXPECT_EQ(Answer("!погода"), missing);
    // The store that was simply missing is not told: after two answers there is one line, and it
    // belongs to the FIFO.
    EXPECT_EQ(told(), 1);
    std::filesystem::remove(home / "WEATHER");
    std::filesystem::create_directory(home / "WEATHER");
    EXPECT_EQ(Answer("!погода"), missing);
    std::filesystem::remove(home / "WEATHER");
    std::filesystem::create_symlink(home / "WEATHER", home / "WEATHER"); // a link to itself
    EXPECT_EQ(Answer("!погода"), missing);
    // One line each for the FIFO, the folder and the link.
    EXPECT_EQ(told(), 3);
}

TEST(FixedReplies, HelpInfoAndFaq) {
    const std::string help = Cp1251ToUtf8(ReplyHelp());
    EXPECT_EQ(help.substr(0, help.find("\r\n")), "Список команд Велисаре:");
    // Starts at one because the last line has no line end: 15 breaks make 16 lines.
    std::size_t lines = 1;
    for (std::size_t at = help.find("\r\n"); at != std::string::npos; at = help.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 16u);
    EXPECT_NE(
        help.find(
            "\r\n!бар \"НАПИТОК\" \"КОМУ\" - Велисара нальёт указанный напиток указанному пользователю\r\n"),
        std::string::npos);
    EXPECT_EQ(
        help.substr(help.rfind("\r\n") + 2),
        "Также с Велисарой можно просто пообщаться в привате. Отличных результатов не обещаю, но всё же...");

    const std::string info = Cp1251ToUtf8(ReplyInfo());
    const std::string second = info.substr(info.find("\r\n") + 2);
    // A result of 0 from rfind with position 0 means that the text starts with these words. What
    // stands between them and the next part checked is not compared.
    EXPECT_EQ(second.rfind("Отдельное спасибо ", 0), 0u);
    EXPECT_NE(
        second.find(" за составление начальной словарной базы и идею сделать бота девушкой. :) И господам, "
                    "поделившимся исходниками IChat клиента."),
        std::string::npos);
    // No further line break may follow the first, so the text has exactly two lines.
    EXPECT_EQ(info.find("\r\n", info.find("\r\n") + 2), std::string::npos);

    test::TempDir dir;
    // A line end is added only where the last line lacks one: "c" gains it, "c\r\n" is not given a
    // second. An empty file still gives one line end.
    for (const auto& [text, reply] : std::vector<std::pair<std::string, std::string>>{
             {"", "\r\n"}, {"a\r\nb\r\nc", "a\r\nb\r\nc\r\n"}, {"a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n"}}) {
        test::WriteFile(dir / "FAQ.txt", text);
        EXPECT_EQ(ReplyFaq(dir.Path()), reply);
    }
}

} // namespace
} // namespace velisara
