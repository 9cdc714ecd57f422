// The world of an end-to-end test: a temporary home folder made from data/, a free loopback port, and the
// real ichat-relay, velisarad and ichat-peer programs of this build.
#pragma once

#include "core/IniFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velisara::test {

using namespace std::chrono_literals;

inline const std::filesystem::path Bin = VELISARA_BIN_DIR;
inline const std::filesystem::path Data = VELISARA_DATA_DIR;

class BotWorld : public ::testing::Test {
protected:
    TempDir home;
    int port = FreePort();
    std::unique_ptr<ChildProcess> relay;
    std::unique_ptr<ChildProcess> bot;

    void SetUp() override {
        std::filesystem::copy(Data, home.Path(), std::filesystem::copy_options::recursive);
        IniFile(home / "Velisara.ini").WriteInteger("Connection", "ServerPort", port);
    }
    void TearDown() override {
        // Every program the test left running must still stop cleanly (a sanitizer report is a failure).
        if (bot && bot->Running()) {
            bot->Signal(SIGTERM);
            EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        }
        if (relay && relay->Running()) {
            relay->Signal(SIGTERM);
            EXPECT_EQ(relay->Wait(), 0) << relay->Everything();
        }
    }
    void StartRelay() {
        relay = std::make_unique<ChildProcess>(
            "ichat-relay",
            std::vector<std::string>{(Bin / "ichat-relay").string(), "--port", std::to_string(port)});
        ASSERT_TRUE(relay->Expect("the relay to listen", Contains("слушает")));
    }
    void StartBot() {
        bot = std::make_unique<ChildProcess>(
            "velisarad",
            std::vector<std::string>{(Bin / "velisarad").string(), "--home", home.Path().string()},
            home.Path());
    }
    std::unique_ptr<ChildProcess> Peer(const std::string& nick) {
        auto peer = std::make_unique<ChildProcess>(
            "ichat-peer " + nick, std::vector<std::string>{(Bin / "ichat-peer").string(), "--raw", "--nick",
                                                           nick, "--port", std::to_string(port)});
        // Its own CONNECT comes back from the relay once it is in.
        peer->Expect("the peer to join", StartsWith("CONNECT\t1\t127.0.0.1/PEER/" + nick));
        return peer;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port) + "..."; }
    std::string AttemptLine() const { return "Соединение с iChat сервером по адресу:" + Address(); }
    std::string MadeLine() const { return "Соединение с iChat сервером установлено: " + Address(); }
    std::string BrokenLine() const { return "Соединение с iChat сервером прервано: " + Address(); }
};

// A command's standard output.
inline std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            output.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return output;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) {
        fields.push_back(line.substr(pos, tab - pos));
    }
    fields.push_back(line.substr(pos));
    return fields;
}

// A command line run as another user (root starts it): setpriv with that user and group and no other groups.
inline std::vector<std::string> AsUser(int uid, std::vector<std::string> command) {
    const std::string id = std::to_string(uid);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return command;
}

// A private TEXT message, as the terminal peer prints it in raw mode.
inline bool IsPrivateText(const std::string& line) {
    const auto fields = SplitTabs(line);
    return fields.size() >= 5 && fields[0] == "TEXT" && fields[3] == "gsMTCI";
}

inline const std::string BotConnect =
    "CONNECT\t1\t127.0.0.1/LOCALHOST\tiTCniaM\tТэлина\tВелисара\t\tВот и я пришла!! :)\t*\t"
    "v 1.4/special\t0";

} // namespace velisara::test
