/*
 * Drives the bot's presence through its status buttons, its tray items and its refresh cycles,
 * checking the identity, the window, the messages sent and the user table after each. One status
 * digit ties the first two together: a button sets it directly, a tray item picks it through the
 * mode. A refresh cycle drops users whose Answered flag is still clear, then clears the flags of
 * those left and sends a REFRESH, so a user's silence costs them their record only one cycle
 * later. Sent messages and the window's log pile up, so the tests clear them before checking exact
 * contents.
 */
#include "session/Presence.h"

#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "support/BotFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::Sent;
using ::testing::ElementsAre;

class Presence : public BotFixture {
protected:
    // The base fixture has to be set up before Start(), and the tests reach everything through
    // app->Started().
    void SetUp() override {
        BotFixture::SetUp();
        Start();
    }
    // Feeds in a REFRESH from comp with the same nine fields as the bot's own, the nick fourth.
    // This marks the user as having answered, which spares them in the next cycle.
    void Answer(const std::string& comp, const std::string& nick) {
        Receive(comp, {"REFRESH", MainChannel, "l", nick, "", "g", "*", ClientVersion, "0"});
    }
};

TEST_F(Presence, StatusAndModeFollowTheButtonsAndAreAnnounced) {
    struct Step {
        int status;
        bool active;
        const char* text;
    };
    // Statuses 0 and 3 are active, 1 and 2 silent; only 0 has an announcement of its own.
    const Step steps[] = {{2, false, "Velisara получает сообщение"},
                          {1, false, "Velisara получает сообщение"},
                          {0, true, "Вот и я пришла!! :)"},
                          {3, true, "Velisara получает сообщение"}};
    // The expected counter rises by two for each click though one message is sent: 1, 3, 5, 7.
    std::size_t counter = 1;
    for (const Step& step : steps) {
        app->Started().Presence.StatusButtonClick(step.status);
        EXPECT_EQ(app->Started().Identity.ActiveMode, step.active) << step.status;
        EXPECT_EQ(app->Started().Identity.StatusChar, '0' + step.status);
        EXPECT_TRUE(window.StatusButtonDown(step.status));
        // The menu item of the mode already in force is the disabled one.
        EXPECT_EQ(window.ActiveModeItemEnabled(), !step.active) << step.status;
        EXPECT_EQ(window.SilentModeItemEnabled(), step.active) << step.status;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (Sent{"*", Bot({"STATUS", std::string(1, static_cast<char>('0' + step.status)),
                                           cp1251(step.text)},
                                          counter)}));
        counter += 2;
        sent.clear();
    }
}

// Silent mode maps to status 2 and active mode to 0; statuses 1 and 3 are not reached from the
// tray.
TEST_F(Presence, TrayItemsSwitchTheModeAndTheButtons) {
    app->Started().Presence.SilentModeClick();
    EXPECT_FALSE(app->Started().Identity.ActiveMode);
    EXPECT_TRUE(window.StatusButtonDown(2));
    EXPECT_FALSE(window.StatusButtonDown(0));
    EXPECT_EQ(app->Started().Presence.StatusChar(), '2');
    app->Started().Presence.ActiveModeClick();
    EXPECT_TRUE(app->Started().Identity.ActiveMode);
    EXPECT_TRUE(window.StatusButtonDown(0));
    EXPECT_FALSE(window.StatusButtonDown(2));
    EXPECT_EQ(app->Started().Presence.StatusChar(), '0');
}

TEST_F(Presence, UsersWhoDoNotAnswerARefreshAreDroppedByTheNextCycle) {
    Join(BotComp, cp1251("Велисара")); // the bot's own record, from its own CONNECT coming back
    Join("pc1", "Ann");
    Join("pc2", "Bob");
    sent.clear();
    window.ClearLog();

    app->Started().Presence.RefreshCycle(false); // everybody answered their CONNECT: nobody is dropped
    EXPECT_EQ(app->Started().Tables.UserCount, 3);
    // Counter is read after the cycle, when it is already one past the number the message carries.
    EXPECT_THAT(sent,
                ElementsAre(Sent{"*", Bot({"REFRESH", MainChannel, cp1251("Тэлина"), cp1251("Велисара"), "",
                                           cp1251("Вот и я пришла!! :)"), "*", ClientVersion, "0"},
                                          static_cast<std::size_t>(app->Started().Session.Counter - 1))}));
    // Record 2 is Ann, after the bot in 1 and before Bob in 3. The sweep must come before this
    // clearing, or everybody would be dropped at once.
    EXPECT_FALSE(app->Started().Tables.Users[2].Answered);

    Answer("pc1", "Ann");
    app->Started().Presence.RefreshCycle(true); // Bob did not answer; the bot itself never answers and stays
    EXPECT_EQ(app->Started().Tables.UserCount, 2);
    EXPECT_FALSE(app->Started().Tables.Users[3].Present);
    EXPECT_TRUE(app->Started().Tables.Users[1].Present);
    EXPECT_THAT(Log(), ElementsAre("[14:03:27] Bob уходит из общего чата"));
    EXPECT_EQ(Cp1251ToUtf8(window.UsersLabel()), "Пользователей: 2");
    ASSERT_EQ(window.UserItems().size(), 2u);
    EXPECT_EQ(window.FindUserItem("Bob"), -1);

    // The previous cycle cleared Ann's flag and she has sent nothing since, so only the bot is
    // left: 3, 2, then 1.
    app->Started().Presence.RefreshCycle(
        false); // pressing twice drops everybody who did not answer the first
    EXPECT_EQ(app->Started().Tables.UserCount, 1);
    EXPECT_FALSE(app->Started().Tables.Users[2].Present);
}

// Empty nicks at records 1 and 2 must not end the walk before record 3. The bot's own record is
// not joined here, so the count can fall to 0.
TEST_F(Presence, SweepAndFlagClearingWalkEveryRecordEverFilledWhateverItsNick) {
    Join("pc1", "");  // an empty nick from the start
    Join("pc2", "B"); // renames to an empty nick below
    Join("pc3", "C"); // after both
    Receive("pc2", {"RENAME", ""});
    app->Started().Tables.Users[5].Present = true; // never filled from a message: never looked at
    app->Started().Tables.Users[5].Answered = true;
    app->Started().Presence.RefreshCycle(false); // clears every Answered flag up to record 3
    EXPECT_FALSE(app->Started().Tables.Users[3].Answered);
    EXPECT_TRUE(app->Started().Tables.Users[5].Answered);
    EXPECT_EQ(app->Started().Tables.UserCount, 3);
    app->Started().Presence.RefreshCycle(false); // nobody answered: all three go
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(app->Started().Tables.Users[n].Present) << n;
    }
    EXPECT_EQ(app->Started().Tables.UserCount, 0);
    EXPECT_TRUE(app->Started().Tables.Users[5].Present);
}

} // namespace
} // namespace velisara
