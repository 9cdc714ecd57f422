// The bot as chat users meet it: greeting newcomers, answering private commands, the flood guard, silent
// mode and the statistics it keeps, all through the real programs.
#include "BotWorld.h"
#include "bot/Help.h"
#include "core/Cp1251.h"
#include "stats/WaitingMessages.h"
#include "support/TempDir.h"

namespace velisara::test {
namespace {

class ChatSession : public BotWorld {
protected:
    void StartBotAndWait() {
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
    }
    // The raw-mode line of a private TEXT from the bot with this text.
    static std::string Reply(const std::string& utf8) {
        // Line ends are escaped in the peer's raw output.
        std::string escaped;
        for (const char c : utf8) {
            if (c == '\r') {
                escaped += "\\r";
            } else if (c == '\n') {
                escaped += "\\n";
            } else {
                escaped += c;
            }
        }
        return escaped;
    }
};

TEST_F(ChatSession, ANewcomerGetsTheBotsConnectThenTheBoard) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Вася");
    const auto connect = peer->Expect("the bot's CONNECT to the newcomer", [](const std::string& line) {
        const auto fields = SplitTabs(line);
        return fields.size() == 11 && fields[0] == "CONNECT" && fields[2] == "127.0.0.1/LOCALHOST" &&
               fields[8] == "127.0.0.1/PEER/Вася";
    });
    ASSERT_TRUE(connect);
    const auto board = peer->Expect("the board", StartsWith("BOARD\t"));
    ASSERT_TRUE(board);
    const auto fields = SplitTabs(*board);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[3], "*");
    EXPECT_EQ(fields[4].rfind("Сегодня ", 0), 0u);
    EXPECT_NE(fields[4].find("\\r\\n-----------------\\r\\nДобро пожаловать в наш чат!"), std::string::npos);
    EXPECT_GT(std::stoi(fields[1]), std::stoi(SplitTabs(*connect)[1]));
    bot->Expect("the newcomer in the log", Contains("] Появляется Вася. hello"));
}

TEST_F(ChatSession, AFloodOfSmilesInTheCommonChannelKeepsTheBotsMemoryFlat) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    const long before = StatusKilobytes(bot->Pid(), "VmRSS");
    std::string smiles;
    for (int i = 0; i < 8000; ++i) {
        smiles += ":)";
    }
    for (int i = 0; i < 600; ++i) {
        peer->WriteLine(smiles);
    }
    peer->WriteLine("/msg Велисара !помощь");
    ASSERT_TRUE(peer->Expect("the help after the flood", IsPrivateText, 60s));
    const long after = StatusKilobytes(bot->Pid(), "VmRSS");
    if (!SanitizerBuild) { // they hold on to freed memory on purpose
        // Unbounded, the log alone took some 200 MB here.
        EXPECT_LT(after - before, 16 * 1024) << "kilobytes more after the flood";
    }
}

TEST_F(ChatSession, PrivateCommandsAreAcknowledgedAndAnsweredAndFloodsCut) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("/msg Велисара !ПоМоЩь");
    peer->Expect("the receipt", [](const std::string& line) {
        return line.rfind("RECEIVED\t", 0) == 0 &&
               line.find("\tgsMTCI\tVelisara получает сообщение") != std::string::npos;
    });
    const auto help = peer->Expect("the help text", IsPrivateText);
    ASSERT_TRUE(help);
    EXPECT_EQ(SplitTabs(*help)[4], Reply(Cp1251ToUtf8(ReplyHelp())));
    EXPECT_EQ(SplitTabs(*help)[5], "Вася");
    bot->Expect("the message in the log", Contains("] <Вася><Велисара> !ПоМоЩь"));
    bot->Expect("the reply in the log", Contains("] <Велисара><Вася> Список команд Велисаре:"));

    // Three more quick ones make four in a row: the fourth gets its receipt but no reply.
    for (int i = 0; i < 3; ++i) {
        peer->WriteLine("/msg Велисара !инфо");
    }
    int replies = 0;
    for (int i = 0; i < 2; ++i) {
        replies += peer->Expect("a reply", IsPrivateText).has_value();
    }
    EXPECT_EQ(replies, 2);
    EXPECT_TRUE(peer->ExpectNothing(IsPrivateText, 700ms));
}

