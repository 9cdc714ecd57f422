#include "app/Application.h"

#include "app/Bot.h"
#include "chat/BotIdentity.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/Version.h"
#include "support/RecordingProtocol.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::Message;
using test::TempDir;
using test::TestServer;

// The message text of a packet the bot sent, and its receiver.
struct SentPacket {
    std::string receiver;
    std::string message;
};
// Cuts off the four pieces that end in a NUL (length, sender, routing word, receiver) and
// deciphers the rest, which may itself contain NUL bytes and is therefore not searched. A packet
// with fewer than four NULs gives two empty strings, which then fail the caller's comparison.
SentPacket Decode(const std::string& packet) {
    std::size_t pos = 0;
    std::string pieces[4];
    for (auto& piece : pieces) {
        const std::size_t zero = packet.find('\0', pos);
        if (zero == std::string::npos) {
            return {};
        }
        piece = packet.substr(pos, zero - pos);
        pos = zero + 1;
    }
    return {pieces[3], test::Crypt(packet.substr(pos))};
}

class ApplicationTest : public ::testing::Test {
protected:
    TempDir home;
    TestServer server;
    HeadlessLoop loop;
    WindowState window;
    // Hour 9, minute 5 and second 7 give the prefix [09:05:07] that the expected log lines carry.
    FixedClock clock{LocalTime{2026, 12, 22, 9, 5, 7, 0, 2}};
    // Declared last and so destroyed first, while the loop, the window and the clock it was given
    // still exist.
    std::unique_ptr<Application> app;

    // Without OUTERS or Flooders start-up logs a notice for the missing file, so both are created
    // here to keep the log down to the connection lines. A test that wants a file missing removes
    // it before Make.
    void SetUp() override {
        test::WriteFile(home / "OUTERS", "");
        test::WriteFile(home / "BOARD.txt", "");
        test::WriteFile(home / "Flooders", "1\r\n2\r\n3\r\n4\r\n5\r\n");
        test::WriteFile(home / "reacword.wrd", "");
        test::WriteFile(home / "LOXI", "");
        test::WriteFile(home / "main.wrd", "");
    }
    // Takes UTF-8 as the literals are written and stores Windows-1251. Each call replaces the
    // settings file, so one string has to hold all the sections a test needs.
    void Settings(const std::string& utf8) { test::WriteFile(home / "Velisara.ini", cp1251(utf8)); }
    void Make() {
        Environment environment;
        // Both folders are the temporary one, so the application works on the files the test
        // wrote.
        environment.ProgramFolder = home.Path();
        environment.CurrentFolder = home.Path();
        environment.Time = &clock;
        environment.Timing = {std::chrono::milliseconds(500), std::chrono::milliseconds(100)};
        app = std::make_unique<Application>(loop, window, environment);
    }
    std::vector<std::string> LogText() const {
        std::vector<std::string> lines;
        // The stored lines carry font markup; it is taken off so that tests can compare the words
        // alone.
        for (const auto& line : window.LogLines) {
            lines.push_back(LogLineAsPlainText(line));
        }
        return lines;
    }
};

TEST_F(ApplicationTest, BeforeTheBotIsMadeTheOperatorsActionsSendNothingAndSayWhy) {
    // A front end may be up before the settings are read (or after they failed): nothing it does reaches
    // a bot that is not there.
    Make();
    OperatorInterface& desk = *app;
    desk.SetStatus(2);
    desk.SetMode(false);
    desk.Refresh();
    desk.LoadWeather();
    desk.SendToCommonChannel(Cp1251Literal("hi"));
    EXPECT_FALSE(desk.SendPrivateMessage(Cp1251Literal("Nick"), Cp1251Literal("hi")));
    EXPECT_EQ(desk.WhyNothingCanBeSent(), "бот ещё не запущен");
    EXPECT_EQ(desk.CommonChannelRoom(), 0u);
    EXPECT_EQ(desk.PrivateRoom(Cp1251Literal("Nick")), std::nullopt);
    EXPECT_TRUE(desk.PresentNicks().empty());
    EXPECT_FALSE(desk.WeatherLoading());
    EXPECT_THROW(app->Started(), std::logic_error);
    EXPECT_FALSE(server.Accept(std::chrono::milliseconds(100)));
}

