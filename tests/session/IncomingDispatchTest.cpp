#include "session/IncomingDispatch.h"

#include "bot/Help.h"
#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "core/FileError.h"
#include "core/IniFile.h"
#include "core/KeptIniFile.h"
#include "core/Random.h"
#include "core/StoreFiles.h"
#include "session/Presence.h"
#include "support/BotFixture.h"
#include "support/DiskBeforeEachSave.h"

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::ReadFile;
using test::Sent;
using test::WriteFile;
using ::testing::ElementsAre;

class Dispatch : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
    }
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const auto& s : sent) {
            kinds.push_back(Kind(s) + "->" + s.receiver);
        }
        return kinds;
    }
};

TEST_F(Dispatch, NewcomerIsStoredCountedListedAndGreetedWithConnectAndBoard) {
    Join("pc1", cp1251("Вася"), "2");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{"pc1", Bot({"CONNECT", MainChannel, cp1251("Тэлина"), cp1251("Велисара"), "",
                                         cp1251("Вот и я пришла!! :)"), "pc1", ClientVersion, "0"},
                                        1)}));
    EXPECT_EQ(sent[1],
              (Sent{"pc1", Bot({"BOARD", "*",
                                cp1251("Сегодня суббота 21.12.2024\r\n-----------------\r\nBoard line")},
                               3)}));
    EXPECT_THAT(Log(), ElementsAre("[14:03:27] Появляется Вася. hi"));
    EXPECT_EQ(LogColour(0), "silver");
    EXPECT_EQ(app->Started().Tables.UserCount, 1);
    EXPECT_EQ(Cp1251ToUtf8(window.UsersLabel()), "Пользователей: 1");
    EXPECT_THAT(window.UserItems(), ElementsAre(UserListItem{cp1251("Вася"), 2, false}));
    const User& user = app->Started().Tables.Users[1];
    EXPECT_TRUE(user.Present);
    EXPECT_TRUE(user.Answered);
    EXPECT_EQ(user.CompName, "pc1");
    EXPECT_EQ(user.Login, "login");
    EXPECT_EQ(user.StatusText, "hi");
    EXPECT_EQ(user.Status, "2");
    EXPECT_EQ(user.LastCounter, "7");

    // A second CONNECT from a present user changes nothing.
    sent.clear();
    Join("pc1", cp1251("Вася"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(app->Started().Tables.UserCount, 1);
}

TEST_F(Dispatch, MessagesThatAreNotForTheBotChangeNothing) {
    Join("pc1", "A");
    sent.clear();
    window.ClearLog();
    const auto before = window.UserItems();
    Receive("pc1", {"TEXT", "otherChannel", "x", "*"});
    Receive("pc2", {"CONNECT", "otherChannel", "l", "B", "", "g", "*", ClientVersion, "0"});
    Receive("pc2", {"DISCONNECT", MainChannel});    // unknown sender
    Receive("pc1", {"DISCONNECT", PrivateChannel}); // other channel
    Receive("pc2", {"STATUS", "3", "away"});        // unknown sender
    Receive("pc2", {"RENAME", "C"});                // unknown sender
    Receive("pc1", {"ME", "x"});
    Receive("pc1", {"ALERT"});
    Receive("pc1", {"BOARD", "*", "text"});
    Receive("pc1", {"UNKNOWN"});
    // The magic is checked: the message is ignored and the sender's counter stays.
    const std::string notMagic = test::Message({"iCaht", "99", "pc1", "DISCONNECT", MainChannel});
    const std::string packet = test::ServerPacket(notMagic);
    app->Started().Session.ReceiveBytes(AsBytes(packet));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(window.LogLines.empty());
    EXPECT_EQ(window.UserItems(), before);
    EXPECT_EQ(app->Started().Tables.UserCount, 1);
    EXPECT_EQ(app->Started().Tables.Users[1].LastCounter, "7");
}

TEST_F(Dispatch, RefreshAddsUnknownUsersSilentlyAndARefreshOfEveryoneIsAnsweredExceptFromTheBotItself) {
    Receive("pc1", {"REFRESH", MainChannel, "l", "A", "", "g", "*", ClientVersion, "1"});
    EXPECT_THAT(Kinds(), ElementsAre("REFRESH->pc1"));
    EXPECT_EQ(sent[0].message, Bot({"REFRESH", MainChannel, cp1251("Тэлина"), cp1251("Велисара"), "",
                                    cp1251("Вот и я пришла!! :)"), "pc1", ClientVersion, "0"},
                                   1));
    EXPECT_TRUE(window.LogLines.empty()); // no "Появляется" and no board
    EXPECT_EQ(app->Started().Tables.UserCount, 1);
    EXPECT_THAT(window.UserItems(), ElementsAre(UserListItem{"A", 1, false}));
    // His CONNECT afterwards is ignored.
    sent.clear();
    Join("pc1", "A");
    EXPECT_TRUE(sent.empty());
    // An answer to someone's refresh, addressed to the bot, is not answered again (between two bots that
    // would never end), but updates the record.
    sent.clear();
    Receive("pc1", {"REFRESH", MainChannel, "l", "A", "", "g", app->Started().Identity.CompName,
                    ClientVersion, "2"});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(app->Started().Tables.Users[1].Status, "2");
    // The bot's own REFRESH, under either of its computer-name texts, updates its record unanswered.
    for (const std::string& self : {app->Started().Identity.CompName, app->Started().Session.CompName}) {
        Receive(self, {"REFRESH", MainChannel, "l", cp1251("Велисара"), "", "g", "*", ClientVersion, "0"});
    }
    // Only the attendance records of the two new records go out.
    EXPECT_THAT(Kinds(), ElementsAre("TEXT->*", "TEXT->*"));
    EXPECT_EQ(app->Started().Tables.UserCount, 3);
}

TEST_F(Dispatch, DisconnectStatusRenameAndReceived) {
    Join("pc1", "Bob");
    Join("pc2", "Ann");
    Join("pc3", "Bob"); // same nick as the first
    sent.clear();
    window.ClearLog();

    Receive("pc2", {"STATUS", "3", "away"});
    EXPECT_EQ(window.UserItems()[0], (UserListItem{"Ann", 3, false}));
    Receive("pc2", {"STATUS", "x", "odd"});
    EXPECT_EQ(window.UserItems()[0].Picture, 0);
    EXPECT_EQ(app->Started().Tables.Users[2].StatusText, "odd");

    Receive("pc1", {"RENAME", "Zed"}); // the first "Bob" item is renamed; the other keeps its name
    EXPECT_THAT(window.UserItems(), ElementsAre(UserListItem{"Ann", 0, false}, UserListItem{"Bob", 0, false},
                                                UserListItem{"Zed", 0, false}));
    EXPECT_EQ(app->Started().Tables.Users[1].Nick, "Zed");

    Receive("pc2", {"DISCONNECT", MainChannel});
    EXPECT_FALSE(app->Started().Tables.Users[2].Present);
    EXPECT_FALSE(app->Started().Tables.Users[2].Answered);
    EXPECT_EQ(app->Started().Tables.Users[2].Nick, "Ann"); // the texts stay
    EXPECT_EQ(app->Started().Tables.UserCount, 2);
    EXPECT_EQ(Cp1251ToUtf8(window.UsersLabel()), "Пользователей: 2");

    window.SetLogTabIcon(2);
    Receive("pc3", {"RECEIVED", PrivateChannel, "got it"});
    EXPECT_EQ(window.LogTabIcon(), 0);
    EXPECT_THAT(Log(), ElementsAre("[14:03:27] Bob меняет ник на Zed", "[14:03:27] Ann уходит из общего чата",
                                   "[14:03:27] Bob : got it"));
    EXPECT_TRUE(sent.empty());

    // The one who left comes back into the lowest free record.
    Join("pc4", "Eve");
    EXPECT_EQ(app->Started().Tables.Users[2].CompName, "pc4");
}

TEST_F(Dispatch, StatusRequestIsAnsweredEvenFromStrangers) {
    window.SelectStatusButton(1);
    Receive("stranger", {"STATUS_REQ"});
    EXPECT_THAT(
        sent, ElementsAre(Sent{"stranger", Bot({"STATUS", "1", cp1251("Velisara получает сообщение")}, 1)}));
}

TEST_F(Dispatch, CommonChannelMessagesAreLoggedPerLineAndCounted) {
    Join("pc1", cp1251("Вася"));
    window.ClearLog();
    Say("pc1", cp1251("первая\r\nвторая\r\nтретья"));
    Say("stranger", "hello?");
    EXPECT_THAT(Log(),
                ElementsAre("[14:03:27] <Вася> первая\n[14:03:27] <Вася> вторая\n[14:03:27] <Вася> третья",
                            "[14:03:27] <stranger> hello?"));
    EXPECT_EQ(LogColour(0), "fuchsia");
    EXPECT_EQ(window.LogTabIcon(), 1);
    const IniFile stats(home / "Stats");
    EXPECT_EQ(stats.ReadInteger("Statistika", "Posts", 0), 2);
    EXPECT_EQ(stats.ReadInteger("Statistika", "Symbols", 0), 22 + 6);
    const IniFile flooders(home / "Flooders");
    EXPECT_EQ(flooders.ReadInteger(cp1251("Вася"), "Posts", 0), 1);
    EXPECT_EQ(flooders.ReadString("stranger", "From", ""), "stranger");
    EXPECT_EQ(flooders.ReadInteger("stranger", "Symbols", 0), 6);
}

// One read from the server often carries several messages: their counts are saved together once all are
// handled, and a statistics request among them already sees the lines before it.
TEST_F(Dispatch, TheMessagesOfOneDeliveryAreCountedTogetherAndSeenByAStatisticsRequest) {
    Join("pc1", cp1251("Вася"));
    sent.clear();
    const auto packet = [&](std::initializer_list<std::string_view> kindAndData) {
        std::vector<std::string_view> fields = {"iChat", "7", "pc1"};
        fields.insert(fields.end(), kindAndData.begin(), kindAndData.end());
        return test::ServerPacket(test::Message(fields));
    };
    const std::string delivery = packet({"TEXT", MainChannel, "one", "*"}) +
                                 packet({"TEXT", MainChannel, "two", "*"}) +
                                 packet({"TEXT", PrivateChannel, cp1251("!юзер \"Вася\""), "x"}) +
                                 packet({"TEXT", MainChannel, "three", "*"});
    app->Started().Session.ReceiveBytes(AsBytes(delivery));
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 3);
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Вася"), "Posts", 0), 3);
    const auto reply = std::find_if(sent.begin(), sent.end(), [&](const Sent& s) {
        return s.message.find(cp1251("Статистика пользователя")) != std::string::npos;
    });
    ASSERT_NE(reply, sent.end());
    EXPECT_NE(reply->message.find(cp1251("Количество постов: 2;")), std::string::npos) << reply->message;
}