TEST_F(ChatSession, SilentModeKeepsTheReceiptsButNotTheReplies) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Петя");
    peer->Expect("the board", StartsWith("BOARD\t"));
    bot->WriteLine("/silent");
    peer->Expect("the status", StartsWith("STATUS\t"));
    peer->WriteLine("/msg Велисара !инфо");
    peer->Expect("the receipt", StartsWith("RECEIVED\t"));
    EXPECT_TRUE(peer->ExpectNothing(IsPrivateText, 700ms));
    bot->WriteLine("/active");
    // The operator's command and the user's message reach the bot on different ways: the user writes once
    // the bot has said it is active again.
    peer->Expect("the active status", StartsWith("STATUS\t"));
    peer->WriteLine("/msg Велисара !инфо");
    peer->Expect("a reply again", IsPrivateText);
}

TEST_F(ChatSession, CommonChannelMessagesAreCountedAndRankedInTheStores) {
    StartRelay();
    StartBotAndWait();
    auto alice = Peer("Alice");
    alice->Expect("the board", StartsWith("BOARD\t"));
    auto bob = Peer("Bob");
    bob->Expect("the board", StartsWith("BOARD\t"));
    alice->WriteLine("привет");
    bot->Expect("Alice's line", Contains("] <Alice> привет"));
    bob->WriteLine("как дела?");
    bob->WriteLine("ок :)");
    bot->Expect("Bob's last line", Contains("] <Bob> ок :)"));
    // Bob's request is handled after his messages, so once it is answered the stores are written.
    bob->WriteLine("/msg Велисара !топ10");
    const auto top = bob->Expect("the top ten", IsPrivateText);
    ASSERT_TRUE(top);
    EXPECT_EQ(SplitTabs(*top)[4].rfind("10 первых флудеров нашего чата:\\r\\n1: Bob\\r\\n", 0), 0u) << *top;
    // The bot is ranked too: it hears its own announcements of the attendance records.
    EXPECT_NE(SplitTabs(*top)[4].find(": Alice\\r\\n"), std::string::npos) << *top;

    const IniFile flooders(home / "Flooders");
    EXPECT_EQ(flooders.ReadInteger("Alice", "Posts", 0), 1);
    EXPECT_EQ(flooders.ReadInteger("Alice", "Symbols", 0), 6);
    EXPECT_EQ(flooders.ReadInteger("Bob", "Posts", 0), 2);
    EXPECT_EQ(flooders.ReadInteger("Bob", "Symbols", 0), 14);
    EXPECT_EQ(flooders.ReadInteger("Bob", "GoodSmiles", 0), 1);
    EXPECT_EQ(flooders.ReadInteger("Bob", "Quests", 0), 0); // the first message is never scored
    const IniFile stats(home / "Stats");
    EXPECT_EQ(stats.ReadInteger("Statistika", "Posts", 0), 5);
    EXPECT_EQ(stats.ReadInteger("Statistika", "MaxUsers", 0), 2);
}

TEST_F(ChatSession, TheBotDoesNotAnswerItsOwnRefreshUnderItsOtherComputerName) {
    // Without a "CompName" setting the bot's packets carry another text than the one it compares with;
    // a relay that echoes every REFRESH to everybody must not set off an endless exchange with itself.
    IniDocument ini = IniDocument::Load(home / "Velisara.ini");
    IniDocument trimmed(ini.Text().substr(0, ini.Text().find("CompName=")) +
                        ini.Text().substr(ini.Text().find("Login=")));
    trimmed.Save(home / "Velisara.ini");
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Оля");
    peer->Expect("the board", StartsWith("BOARD\t"));
    bot->WriteLine("/refresh");
    peer->Expect("the refresh", StartsWith("REFRESH\t"));
    std::this_thread::sleep_for(500ms);
    bot->WriteLine("after the refresh");
    const auto text = peer->Expect("the operator's line", StartsWith("TEXT\t"));
    ASSERT_TRUE(text);
    // A handful of messages went out since start-up, not thousands.
    EXPECT_LT(std::stoi(SplitTabs(*text)[1]), 40) << *text;
}