TEST_F(ApplicationTest, StartUpWithDefaultsAnnouncesTheBotToEverybody) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(server.Port()) + "\r\n");
    window.SetMainWindowVisible(true);
    Make();
    app->Start();
    ASSERT_TRUE(server.Accept());
    const SentPacket connect = Decode(server.ReadPacket());
    EXPECT_EQ(connect.receiver, "*");
    EXPECT_EQ(Cp1251ToUtf8(connect.message),
              Cp1251ToUtf8(Message({"iChat", "1", "127.0.0.1/LOCALHOST", "CONNECT", "iTCniaM",
                                    cp1251("Тэлина"), cp1251("Велисара"), "", cp1251("Вот и я пришла!! :)"),
                                    "*", "v 1.4/special", "0"})));
    EXPECT_EQ(app->Started().Identity.CompName, cp1251("192.168.1.13/HOME/Тэлина"));
    EXPECT_EQ(app->Started().Session.CompName, "127.0.0.1/LOCALHOST");
    EXPECT_EQ(app->Started().Identity.ServerHost, "127.0.0.1");
    EXPECT_FALSE(window.MainWindowVisible());
    EXPECT_TRUE(window.TrayIconVisible());
    EXPECT_EQ(window.Geometry(), (WindowGeometry{300, 300, 500, 300, 150}));
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(LogText(), (std::vector<std::string>{
                             "[09:05:07] Соединение с iChat сервером по адресу:127.0.0.1:" + port + "...",
                             "[09:05:07] Соединение с iChat сервером установлено: 127.0.0.1:" + port + "...",
                         }));
}

TEST_F(ApplicationTest, TheAnnouncementCarriesTheStatusButtonThatIsDown) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(server.Port()) + "\r\n");
    window.SetStatusButtonDown(0, false);
    window.SetStatusButtonDown(2, true);
    Make();
    app->Start();
    ASSERT_TRUE(server.Accept());
    const std::string message = Decode(server.ReadPacket()).message;
    EXPECT_EQ(message.substr(message.size() - 3), "\x13"
                                                  "2\x13");
    EXPECT_EQ(app->Started().Identity.StatusChar, '2');
}

TEST_F(ApplicationTest, QuittingSaysGoodbyeStoresTheGeometryAndEndsTheLoop) {
    Settings("[User]\r\nCompName=10.0.0.9/HOME/bot\r\n[Window]\r\nLeft=1\r\n[Connection]\r\nServerPort=" +
             std::to_string(server.Port()) + "\r\n");
    Make();
    app->Start();
    ASSERT_TRUE(server.Accept());
    Decode(server.ReadPacket());
    app->SendToCommonChannel(ChatText(cp1251("всем привет")));
    window.SetGeometry({5, 6, 700, 400, 120});
    loop.Post([&] { app->Quit(); });
    loop.Run(); // returns only because quitting ends the loop
    EXPECT_EQ(Decode(server.ReadPacket()).message,
              Message({"iChat", "3", "10.0.0.9/HOME/bot", "TEXT", "iTCniaM", cp1251("всем привет"), "*"}));
    const SentPacket goodbye = Decode(server.ReadPacket());
    EXPECT_EQ(goodbye.receiver, "*");
    EXPECT_EQ(goodbye.message, Message({"iChat", "5", "10.0.0.9/HOME/bot", "DISCONNECT", "iTCniaM"}));
    EXPECT_TRUE(app->Quitting());
    EXPECT_FALSE(window.TrayIconVisible());
    const IniFile ini(home / "Velisara.ini");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 5);
    EXPECT_EQ(ini.ReadInteger("Window", "TreeWidth", 0), 120);
    EXPECT_EQ(ini.ReadString("User", "CompName", ""), "10.0.0.9/HOME/bot");
    app->Shutdown();
    EXPECT_TRUE(server.ClientClosed());
}

