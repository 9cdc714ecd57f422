/*
 * Feeds typed lines to a running bot through RunOperatorLine and checks two results: the answer's
 * Done and Text, and the packets the bot put in sent. Users come in through Join, so a nick in a
 * command can be resolved, and the bot must be started before the first line is run. Texts typed
 * in UTF-8 are compared after conversion from the chat's 1251 bytes. As sent only grows until a
 * test empties it, each check on traffic depends on where it was last cleared. Completion is
 * tested apart from the bot's users, with a nick list of its own.
 */
#include "app/OperatorCommands.h"

#include "core/Cp1251.h"
#include "services/WeatherDownload.h"
#include "support/BotFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using ::testing::HasSubstr;

// A started bot with four users whose nicks cover the ways a nick can be typed: a plain word, one
// with a blank, one with quotes and blanks, and one with a backslash and a blank. The tables below
// name these nicks, so changing one here changes the expected answers.
class OperatorCommandLine : public test::BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        Join("pc1", cp1251("Коля"));
        Join("pc2", cp1251("Вася Пупкин"));
        Join("pc3", cp1251("Мистер \"X\" Y"));
        Join("pc4", "C:\\tmp x");
        // The joins may cause traffic of their own; emptied here, sent shows only what a test's
        // lines bring about.
        sent.clear();
    }
    // The texts that went to the common channel since the last look, as UTF-8.
    std::vector<std::string> CommonTexts() {
        std::vector<std::string> texts;
        for (const test::Sent& s : sent) {
            // In a TEXT packet item 1 is the channel and item 2 the text, so private messages are
            // passed over.
            if (Kind(s) == "TEXT" && Data(s, 1) == MainChannel) {
                texts.push_back(Cp1251ToUtf8(Data(s, 2)));
            }
        }
        // This drops the other packets too, not only the texts returned: look at private traffic
        // before calling this.
        sent.clear();
        return texts;
    }
};

// The cases share one bot and run from top to bottom, so their order matters: the first "/silent"
// changes the mode and succeeds, the second finds it already silent and is refused.
TEST_F(OperatorCommandLine, EveryCommandAnswersWhatItDidOrWhyNot) {
    const struct {
        const char* line;
        bool done;
        const char* answer;
    } cases[] = {
        {"/silent", true, "Режим: тихий"},
        {"/silent", false, "Режим уже тихий"},
        {"/active", true, "Режим: обычный"},
        {"/clear", true, "Журнал очищен"},
        {"/msg Коля привет", true, "Отправлено: Коля"},
        // What the chat's code page has no character for goes as «?», and the answer says how many.
        {"/msg Коля 😀😀😀", true, "Отправлено: Коля; знаков не из кодировки чата (ушли как «?»): 3"},
        {"/say 😀 привет", true, "Отправлено; знаков не из кодировки чата (ушли как «?»): 1"},
        {"/msg Никто ау", false, "/msg: нет пользователя с ником Никто"},
        {"/msg Коля", false, "/msg: нужны ник и текст"},
        {"/statu 2", false, "Нет такой команды: /statu; /help — список команд"},
        {"/help status", true,
         "/status N — статус бота: 0 в сети, 1 отошла, 2 нет на месте, 3 не беспокоить"},
        {"/help nothing", false, "Нет такой команды: /nothing; /help — список команд"},
        {"/status 1", true, "Статус: 1 (отошла)"},
        {"/status 7", false, "/status: нужен статус от 0 до 3"},
        // Blanks around and between the words do not change what a command means.
        {"   /status 3", true, "Статус: 3 (не беспокоить)"},
        {"/status   2 ", true, "Статус: 2 (нет на месте)"},
        {"/help   status ", true,
         "/status N — статус бота: 0 в сети, 1 отошла, 2 нет на месте, 3 не беспокоить"},
        {"/msg   Коля   привет ", true, "Отправлено: Коля"},
        // A nick with blanks in quotes.
        {"/msg \"Вася Пупкин\" привет", true, "Отправлено: Вася Пупкин"},
        {"/msg \"Вася Пупкин привет", false, "/msg: нет закрывающей кавычки после ника"},
        {"/msg \"\" привет", false, "/msg: нужны ник и текст"},
        {"/msg \"Мистер \\\"X\\\" Y\" привет", true, "Отправлено: Мистер \"X\" Y"},
        {"/msg \"C:\\\\tmp x\" привет", true, "Отправлено: C:\\tmp x"},
        {"/msg \"Мистер \\\"X\\\" Y привет", false, "/msg: нет закрывающей кавычки после ника"},
        // Nothing to send is said so, and nothing goes.
        {"", false, "Пустая строка: в чат ничего не ушло"},
        {"    ", false, "Пустая строка: в чат ничего не ушло"},
        {"\x1b[A", false, "Пустая строка: в чат ничего не ушло"},
        {"/say", false, "/say: нужен текст"},
        {"/say    ", false, "/say: нужен текст"},
        {"//", true, ""},
    };
    for (const auto& c : cases) {
        const CommandAnswer answer = RunOperatorLine(*app, c.line);
        EXPECT_EQ(answer.Done, c.done) << c.line;
        EXPECT_EQ(answer.Text, c.answer) << c.line;
    }
}