TEST_F(ChatSession, TheOperatorWritesPrivatelyByNick) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Коля");
    peer->Expect("the board", StartsWith("BOARD\t"));
    bot->WriteLine("/msg Коля привет от оператора");
    const auto text = peer->Expect("the private line", IsPrivateText);
    ASSERT_TRUE(text);
    EXPECT_EQ(SplitTabs(*text)[4], "привет от оператора");
    bot->Expect("the operator's line in the log", Contains("] <Велисара><Коля> привет от оператора"));
    bot->WriteLine("/msg Никто ау");
    bot->Expect("nobody of that nick", Contains("/msg: нет пользователя с ником Никто"));
}

TEST_F(ChatSession, AConversationReplyIsLoggedInTheUsersDialogueFile) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("/msg Велисара Привет, Велисара!");
    const auto reply = peer->Expect("the reply", IsPrivateText);
    ASSERT_TRUE(reply);
    const std::string text = SplitTabs(*reply)[4];
    EXPECT_TRUE(text == "Привет!" || text == "Здравствуй!" || text == "Приветик :)" ||
                text == "И тебе привет!")
        << text;
    // The log is written before the reply goes out.
    const std::string log = Cp1251ToUtf8(ReadFile(home / "Диалоги" / "Вася.wrd"));
    EXPECT_EQ(log, "in: Привет, Велисара!\r\nout:" + text + "\r\n");
}

TEST_F(ChatSession, ADrinkReachesTheSecondUser) {
    StartRelay();
    StartBotAndWait();
    auto guest = Peer("Гость");
    guest->Expect("the board", StartsWith("BOARD\t"));
    auto neighbour = Peer("Сосед");
    neighbour->Expect("the board", StartsWith("BOARD\t"));
    neighbour->WriteLine("/msg Велисара !бар \"чай\" \"Гость\"");
    const auto served = guest->Expect("the drink", IsPrivateText);
    ASSERT_TRUE(served);
    const std::string phrase = SplitTabs(*served)[4];
    EXPECT_EQ(phrase.rfind("Велисара ", 0), 0u) << phrase;
    EXPECT_NE(phrase.find(" бутылку "), std::string::npos) << phrase;
    EXPECT_NE(phrase.find(" Гость чай по просьбе Сосед"), std::string::npos) << phrase;
    const auto reply = neighbour->Expect("the same phrase for the one who asked", IsPrivateText);
    ASSERT_TRUE(reply);
    EXPECT_EQ(SplitTabs(*reply)[4], phrase);
}

TEST_F(ChatSession, TheRatingComesFromTheStore) {
    StartRelay();
    StartBotAndWait();
    auto peer = Peer("Петя");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("Привет всем! Как дела?");
    peer->WriteLine("Всё хорошо :)");
    peer->WriteLine("/msg Велисара !рейтинг");
    const auto rating = peer->Expect("the rating", IsPrivateText);
    ASSERT_TRUE(rating);
    const std::string text = SplitTabs(*rating)[4];
    EXPECT_EQ(text.rfind("Итак, самый разговорчивый пользователь нашего чата - ", 0), 0u) << text;
    // A user's first message is never scored; the second holds a smile: 1 in 2 posts.
    EXPECT_NE(
        text.find(
            "Звание самого весёлого пользователя присвою Петя. В его сообщениях я нашла 1 различных улыбок, "
            "что составляет 50% от всех сообщений :)"),
        std::string::npos)
        << text;
}