// A stream of messages: after a save, the next counts gather for the save gap and are saved together by
// a timer; quitting saves what is still gathering.
TEST_F(Dispatch, UnderAStreamOfMessagesTheCountsGatherForTheSaveGap) {
    statsSaveGap = std::chrono::milliseconds(200);
    Start();
    Join("pc1", cp1251("Вася"));
    const auto posts = [&] { return IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0); };
    Say("pc1", "one"); // the first save after the start comes at once
    EXPECT_EQ(posts(), 1);
    Say("pc1", "two");
    Say("pc1", "three");
    EXPECT_EQ(posts(), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return posts() == 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Вася"), "Posts", 0), 3);
    Say("pc1", "four");
    app->Shutdown();
    EXPECT_EQ(posts(), 4);
}

using test::DiskBeforeEachSave;

// Counts that cannot be written by the time the bot quits are tried once more, and what each store loses is
// said as an error; none is said when the last try succeeds.
TEST_F(Dispatch, CountsThatCannotBeWrittenAtQuittingAreSaidLostForEachStore) {
    bool full = true;
    DiskBeforeEachSave disk([&full](const std::filesystem::path& path) {
        if (full) {
            throw FileError(FileFailureText("записать", path, ENOSPC), ENOSPC);
        }
    });
    for (const bool freedBeforeQuitting : {false, true}) {
        full = true;
        app.reset();
        storeFiles = &disk;
        Start();
        window.ClearLog();
        for (int user = 1; user <= 3; ++user) {
            const std::string comp = "pc" + std::to_string(user);
            Join(comp, "u" + std::to_string(user));
            for (int post = 0; post < 3; ++post) {
                Say(comp, "post");
            }
        }
        full = !freedBeforeQuitting;
        app->Shutdown();
        const auto log = Log();
        const auto said = [&](const std::string& words) {
            return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
                return line.find(words) != std::string::npos;
            });
        };
        if (freedBeforeQuitting) {
            EXPECT_EQ(said("не записан при выходе"), 0);
            EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 9);
            continue;
        }
        // Flooders: one count a post; Stats: a post's and the arrivals' counts.
        EXPECT_EQ(said("Flooders не записан при выходе, потеряно подсчётов: 9 (нет места на диске)"), 1);
        EXPECT_EQ(said("Stats не записан при выходе, потеряно подсчётов: 1"), 1);
        EXPECT_EQ(said("LOXI не записан"), 0); // nothing of it waited
        const auto line = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find("Flooders не записан при выходе") != std::string::npos;
        });
        EXPECT_EQ(LogColour(static_cast<std::size_t>(line - log.begin())), "red"); // an error
    }
    app.reset();
    storeFiles = nullptr;
}