TEST_F(OperatorCommandLine, ATextLongerThanAPacketHoldsIsRefusedWithTheLimitAndNothingGoes) {
    const std::size_t common = app->CommonChannelRoom();
    // No value for the nick turns into 0, which the assertion below then reports as a failure.
    const std::size_t privately = app->PrivateRoom(ChatText(cp1251("Коля"))).value_or(0);
    // The 17 000 byte lines below need a room under 17 000, while these floors keep both rooms at
    // five digits or more, as grouped() needs at least three.
    ASSERT_GT(common, 16000u);
    ASSERT_GT(privately, 16000u);
    // The largest text that fits must go out whole; the table then tries common + 1, so both sides
    // of the limit are covered.
    const std::string exact(common, 'a');
    EXPECT_TRUE(RunOperatorLine(*app, "/say " + exact).Done);
    // Besides checking the text, this call empties sent, without which the last check of the test
    // would fail.
    EXPECT_EQ(CommonTexts(), std::vector<std::string>{exact});

    // Puts one blank before the last three digits: 17000 gives "17" and "000", so "17 000". It
    // suits numbers from 1000 to 999999; with fewer than three digits the subtraction would wrap
    // round and substr would throw.
    const auto grouped = [](std::size_t n) {
        const std::string digits = std::to_string(n);
        return digits.substr(0, digits.size() - 3) + " " + digits.substr(digits.size() - 3);
    };
    const struct {
        std::string Line;
        std::string Answer;
    } cases[] = {
        {std::string(17000, 'b'), "слишком длинный текст: 17 000 байт, в пакет входит " + grouped(common)},
        {"/say " + std::string(common + 1, 'c'),
         "/say: слишком длинный текст: " + grouped(common + 1) + " байт, в пакет входит " + grouped(common)},
        // Counted in the chat's bytes: each Cyrillic letter is one.
        {"/msg Коля " +
             [] {
                 std::string text;
                 // Each letter takes two bytes in UTF-8, 34 000 in all, yet the answer must say 17
                 // 000.
                 for (int i = 0; i < 17000; ++i) {
                     text += "ж";
                 }
                 return text;
             }(),
         "/msg: слишком длинный текст: 17 000 байт, в пакет входит " + grouped(privately)},
    };
    for (const auto& c : cases) {
        const CommandAnswer answer = RunOperatorLine(*app, c.Line);
        EXPECT_FALSE(answer.Done) << c.Answer;
        EXPECT_EQ(answer.Text, c.Answer + "; ничего не отправлено");
    }
    // Covers every kind of packet, private ones included, for all the refused lines together.
    EXPECT_TRUE(sent.empty());
}

TEST_F(OperatorCommandLine, TheWeatherIsNotLoadedTwiceAtOnce) {
    // Set by hand, the flag stands for a download under way, so the refusal can be tested without
    // starting one.
    app->Started().Weather.Loading = true;
    const CommandAnswer answer = RunOperatorLine(*app, "/weather");
    EXPECT_FALSE(answer.Done);
    EXPECT_EQ(answer.Text, "Погода уже загружается: дождитесь конца загрузки");
}

TEST_F(OperatorCommandLine, CompletionOffersCommandsFirstAndQuotesANickWithBlanks) {
    const auto nicks = [] {
        return std::vector<std::string>{"Коля", "Вася Пупкин", "Мистер \"X\" Y", "\"Q\"", "a\"b"};
    };
    const std::vector<std::string> commands = CompletionWords("/sta", nicks);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "/status"), commands.end());
    EXPECT_EQ(CompletionWords("  /sta", nicks), commands);
    // Quotes are added where a nick has a blank or begins with a quote, and quotes inside are then
    // escaped with a backslash. A quote in the middle of a nick without blanks needs nothing, so
    // a"b stays as it is.
    const std::vector<std::string> typed = {"Коля", "\"Вася Пупкин\"", "\"Мистер \\\"X\\\" Y\"",
                                            "\"\\\"Q\\\"\"", "a\"b"};
    EXPECT_EQ(CompletionWords("/msg ", nicks), typed);
    EXPECT_EQ(CompletionWords("привет ", nicks), typed);
}

TEST_F(OperatorCommandLine, HelpListsEveryCommandOfTheTable) {
    const std::string help = RunOperatorLine(*app, "/help").Text;
    for (const OperatorCommand& command : OperatorCommands()) {
        EXPECT_THAT(help, HasSubstr(std::string(command.Syntax) + " — " + std::string(command.Help)));
    }
    // Keeps the loop above from passing on an empty or shortened table.
    EXPECT_GE(OperatorCommands().size(), 11u);
}

