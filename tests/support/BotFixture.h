// A bot started with a temporary home folder, a fixed clock and a recording transport: tests feed it
// messages as the server would and read what it sent, logged and showed.
#pragma once

#include "app/Application.h"
#include "app/Bot.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/Random.h"
#include "support/RecordingProtocol.h"
#include "support/TempDir.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace velisara::test {

// One packet the bot sent.
struct Sent {
    std::string receiver;
    std::string message; // deciphered
    bool operator==(const Sent&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << "to " << Cp1251ToUtf8(sent.receiver) << ": " << Cp1251ToUtf8(sent.message);
}

// The files a bot needs to start in a home: empty word files, stores and ignore list, and the board.
inline void WriteBotHome(const std::filesystem::path& home, const std::string& board) {
    WriteFile(home / "OUTERS", "");
    WriteFile(home / "BOARD.txt", board);
    WriteFile(home / "Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n");
    WriteFile(home / "reacword.wrd", "");
    WriteFile(home / "LOXI", "");
    WriteFile(home / "main.wrd", "");
}

// An environment for a bot in home with a fixed clock and random source, whose packets go to sent instead
// of a connection, and with short time-outs for the outside services so that tests of failures are quick.
inline Environment RecordingEnvironment(const std::filesystem::path& home, const Clock& clock, Random& random,
                                        std::vector<Sent>& sent) {
    Environment environment;
    environment.ProgramFolder = home;
    environment.CurrentFolder = home;
    environment.Time = &clock;
    environment.Draw = &random;
    environment.WeatherLimits = {std::chrono::milliseconds(1000), std::chrono::milliseconds(1500), 1,
                                 std::chrono::milliseconds(1000)};
    environment.ScanTimeout = std::chrono::milliseconds(2000);
    environment.Transport = [&sent](std::span<const std::uint8_t> packet) {
        const auto [receiver, message] = SplitBotPacket(packet.data(), packet.size());
        sent.push_back({receiver, message});
    };
    return environment;
}

class BotFixture : public ::testing::Test {
protected:
    TempDir home;
    HeadlessLoop loop;
    WindowState window;
    // Saturday, 21 December 2024, 14:03:27.
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    ScriptedRandom random;                            // draws 0 unless a test queues others
    std::chrono::milliseconds statsSaveGap{0};        // set before Start
    std::chrono::milliseconds activitySaveGap{60000}; // set before Start
    std::chrono::milliseconds reportMinute{60000};    // set before Start
    HostResolver resolveHost;                         // set before Start; none: the system's
    StoreFiles* storeFiles = nullptr;                 // set before Start; none: the disk
    std::vector<Sent> sent;
    std::unique_ptr<Application> app;

    // The bot's computer-name texts when the settings give none.
    const std::string BotComp = "127.0.0.1/LOCALHOST";

    void SetUp() override { WriteBotHome(home.Path(), "Board line\r\n"); }

    // Starts the bot with settings given in UTF-8.
    void Start(const std::string& settings = "");

    // A message from a sender, as the server delivers it.
    void Receive(const std::string& sender, std::initializer_list<std::string_view> kindAndData,
                 const std::string& counter = "7");
    // A newcomer in the common channel.
    void Join(const std::string& comp, const std::string& nick, const std::string& status = "0") {
        Receive(comp, {"CONNECT", MainChannel, "login", nick, "", "hi", "*", ClientVersion, status});
    }
    void Say(const std::string& comp, const std::string& text) {
        Receive(comp, {"TEXT", MainChannel, text, "*"});
    }
    void Whisper(const std::string& comp, const std::string& text);

    // The log as plain UTF-8, and the sent messages' kinds.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (const auto& line : window.LogLines) {
            lines.push_back(LogLineAsPlainText(line));
        }
        return lines;
    }
    // How many lines of the log hold the text (UTF-8).
    long LoggedTimes(const std::string& utf8) const {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.find(utf8) != std::string::npos; });
    }
    std::string LogColour(std::size_t index) const {
        const std::string& line = window.LogLines.at(index);
        return line.substr(13, line.find('"', 13) - 13);
    }
    // The bot's message with its counter, for comparing with what was sent.
    std::string Bot(std::initializer_list<std::string_view> kindAndData, std::size_t counter) const {
        std::vector<std::string_view> fields = {"iChat"};
        const std::string number = std::to_string(counter);
        fields.push_back(number);
        fields.push_back(BotComp);
        fields.insert(fields.end(), kindAndData.begin(), kindAndData.end());
        return Message(fields);
    }
    std::string Kind(const Sent& s) const {
        std::size_t position = 0;
        for (int i = 0; i < 3; ++i) {
            NextField(s.message, position, '\x13', '\x13');
        }
        return std::string(NextField(s.message, position, '\x13', '\x13').Field);
    }
    // Data field n (from 1) of a sent message.
    std::string Data(const Sent& s, int n) const {
        std::size_t position = 0;
        for (int i = 0; i < 4 + n - 1; ++i) {
            NextField(s.message, position, '\x13', '\x13');
        }
        return std::string(NextField(s.message, position, '\x13', '\x13').Field);
    }
};

} // namespace velisara::test