// A bot on slow saves with a gap of a millisecond, and Вася in the chat.
class SlowSaving : public Dispatch {
protected:
    DiskBeforeEachSave slow{
        [](const std::filesystem::path&) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }};
    void StartOnSlowSaves() {
        storeFiles = &slow;
        statsSaveGap = std::chrono::milliseconds(1);
        Start();
        Join("pc1", cp1251("Вася"));
    }
    int posts() { return IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0); }
};

// Saves that take long are made less often, so that they hold up no more than a two-hundredth of the time;
// the counts gathered meanwhile are saved by the timer or at quitting.
TEST_F(SlowSaving, SlowSavesAreMadeLessOftenThanTheGapAsks) {
    StartOnSlowSaves();
    Say("pc1", "one"); // the first save: 20 ms for the two stores
    EXPECT_EQ(posts(), 1);
    Say("pc1", "two"); // the gap has gone by, but not two hundred times the save's time
    EXPECT_FALSE(loop.RunUntil([&] { return posts() == 2; }, std::chrono::milliseconds(300)));
    app->Shutdown();
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(IniFile(home / "Flooders").ReadInteger(cp1251("Вася"), "Posts", 0), 2);
}

// However long the gap of slow saves, the changes waiting for it stay bounded: a busy chat has them saved
// once thousands gather.
TEST_F(SlowSaving, SlowSavesGatherNoMoreThanThousandsOfChanges) {
    StartOnSlowSaves();
    Say("pc1", "first");
    ASSERT_EQ(posts(), 1);
    std::string delivery;
    for (int i = 0; i < 500; ++i) {
        delivery +=
            test::ServerPacket(test::Message({"iChat", "7", "pc1", "TEXT", MainChannel, "more", "*"}));
    }
    for (std::size_t given = 0; given < KeptIniFile::MostWaitingChanges / 2; given += 500) {
        app->Started().Session.ReceiveBytes(AsBytes(delivery));
    }
    EXPECT_TRUE(loop.RunUntil([&] { return posts() == 5001; }, std::chrono::milliseconds(300)));
}

