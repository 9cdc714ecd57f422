/*
 * Checks the text of the day's board, which is a heading with weekday and date, a rule and the
 * lines of BOARD.txt, and then its sending to a newcomer. The tests write or remove files in the
 * fixture's home folder between the calls, and read the outcome from the returned text or from the
 * fixture's list of sent messages.
 */
#include "services/DayBoard.h"

#include "chat/ChatTables.h"
#include "core/TextFile.h"
#include "support/BotFixture.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::Sent;
using test::WriteFile;

// Starts the bot before each test, after the base set-up, because the tests reach the session and
// the tables through app->Started().
class Board : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
    }
};

TEST_F(Board, HeadingRuleAndTheLinesOfTheFile) {
    const std::string heading = cp1251("Сегодня суббота 21.12.2024\r\n-----------------");
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {"", heading + "\r\n"},
        {"one\r\ntwo", heading + "\r\none\r\ntwo"},
        {"one\r\ntwo\r\n", heading + "\r\none\r\ntwo"},
    };
    // A line end that closes the file is dropped, so the last two cases give the same text; an
    // empty file still leaves one after the rule.
    for (const auto& c : cases) {
        WriteFile(home / "BOARD.txt", c.file);
        EXPECT_EQ(DayBoardText(app->Env().CurrentFolder, clock.Now()), c.text);
    }
    const char* days[] = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
    for (int day = 0; day < 7; ++day) {
        // 15.12.2024 was a Sunday, so the day of the month and the weekday number advance
        // together: day 6 is Saturday the 21st.
        LocalTime date{2024, 12, 15 + day, 0, 0, 0, 0, day};
        EXPECT_EQ(Cp1251ToUtf8(DayBoardText(app->Env().CurrentFolder, date))
                      .rfind(std::string("Сегодня ") + days[day] + " " + date.ShortDate(), 0),
                  0u)
            << days[day];
    }
}

TEST_F(Board, IsSentToTheNewcomerUnlessIgnoredAndNeedsItsFiles) {
    app->Started().Tables.Users[1].CompName = "pc1";
    SendDayBoard(app->Started().Session, app->Started().Tables, app->Env().CurrentFolder, *app->Env().Time,
                 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].receiver, "pc1");
    EXPECT_EQ(Kind(sent[0]), "BOARD");
    EXPECT_EQ(Data(sent[0], 1), "*");
    sent.clear();
    // The name matches the CompName given to user 1 above, which is what makes the newcomer
    // ignored.
    WriteFile(home / "OUTERS", "pc1\r\n");
    SendDayBoard(app->Started().Session, app->Started().Tables, app->Env().CurrentFolder, *app->Env().Time,
                 1);
    EXPECT_TRUE(sent.empty());
    std::filesystem::remove(home / "OUTERS");
    EXPECT_THROW(SendDayBoard(app->Started().Session, app->Started().Tables, app->Env().CurrentFolder,
                              *app->Env().Time, 1),
                 FileError);
    // OUTERS is back, though empty, so the next error can come only from the missing BOARD.txt.
    WriteFile(home / "OUTERS", "");
    std::filesystem::remove(home / "BOARD.txt");
    EXPECT_THROW(SendDayBoard(app->Started().Session, app->Started().Tables, app->Env().CurrentFolder,
                              *app->Env().Time, 1),
                 FileError);
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace velisara