TEST_F(ApplicationTest, QuittingWhileDisconnectedStillStoresTheGeometry) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(test::FreePort()) + "\r\n");
    Make();
    app->Start();
    loop.Post([&] { app->Quit(); });
    loop.Run();
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadInteger("Window", "Height", 0), 300);
    // A settings file that cannot be written is not an error at quitting.
    std::filesystem::remove(home / "Velisara.ini");
    std::filesystem::create_directory(home / "Velisara.ini");
    EXPECT_NO_THROW(app->Quit());
}

TEST_F(ApplicationTest, PacketsInAnotherKeyAreToldOnceAConnection) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(server.Port()) + "\r\nProtocolKey=other\r\n");
    Make();
    app->Start();
    ASSERT_TRUE(server.Accept());
    server.ReadPacket();
    const auto told = [&] {
        const auto log = LogText();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            // The path of the settings file stands between the two parts and changes with the
            // temporary folder, so the parts are looked for separately.
            return line.find("Пакеты сервера не расшифровываются: ключ \"ProtocolKey\" (раздел "
                             "\"Connection\" в ") != std::string::npos &&
                   line.find("Velisara.ini), видимо, не тот, что у чата") != std::string::npos;
        });
    };
    const std::string text = Message({"iChat", "3", "pc1", "TEXT", "gsMTCI", "hi", cp1251("Велисара")});
    server.Send(test::ServerPacket(text)); // in the chat's key, "pruvo"
    // The second packet fails to decipher just as the first does and must add no second warning.
    server.Send(test::ServerPacket(text));
    EXPECT_TRUE(loop.RunUntil([&] { return told() == 1; }, std::chrono::seconds(5)));
    // The condition is never true, so the loop runs for the full time and a second warning would
    // have the chance to appear.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(told(), 1);
    // In its own key a packet is read and no warning comes.
    server.Send(test::ServerPacket(text, "srv", "other"));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(told(), 1);
}

TEST_F(ApplicationTest, ASettingThatNoPacketMayCarryEndsStartUpNamingItsKey) {
    for (const auto& [line, key] : {std::pair{std::string("CompName=ab\x13") + "cd", "[User] CompName"},
                                    std::pair{std::string("HelloMSG=hi\0there", 17), "[User] HelloMSG"}}) {
        Settings("[User]\r\n" + line + "\r\n[Connection]\r\nServerPort=" + std::to_string(server.Port()) +
                 "\r\n");
        Make();
        try {
            app->Start();
            ADD_FAILURE() << "start-up went on with " << key;
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith(std::string(key) + " в "));
        }
        EXPECT_EQ(app->Connection(), nullptr);
        EXPECT_FALSE(server.Accept(std::chrono::milliseconds(100)));
    }
}

TEST_F(ApplicationTest, AnInvalidProtocolKeyEndsStartUpBeforeConnecting) {
    Settings("[Connection]\r\nProtocolKey=\r\nServerPort=" + std::to_string(server.Port()) + "\r\n");
    Make();
    try {
        app->Start();
        ADD_FAILURE() << "start-up went on with an empty key";
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(),
                    ::testing::StartsWith("ключ шифрования \"ProtocolKey\" (раздел \"Connection\" в "));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("Velisara.ini) длиной 0 байт, а нужно от 1 до 256"));
    }
    EXPECT_EQ(app->Connection(), nullptr);
    EXPECT_TRUE(window.LogLines.empty());
    EXPECT_FALSE(server.Accept(std::chrono::milliseconds(100)));
}