// A statistics command counts every message before it, those of the same read from the server too (their
// counts are saved only once the read is handled).
TEST_F(Dispatch, StatisticsCommandsCountThePostsOfTheSameReadBeforeThem) {
    Join("pc1", cp1251("Вася"));
    std::string delivery;
    for (const char* text : {"раз", "два", "три"}) {
        delivery +=
            test::ServerPacket(test::Message({"iChat", "7", "pc1", "TEXT", MainChannel, cp1251(text), "*"}));
    }
    delivery += test::ServerPacket(test::Message(
        {"iChat", "9", "pc1", "TEXT", PrivateChannel, cp1251("!стат"), app->Started().Identity.BotNick}));
    sent.clear();
    app->Started().Session.ReceiveBytes(AsBytes(delivery));
    std::string reply;
    for (const test::Sent& s : sent) {
        if (Kind(s) == "TEXT" && Data(s, 1) == PrivateChannel) {
            reply = Cp1251ToUtf8(Data(s, 2));
        }
    }
    EXPECT_NE(reply.find("Количество постов в общий чат = 3"), std::string::npos) << reply;
}

TEST_F(Dispatch, PrivateMessageIsLoggedAcknowledgedAnsweredAndShownInTheTray) {
    Join("pc1", cp1251("Вася"));
    sent.clear();
    window.ClearLog();
    Whisper("pc1", cp1251("!ПоМоЩь"));
    EXPECT_THAT(
        sent,
        ElementsAre(Sent{"pc1", Bot({"RECEIVED", PrivateChannel, cp1251("Velisara получает сообщение")}, 5)},
                    Sent{"pc1", Bot({"TEXT", PrivateChannel, ReplyHelp(), cp1251("Вася")}, 7)}));
    const auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "[14:03:27] <Вася><Велисара> !ПоМоЩь");
    EXPECT_EQ(log[1].rfind("[14:03:27] <Велисара><Вася> Список команд Велисаре:\n", 0), 0u) << log[1];
    EXPECT_EQ(LogColour(0), "blue");
    EXPECT_EQ(LogColour(1), "blue");
    EXPECT_EQ(window.LogTabIcon(), 2);
    EXPECT_EQ(Cp1251ToUtf8(window.TrayHint()), "Velisara - iChat\r\nВася: !ПоМоЩь");
}

