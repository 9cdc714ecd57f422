/*
 * Runs operator lines through RunOperatorLine against a started bot and checks both the answer the
 * operator gets and the texts that leave for the common channel. The fixture's sent list records
 * the traffic, and CommonTexts reads and empties it, so a test sees just what came after its last
 * look.
 */
#include "app/OperatorCommands.h"

#include "core/Cp1251.h"
#include "support/BotFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using ::testing::HasSubstr;

class OperatorCommandLine : public test::BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        Join("pc1", cp1251("Коля"));
        // Drops the traffic of the start and of the join, which would otherwise show up in the
        // first CommonTexts.
        sent.clear();
    }
    // The texts that went to the common channel since the last look, as UTF-8.
    std::vector<std::string> CommonTexts() {
        std::vector<std::string> texts;
        for (const test::Sent& s : sent) {
            if (Kind(s) == "TEXT" && Data(s, 1) == MainChannel) {
                texts.push_back(Cp1251ToUtf8(Data(s, 2)));
            }
        }
        sent.clear();
        return texts;
    }
};

TEST_F(OperatorCommandLine, EveryCommandAnswersWhatItDidOrWhyNot) {
    // The order matters, since all lines go to one bot: the first /silent switches the mode, so
    // the second is refused. Коля is known from SetUp, while Никто never joined.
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
        {"/msg Никто ау", false, "/msg: нет пользователя с ником Никто"},
        {"/msg Коля", false, "/msg: нужны ник и текст"},
        {"/statu 2", false, "Нет такой команды: /statu; /help — список команд"},
        {"/help status", true,
         "/status N — статус бота: 0 в сети, 1 отошла, 2 нет на месте, 3 не беспокоить"},
        {"/help nothing", false, "Нет такой команды: /nothing; /help — список команд"},
        {"/status 1", true, "Статус: 1 (отошла)"},
        {"/status 7", false, "/status: нужен статус от 0 до 3"},
    };
    for (const auto& c : cases) {
        const CommandAnswer answer = RunOperatorLine(*app, c.line);
        EXPECT_EQ(answer.Done, c.done) << c.line;
        EXPECT_EQ(answer.Text, c.answer) << c.line;
    }
}

TEST_F(OperatorCommandLine, HelpListsEveryCommandOfTheTable) {
    const std::string help = RunOperatorLine(*app, "/help").Text;
    for (const OperatorCommand& command : OperatorCommands()) {
        EXPECT_THAT(help, HasSubstr(std::string(command.Syntax) + " — " + std::string(command.Help)));
    }
    // Guards the loop above, which would pass without checking anything if the table were empty.
    EXPECT_GE(OperatorCommands().size(), 11u);
}

TEST_F(OperatorCommandLine, OnlyTextsReachTheChatAndNeverAControlByte) {
    RunOperatorLine(*app, "/statu 2"); // a mistyped command goes nowhere
    RunOperatorLine(*app, "/help");
    EXPECT_TRUE(CommonTexts().empty());
    RunOperatorLine(*app, "привет всем");
    // One slash is dropped and the rest is sent as a text, while /say below passes its text on
    // with the slash kept.
    RunOperatorLine(*app, "//me машет"); // a text that starts with "/"
    RunOperatorLine(*app, "/say /шутка");
    // Each arrow key must vanish as a whole sequence: dropping just the escape byte would leave
    // "[D" and "[A" in the text. With the bytes 07 and 7f gone too, "ошибкака!" remains.
    RunOperatorLine(*app,
                    "ошибка\x1b[D\x1b[Aка\x07\x7f!"); // arrow keys and bytes of a terminal without editing
    EXPECT_EQ(CommonTexts(), (std::vector<std::string>{"привет всем", "/me машет", "/шутка", "ошибкака!"}));
}

} // namespace
} // namespace velisara