TEST_F(ChatSession, TwoBotsInOneChatDoNotAnswerEachOthersAnswers) {
    StartRelay();
    StartBotAndWait();
    // A second bot of its own home and computer name in the same chat.
    TempDir second;
    std::filesystem::copy(Data, second.Path(), std::filesystem::copy_options::recursive);
    IniFile(second / "Velisara.ini").WriteInteger("Connection", "ServerPort", port);
    IniFile(second / "Velisara.ini").WriteString("User", "CompName", "127.0.0.2/SECOND");
    ChildProcess other("second velisarad", {(Bin / "velisarad").string(), "--home", second.Path().string()},
                       second.Path());
    other.Expect("the connection", Contains(MadeLine()));
    auto peer = Peer("Вася");
    // Three refresh cycles of each bot.
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const std::filesystem::path& folder : {home.Path(), second.Path()}) {
            ChildProcess refresh("velisarad --command", {(Bin / "velisarad").string(), "--home",
                                                         folder.string(), "--command", "/refresh"});
            EXPECT_EQ(refresh.Wait(), 0) << refresh.Everything();
        }
    }
    std::this_thread::sleep_for(500ms);
    // Answers that answer answers run as fast as the relay carries them: the bots would be busy.
    const double before = CpuSeconds(bot->Pid()) + CpuSeconds(other.Pid());
    std::this_thread::sleep_for(2s);
    EXPECT_LT(CpuSeconds(bot->Pid()) + CpuSeconds(other.Pid()) - before, 0.3);
    // The user saw each cycle's refresh, and each bot answered his.
    const auto output = peer->Output();
    const auto refreshes = std::count_if(output.begin(), output.end(), [](const std::string& line) {
        return line.rfind("REFRESH\t", 0) == 0;
    });
    EXPECT_GE(refreshes, 6);
    EXPECT_LE(refreshes, 20);
    other.Signal(SIGTERM);
    EXPECT_EQ(other.Wait(), 0) << other.Everything();
}

// The extras through the real relay: an own reply with the asker's nick, a clashing row refused in the log
// with its line, and «!был» after a rename and a departure, also after the bot's restart.
TEST_F(ChatSession, TheExtrasAnswerThroughTheRelayAndTheirRecordsOutliveARestart) {
    WriteFile(home / "own.txt", Utf8ToCp1251("!привет=Привет, %ник%!\r\n!статус=пересекается\r\n"));
    IniFile(home / "Velisara.ini").WriteString("Extras", "OwnReplies", "own.txt");
    IniFile(home / "Velisara.ini").WriteString("Extras", "Seen", "1");
    StartRelay();
    StartBot();
    bot->Expect("the refused row",
                Contains("own.txt: строка 2: «!статус=пересекается» — слово пересекается"));
    bot->Expect("the connection", Contains(MadeLine()));
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    {
        auto leaving = Peer("Петя");
        leaving->Expect("his board", StartsWith("BOARD\t"));
        leaving->WriteLine("/nick Пётр");
        bot->Expect("the rename", Contains("Петя меняет ник на Пётр"));
        leaving->WriteLine("/quit");
        EXPECT_EQ(leaving->Wait(), 0) << leaving->Everything();
    }
    bot->Expect("the departure", Contains("Пётр"));
    const auto ask = [&](const std::string& text) {
        peer->WriteLine("/msg Велисара " + text);
        const auto reply = peer->Expect("the reply to " + text, IsPrivateText);
        return reply ? SplitTabs(*reply)[4] : std::string("(no reply)");
    };
    EXPECT_EQ(ask("!привет"), "Привет, Вася!");
    EXPECT_EQ(ask("!был Петя").rfind("Петя был в чате ", 0), 0u);
    const std::string gone = ask("!был Пётр");
    EXPECT_TRUE(gone.ends_with(": ушёл")) << gone;
    peer->WriteLine("/quit");
    EXPECT_EQ(peer->Wait(), 0) << peer->Everything();
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();

    StartBot();
    bot->Expect("the connection again", Contains(MadeLine()));
    auto again = Peer("Оля");
    again->Expect("the board", StartsWith("BOARD\t"));
    again->WriteLine("/msg Велисара !был Пётр");
    const auto seen = again->Expect("the record kept over the restart", IsPrivateText);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(SplitTabs(*seen)[4].ends_with(": ушёл")) << *seen;
}