TEST_F(Dispatch, AReplyTooLongForAPacketIsLoggedAsNotSent) {
    Join("pc1", cp1251("Вася"));
    WriteFile(home / "FAQ.txt", std::string(20000, 'f'));
    sent.clear();
    window.ClearLog();
    Whisper("pc1", cp1251("!чаво"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Kind(sent[0]), "RECEIVED");
    const auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "[14:03:27] Ответ для Вася не отправлен: он длиннее, чем вмещает пакет (20002 байт).");
}

TEST_F(Dispatch, OnlyTheReceiptWhenSilentIgnoredFromItselfOrFlooding) {
    const auto onlyReceipt = [&](const char* why) {
        ASSERT_EQ(sent.size(), 1u) << why;
        EXPECT_EQ(Kind(sent[0]), "RECEIVED") << why;
        sent.clear();
    };
    Join("pc1", "A");
    sent.clear();
    app->Started().Presence.SilentModeClick();
    sent.clear();
    window.SetLogTabIcon(0);
    Whisper("pc1", "!инфо");
    onlyReceipt("silent mode");
    EXPECT_EQ(window.LogTabIcon(), 0);
    EXPECT_EQ(Cp1251ToUtf8(window.TrayHint()), "Велисара - Ichat");
    app->Started().Presence.ActiveModeClick();
    sent.clear();

    Receive(app->Started().Session.CompName,
            {"TEXT", PrivateChannel, "!инфо", "x"}); // unknown: nick is the comp text
    ASSERT_EQ(sent.size(), 2u);
    sent.clear();
    Join("self", cp1251("Велисара"));
    sent.clear();
    Whisper("self", "!инфо");
    onlyReceipt("the bot's own nick");

    WriteFile(home / "OUTERS", "pc9\r\npc1\r\n");
    Whisper("pc1", "!инфо");
    onlyReceipt("listed in OUTERS");
    std::filesystem::remove(home / "OUTERS");
    Whisper("pc1", "!инфо");
    onlyReceipt("no OUTERS file");
}

TEST_F(Dispatch, FourQuickMessagesGetThreeReplies) {
    Join("pc1", "A");
    sent.clear();
    for (int i = 0; i < 4; ++i) {
        Whisper("pc1", "!инфо");
    }
    std::size_t replies = 0;
    for (const auto& s : sent) {
        replies += Kind(s) == "TEXT";
    }
    EXPECT_EQ(replies, 3u);
    EXPECT_EQ(sent.size(), 7u); // every message is acknowledged
}

TEST_F(Dispatch, AMessageTheFloodGuardDropsIsToldInTheLogOncePerPause) {
    Join("pc1", "A");
    const auto told = [&] {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("A пишет слишком часто: после трёх сообщений подряд ответа нет на те, что "
                             "приходят раньше чем через 11 секунд после предыдущего") != std::string::npos;
        });
    };
    for (int i = 0; i < 6; ++i) {
        Whisper("pc1", "!инфо");
    }
    EXPECT_EQ(told(), 1); // three dropped, one line
    // What the line says: a pause of 11.2 s already lets the next one through.
    clock.Set(LocalTime{2024, 12, 21, 14, 3, 38, 200, 6});
    sent.clear();
    Whisper("pc1", "!инфо");
    EXPECT_EQ(Kind(sent.back()), "TEXT");
    clock.Set(LocalTime{2024, 12, 21, 14, 3, 56, 0, 6}); // a pause of 18 s: the count starts again
    Whisper("pc1", "!инфо");
    EXPECT_EQ(told(), 1);
    for (int i = 0; i < 4; ++i) {
        Whisper("pc1", "!инфо");
    }
    EXPECT_EQ(told(), 2);
}