TEST_F(ApplicationTest, StartUpSaysWhichQuietingFilesAreMissing) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(server.Port()) + "\r\n");
    std::filesystem::remove(home / "OUTERS");
    std::filesystem::remove(home / "Flooders");
    Make();
    app->Start();
    const auto log = LogText();
    // Two notices and two connection lines. The assertion ends the test on a shorter log, before
    // the indexes below would run past its end.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "[09:05:07] Нет файла " + (home / "OUTERS").string() +
                          ": личные сообщения остаются без ответа, новички не получают доску дня.");
    EXPECT_EQ(log[1], "[09:05:07] Нет файла " + (home / "Flooders").string() +
                          ": сообщения общего чата не считаются по пользователям.");
    EXPECT_NE(log[2].find("по адресу:"), std::string::npos);
}

TEST_F(ApplicationTest, AFifoWhereAFileBelongsIsSaidAsWhatItIsAndAtTheSmilesTableEndsNothing) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(server.Port()) + "\r\n");
    std::filesystem::remove(home / "OUTERS");
    ASSERT_EQ(::mkfifo((home / "OUTERS").c_str(), 0600), 0);
    std::filesystem::create_directories(home / "Smiles");
    ASSERT_EQ(::mkfifo((home / "Smiles" / "Smiles.ini").c_str(), 0600), 0);
    Make();
    app->Start(); // as without a smile table
    const auto log = LogText();
    EXPECT_THAT(log, ::testing::Contains(
                         ::testing::StartsWith("[09:05:07] Смайлики не прочитаны, в журнале их не будет: ")));
    EXPECT_THAT(
        log, ::testing::Contains("[09:05:07] Не обычный файл (FIFO, папка или устройство) " +
                                 (home / "OUTERS").string() +
                                 ": личные сообщения остаются без ответа, новички не получают доску дня."));
    EXPECT_TRUE(server.Accept());
}

TEST_F(ApplicationTest, StartUpRemovesTheStoresLeftoverTemporaryFilesAndNothingElse) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(test::FreePort()) + "\r\n");
    // The pattern is a store's file name, then .tmp-, a number, a hyphen and a number, with
    // nothing after it.
    const std::vector<std::string> leftovers = {"Stats.tmp-4242-0", "Flooders.tmp-17-3",
                                                "LOXI.tmp-1-12",    "Velisara.ini.tmp-99-1",
                                                "WEATHER.tmp-20-0", "Activity.tmp-3-1"};
    // Each name misses the pattern in one way: a letter for the first number, a further ending, no
    // second number, a name that is not a store's, no .tmp- part, an empty first number.
    const std::vector<std::string> others = {"Stats.tmp-x-1", "Stats.tmp-1-2.keep", "Stats.tmp-1",
                                             "Notes.tmp-1-1", "Stats.bak",          "Flooders.tmp--1"};
    for (const auto& name : leftovers) {
        test::WriteFile(home / name, "half");
    }
    for (const auto& name : others) {
        test::WriteFile(home / name, "mine");
    }
    Make();
    app->Start();
    for (const auto& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(home / name)) << name;
    }
    for (const auto& name : others) {
        EXPECT_TRUE(std::filesystem::exists(home / name)) << name;
    }
}

TEST_F(ApplicationTest, AboutIsLoggedInRedOnTwoLines) {
    Settings("[Connection]\r\nServerPort=" + std::to_string(test::FreePort()) + "\r\n");
    Make();
    app->Start();
    app->ClearLog();
    app->ShowAbout();
    ASSERT_EQ(window.LogLines.size(), 1u);
    EXPECT_EQ(window.LogLines[0].substr(0, 35), "<font color=\"red\">[09:05:07] Velisa");
    const std::string about = "[09:05:07] Velisara v " + std::string(VersionNumber) + "\n[09:05:07]";
    EXPECT_EQ(LogText()[0].substr(0, about.size()), about);
}

} // namespace
} // namespace velisara