// «!передай» through the relay: a message left for someone away reaches him once when he comes, after a
// restart and after a kill of the bot; killed right after a delivery, the bot does not deliver it again; and
// the statistics page holds nothing of them.
TEST_F(ChatSession, AMessageLeftForSomeoneAwayReachesHimOnceAfterARestartAndAfterAKill) {
    IniFile(home / "Velisara.ini").WriteString("Extras", "Tell", "1");
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    auto vasya = Peer("Вася");
    vasya->Expect("the board", StartsWith("BOARD\t"));
    const auto leave = [&](const std::string& text) {
        vasya->WriteLine("/msg Велисара !передай Петя " + text);
        const auto reply = vasya->Expect("the answer to " + text, IsPrivateText);
        ASSERT_TRUE(reply);
        EXPECT_EQ(SplitTabs(*reply)[4].rfind("Сообщение для Петя сохранено", 0), 0u) << *reply;
    };
    const auto delivered = [](const std::string& text) {
        return [text](const std::string& line) {
            return IsPrivateText(line) &&
                   line.find("Вася просил передать (сегодня в ") != std::string::npos &&
                   line.find("): " + text + "\t") != std::string::npos;
        };
    };
    // Petya comes and asks for «!инфо»: everything the bot sends him before its answer is what waited.
    const auto petyaComes = [&](int expected, const std::string& text) {
        auto petya = Peer("Петя");
        petya->Expect("the board", StartsWith("BOARD\t"));
        petya->WriteLine("/msg Велисара !инфо");
        int got = 0;
        for (;;) {
            const auto line = petya->Expect("a delivery or the answer", IsPrivateText);
            if (!line || line->find("просил передать") == std::string::npos) {
                break;
            }
            EXPECT_TRUE(delivered(text)(*line)) << *line;
            ++got;
        }
        EXPECT_EQ(got, expected) << text;
        return petya;
    };

    leave("после перезапуска");
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    StartBot();
    bot->Expect("the connection again", Contains(MadeLine()));
    bot->Expect("Вася in the list again", Contains("Вася"));
    {
        auto petya = petyaComes(1, "после перезапуска");
        vasya->Expect("the asker told", [](const std::string& line) {
            return IsPrivateText(line) &&
                   line.find("Петя получил ваше сообщение, оставленное сегодня в ") != std::string::npos;
        });
        petya->WriteLine("/quit");
        EXPECT_EQ(petya->Wait(), 0) << petya->Everything();
    }
    bot->Expect("Petya gone", Contains("Петя"));

    leave("после убийства");
    bot->Signal(SIGKILL);
    bot->Wait();
    StartBot();
    bot->Expect("the connection after the kill", Contains(MadeLine()));
    {
        auto petya = petyaComes(1, "после убийства");
        // Killed right after the delivery: a new start does not deliver it again.
        bot->Signal(SIGKILL);
        bot->Wait();
        petya->WriteLine("/quit");
        petya->Wait();
    }
    StartBot();
    bot->Expect("the connection after the second kill", Contains(MadeLine()));
    auto petya = petyaComes(0, "");
    EXPECT_TRUE(WaitingMessages(home / "Tell").All().empty());

    auto report = std::make_unique<ChildProcess>(
        "velisarad --report", std::vector<std::string>{(Bin / "velisarad").string(), "--home",
                                                       home.Path().string(), "--report", "-"});
    ASSERT_TRUE(report->Wait(30s).has_value());
    std::string page;
    for (const std::string& line : report->Output()) {
        page += line + "\n";
    }
    EXPECT_NE(page.find("</html>"), std::string::npos) << page.substr(0, 300);
    EXPECT_EQ(page.find("передать"), std::string::npos);
    EXPECT_EQ(page.find("после"), std::string::npos);
}

} // namespace
} // namespace velisara::test