TEST_F(Dispatch, AnOverlongNickIsKeptCutAlikeInTheTableTheListAndTheLogAndIsStillAnswered) {
    const std::string huge(30000, 'n');
    const std::string kept = huge.substr(0, NickBytes);
    Join("pc1", huge);
    EXPECT_EQ(app->Started().Tables.Users[1].Nick, kept);
    ASSERT_EQ(window.UserItems().size(), 1u);
    EXPECT_EQ(window.UserItems()[0].Caption, kept);
    sent.clear();
    Whisper("pc1", cp1251("!инфо"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Kind(sent[1]), "TEXT");
    EXPECT_EQ(Data(sent[1], 3), kept); // the reply names him as the table has him
    Receive("pc1", {"RENAME", huge + "2"});
    EXPECT_EQ(app->Started().Tables.Users[1].Nick, kept);
    EXPECT_EQ(window.UserItems()[0].Caption, kept);
}

TEST_F(Dispatch, EachMessageTheFloodGuardDropsIsToldWithItsOwnReason) {
    const auto toldOf = [&](const std::string& words) { return LoggedTimes(words); };
    Join("pc1", "A");
    Whisper("pc1", cp1251("!инфо"));
    Whisper("pc1", cp1251("!инфо"));
    Whisper("pc1", cp1251("!бутылочка")); // the game holds his next messages back
    clock.Set(LocalTime{2024, 12, 21, 14, 3, 45, 0, 6});
    Whisper("pc1", cp1251("!инфо"));
    EXPECT_EQ(toldOf("A крутил бутылочку: ответа нет на его сообщения в ближайшие 20 секунд после игры"), 1);
    EXPECT_EQ(toldOf("пишет слишком часто"), 0);
    clock.Set(LocalTime{2024, 12, 21, 14, 3, 47, 0, 6}); // still held back: the same reason, no new line
    Whisper("pc1", cp1251("!инфо"));
    EXPECT_EQ(toldOf("A крутил бутылочку"), 1);

    // Late in the evening, three quick ones and a fourth after midnight: the time of day went back.
    clock.Set(LocalTime{2024, 12, 21, 23, 59, 58, 0, 6});
    for (int i = 0; i < 3; ++i) {
        Whisper("pc1", cp1251("!инфо"));
    }
    clock.Set(LocalTime{2024, 12, 22, 0, 0, 30, 0, 0});
    sent.clear();
    Whisper("pc1", cp1251("!инфо"));
    ASSERT_EQ(sent.size(), 1u); // a receipt and no reply, as before
    EXPECT_EQ(toldOf("A без ответа: после полуночи время суток началось заново"), 1);
    EXPECT_EQ(toldOf("пишет слишком часто"), 0);
    EXPECT_EQ(toldOf("A крутил бутылочку"), 1);
}

TEST_F(Dispatch, TheShutdownPhraseEndsTheProgramAfterItsReplyAndIsNeverShown) {
    const std::string phrase = "let me stop you 0123456789";
    app.reset();
    Start("[User]\r\nShutdownPhrase=" + phrase + "\r\n");
    Join("pc1", "A");
    sent.clear();
    window.ClearLog();
    Say("pc1", phrase); // in the common channel it does nothing
    EXPECT_FALSE(app->EndRequested());
    window.ClearLog();
    Whisper("pc1", phrase);
    EXPECT_TRUE(app->EndRequested());
    EXPECT_EQ(Kind(sent.at(0)), "RECEIVED");
    EXPECT_EQ(Kind(sent.at(1)), "TEXT"); // the reply still goes out
    for (const auto& line : Log()) {
        EXPECT_EQ(line.find(phrase), std::string::npos) << line;
    }
    EXPECT_THAT(Log()[0], ::testing::HasSubstr("********"));
    EXPECT_EQ(window.TrayHint().find(phrase), std::string::npos);
}

TEST_F(Dispatch, ANewcomerIsStoredAnsweredShownAndCountedOnceWhateverHappensToTheFiles) {
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> kinds; // what the bot sends to the newcomer's CONNECT
    } cases[] = {
        {"no OUTERS", [&] { std::filesystem::remove(home / "OUTERS"); }, {"CONNECT->pc1"}},
        {"no BOARD.txt", [&] { std::filesystem::remove(home / "BOARD.txt"); }, {"CONNECT->pc1"}},
        // A folder in the store's place: it can be neither read nor replaced.
        {"Stats unwritable",
         [&] { std::filesystem::create_directory(home / "Stats"); },
         {"CONNECT->pc1", "BOARD->pc1"}},
    };
    for (const auto& c : cases) {
        window = WindowState();
        SetUp(); // a fresh bot in a fresh home
        c.spoil();
        Join("pc1", cp1251("Вася"));
        EXPECT_THAT(Kinds(), ::testing::ElementsAreArray(c.kinds)) << c.name;
        EXPECT_THAT(Log(), ::testing::Contains("[14:03:27] Появляется Вася. hi")) << c.name;
        EXPECT_THAT(window.UserItems(), ElementsAre(UserListItem{cp1251("Вася"), 0, false})) << c.name;
        EXPECT_TRUE(app->Started().Tables.Users[1].Present) << c.name;
        // His REFRESH finds his record: he is not counted again, and he is answered.
        sent.clear();
        Receive("pc1", {"REFRESH", MainChannel, "login", cp1251("Вася"), "", "hi", "*", ClientVersion, "0"});
        EXPECT_THAT(Kinds(), ElementsAre("REFRESH->pc1")) << c.name;
        EXPECT_EQ(app->Started().Tables.UserCount, 1) << c.name;
        std::filesystem::remove_all(home / "Stats");
    }
}