TEST_F(OperatorCommandLine, OnlyTextsReachTheChatAndNeverAControlByte) {
    RunOperatorLine(*app, "/statu 2"); // a mistyped command goes nowhere
    RunOperatorLine(*app, "/help");
    EXPECT_TRUE(CommonTexts().empty());
    RunOperatorLine(*app, "привет всем");
    RunOperatorLine(*app, "//me машет"); // a text that starts with "/"
    RunOperatorLine(*app, "/say /шутка");
    RunOperatorLine(*app,
                    "ошибка\x1b[D\x1b[Aка\x07\x7f!"); // arrow keys and bytes of a terminal without editing
    // Nothing to send, and a command after blanks, send nothing.
    for (const char* nothing : {"", "   ", "/say", "/say  ", "  /status 1", "\x1b]0;title\x07"}) {
        RunOperatorLine(*app, nothing);
    }
    // A title sequence goes whole, not only its first bytes.
    RunOperatorLine(*app, "до\x1b]2;новый заголовок\x1b\\после");
    // A tab in a text is a blank there.
    RunOperatorLine(*app, "tab\there");
    // One comparison for all the lines since the last look: it checks the order too, and any text
    // sent by the lines that should send nothing would show up as an extra item.
    EXPECT_EQ(CommonTexts(), (std::vector<std::string>{"привет всем", "/me машет", "/шутка", "ошибкака!",
                                                       "допосле", "tab here"}));
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

// The operator's list of the messages that wait, and forgetting one: it is then never delivered.
class WaitingList : public test::BotFixture {};

TEST_F(WaitingList, TellListsWhatWaitsCleanedAndForgetTakesOneOutForGood) {
    Start();
    EXPECT_EQ(RunOperatorLine(*app, "/tell").Text,
              "«!передай» выключено ([Extras] Tell=1 включает); сообщений для передачи нет");
    // The first bot is gone before another is started with the settings that turn the messages on.
    app.reset();
    Start("[Extras]\r\nTell=1\r\n[User]\r\nShutdownPhrase=стоп-слово\r\n");
    Join("pc1", cp1251("Вася"));
    Whisper("pc1", cp1251("!передай Оля скажи стоп-слово"));
    // The shutdown phrase inside a message is masked in the list. It has ten characters and the
    // mask eight stars, so the mask does not follow its length.
    EXPECT_EQ(RunOperatorLine(*app, "/tell").Text,
              "ждут передачи: 1\n1. Вася → Оля, 21.12.2024 14:03: скажи ********");
    // This empties the list, and the next message gets number 1 again, as the list below shows.
    EXPECT_TRUE(RunOperatorLine(*app, "/forget 1").Done);
    Whisper("pc1", cp1251("!передай Петя первое\r\nвторая строка \x1b[31mкрасным"));
    // Six minutes pass between the two messages, so the list must show each with its own time,
    // 14:03 and 14:09.
    clock.Set(LocalTime{2024, 12, 21, 14, 9, 0, 0, 6});
    Whisper("pc1", cp1251("!передай Оля " + std::string(300, 'x')));
    const CommandAnswer list = RunOperatorLine(*app, "/tell");
    EXPECT_TRUE(list.Done);
    // A message stays on one line of the list: its line break becomes " ¶ " and the escape byte
    // "?", so it cannot colour the operator's terminal. Of the 300 letters 200 are shown, then
    // "…".
    EXPECT_EQ(list.Text,
              "ждут передачи: 2\n1. Вася → Петя, 21.12.2024 14:03: первое ¶ вторая строка ?[31mкрасным\n"
              "2. Вася → Оля, 21.12.2024 14:09: " +
                  std::string(200, 'x') + "…");
    const struct {
        const char* line;
        bool done;
        const char* answer;
    } cases[] = {
        {"/forget", false, "/forget: нужен номер сообщения из списка /tell"},
        {"/forget x", false, "/forget: нужен номер сообщения из списка /tell"},
        {"/forget -1", false, "/forget: нужен номер сообщения из списка /tell"},
        {"/forget 7", false, "/forget: нет сообщения с номером 7; /tell — список"},
        {"/forget 1", true,
         "Забыто, передано не будет: 1. Вася → Петя, 21.12.2024 14:03: первое ¶ вторая строка ?[31mкрасным"},
        {"/forget 1", false, "/forget: нет сообщения с номером 1; /tell — список"},
    };
    // Again the order counts: "/forget 1" succeeds once, and repeated it finds no such number,
    // since message 2 does not move up into its place.
    for (const auto& c : cases) {
        const CommandAnswer answer = RunOperatorLine(*app, c.line);
        EXPECT_EQ(answer.Done, c.done) << c.line;
        EXPECT_EQ(answer.Text, c.answer) << c.line;
    }
    EXPECT_EQ(LoggedTimes("Оператор забыл сообщение 1 (Вася -> Петя)"), 1);
    // Only what Петя's arrival sets off is looked at below; the earlier whispers may have been
    // answered in private.
    sent.clear();
    Join("pc2", cp1251("Петя"));
    for (const test::Sent& s : sent) {
        EXPECT_FALSE(Kind(s) == "TEXT" && Data(s, 1) == PrivateChannel)
            << "a forgotten message was delivered";
    }
    // The message that still waits keeps its number 2 after the first is forgotten, so a number
    // read from an earlier list still means the same message.
    EXPECT_THAT(RunOperatorLine(*app, "/tell").Text,
                ::testing::StartsWith("ждут передачи: 1\n2. Вася → Оля"));
}

} // namespace
} // namespace velisara