// Each arrival that makes a new attendance record is announced in the common channel, once.
TEST_F(Dispatch, ANewAttendanceRecordIsAnnouncedInTheCommonChannel) {
    const auto announced = [&] {
        std::vector<std::string> texts;
        for (const test::Sent& s : sent) {
            if (s.receiver == "*" && Kind(s) == "TEXT") {
                texts.push_back(Cp1251ToUtf8(Data(s, 2)));
            }
        }
        return texts;
    };
    Join("pc1", "A"); // the first user of all makes no record
    Join("pc2", "B");
    Join("pc3", "C");
    Receive("pc3", {"DISCONNECT", MainChannel});
    Join("pc3", "C"); // as many as before: no record
    EXPECT_THAT(announced(), ::testing::ElementsAre("Новый рекорд посещаемости = 1 пользователей",
                                                    "Новый рекорд посещаемости = 2 пользователей"));
}

TEST_F(Dispatch, AFailingStatisticsStoreIsLoggedOnceUntilItWorksAgain) {
    std::filesystem::create_directory(home / "Stats");
    Join("pc1", "A");
    Join("pc2", "B");
    Say("pc1", "text");
    const auto failures = [&] {
        return std::count_if(window.LogLines.begin(), window.LogLines.end(), [](const std::string& line) {
            return LogLineAsPlainText(line).find("Не удаётся записать Stats: ") != std::string::npos;
        });
    };
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(app->Started().Tables.UserCount, 2);
    std::filesystem::remove(home / "Stats");
    Say("pc1", "text");
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), 2) << "the first post waited";
    std::filesystem::remove(home / "Stats");
    std::filesystem::create_directory(home / "Stats");
    Say("pc1", "text");
    EXPECT_EQ(failures(), 2);
}

TEST_F(Dispatch, CountsBeyondWhatAFailingStoreHoldsAreToldAsLostOnceItIsWrittenAgain) {
    std::filesystem::create_directory(home / "Stats");
    std::filesystem::remove(home / "Flooders");
    std::filesystem::create_directory(home / "Flooders"); // not saved for every message: a quicker test
    Join("pc1", "A");
    for (std::size_t i = 0; i < KeptIniFile::MostWaitingChanges + 3; ++i) {
        Say("pc1", "t");
    }
    std::filesystem::remove(home / "Stats");
    Say("pc1", "t");
    // The arrival's change and 9,999 posts waited, 4 posts were lost, and the last one went out with them.
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0),
              static_cast<int>(KeptIniFile::MostWaitingChanges));
    EXPECT_TRUE(std::any_of(window.LogLines.begin(), window.LogLines.end(), [](const std::string& line) {
        return LogLineAsPlainText(line).find(
                   "Stats снова записывается, но 4 сообщения в нём не сосчитаны: пока "
                   "он не записывался, счёт больше чем 10 000 сообщений ждать записи "
                   "не мог") != std::string::npos;
    }));
}

TEST_F(Dispatch, A513thUserIsNeitherStoredNorCountedNorAnswered) {
    for (int i = 1; i <= MaxUsers; ++i) {
        Join("pc" + std::to_string(i), "u" + std::to_string(i));
    }
    EXPECT_EQ(app->Started().Tables.UserCount, MaxUsers);
    sent.clear();
    const auto items = window.UserItems().size();
    Join("pc513", "late");
    Receive("pc514", {"REFRESH", MainChannel, "l", "later", "", "g", "*", ClientVersion, "0"});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(app->Started().Tables.UserCount, MaxUsers);
    EXPECT_EQ(window.UserItems().size(), items);
}

TEST_F(Dispatch, RandomMessagesNeverBreakTheBot) {
    // Any message the network can bring: random kinds and fields, some of them commands. The bot must go on
    // answering afterwards (the sanitizer builds also catch any bad memory access on the way).
    std::mt19937 noise(5);
    const std::vector<std::string> kinds = {"TEXT",       "CONNECT", "REFRESH",  "DISCONNECT", "STATUS",
                                            "STATUS_REQ", "RENAME",  "RECEIVED", "BOARD",      "ME",
                                            "ALERT",      "",        "X"};
    const std::vector<std::string> words = {std::string(MainChannel),
                                            std::string(PrivateChannel),
                                            "",
                                            "*",
                                            cp1251("!бар \"чай\" \""),
                                            cp1251("!миксер \""),
                                            cp1251("!юзер"),
                                            cp1251("!топ10"),
                                            cp1251("!нелох10"),
                                            "[",
                                            "]",
                                            "\r\n",
                                            "0",
                                            "3"};
    WriteFile(home / "LOXI", "");
    for (int round = 0; round < 2000; ++round) {
        const std::string sender = "pc" + std::to_string(noise() % 20);
        std::vector<std::string> fields = {kinds[noise() % kinds.size()]};
        const std::size_t count = noise() % 20;
        for (std::size_t i = 0; i < count; ++i) {
            std::string field = words[noise() % words.size()];
            for (std::size_t extra = noise() % 4; extra > 0; --extra) {
                const auto byte = static_cast<char>(1 + noise() % 255); // fields hold neither 0x00 nor 0x13
                field += byte == '\x13' ? 'x' : byte;
            }
            fields.push_back(field);
        }
        std::vector<std::string_view> views(fields.begin(), fields.end());
        std::vector<std::string_view> all = {"iChat", "5", sender};
        all.insert(all.end(), views.begin(), views.end());
        const std::string packet = test::ServerPacket(test::Message(all));
        app->Started().Session.ReceiveBytes(AsBytes(packet));
    }
    EXPECT_GE(app->Started().Tables.UserCount, 0);
    EXPECT_LE(app->Started().Tables.UserCount, MaxUsers);
    app->Started().Tables.Floods = FloodTable();
    sent.clear();
    Join("fresh", "Fresh");
    Whisper("fresh", "!инфо");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Kind(sent.back()), "TEXT");
}

// With every descriptor of the process taken, a command whose file cannot be opened says why in the log;
// «!стат» and «!погода» answer as without their stores, the others that need a file stay silent as the chat
// has them, and a command without a file still answers.
TEST_F(Dispatch, OutOfDescriptorsEachCommandThatNeedsAFileSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks open a pipe to look at memory: without a descriptor they report a fault
    // where there is none. The plain build runs this test.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    Join("pc1", "A");
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / "OUTERS").c_str(), hourAgo, 0), 0); // read once, not again
    Whisper("pc1", cp1251("!инфо"));
    const struct {
        const char* command;
        const char* reply; // the start of the reply; nullptr: none
        const char* logged;
    } cases[] = {
        {"!стат", "Статистика канала Main:\r\nМаксимальное число пользователей: ###",
         "«!стат» ответила без статистики: не удаётся открыть «"},
        {"!погода", "Данные РосГидроМет РФ на ###", "«!погода» ответила без прогноза: не удаётся открыть «"},
        {"!чаво", nullptr, "Сообщение от A осталось без ответа: не удаётся открыть «"},
        {"!топ10", nullptr, "Сообщение от A осталось без ответа: не удаётся открыть «"},
        {"!инфо", "Velisara v 2.16", nullptr},
    };
    int minute = 5;
    for (const auto& c : cases) {
        clock.Set(LocalTime{2024, 12, 21, 14, minute++, 0, 0, 6}); // each past the flood guard
        sent.clear();
        window.ClearLog();
        std::vector<int> held;
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
            held.push_back(fd);
        }
        Whisper("pc1", cp1251(c.command));
        for (const int fd : held) {
            ::close(fd);
        }
        ASSERT_FALSE(held.empty());
        if (c.reply) {
            ASSERT_EQ(sent.size(), 2u) << c.command;
            EXPECT_THAT(Cp1251ToUtf8(Data(sent[1], 2)), ::testing::StartsWith(c.reply)) << c.command;
        } else {
            EXPECT_EQ(sent.size(), 1u) << c.command; // the receipt only
        }
        const auto log = Log();
        const bool said = c.logged && std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                              return line.find(c.logged) != std::string::npos &&
                                     line.find("открыто слишком много файлов") != std::string::npos;
                          });
        EXPECT_EQ(said, c.logged != nullptr) << c.command;
    }
}

} // namespace
} // namespace velisara
