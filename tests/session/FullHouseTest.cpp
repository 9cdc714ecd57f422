// A full house: more users than the table holds join, chat, leave and stop answering; the table, the count
// and the list view must agree all along, and memory must stay flat.
#include "chat/ChatTables.h"
#include "session/Presence.h"
#include "support/BotFixture.h"
#include "support/ChildProcess.h"
#include "support/MemoryStoreFiles.h"

#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

long ResidentKilobytes() {
    return test::StatusKilobytes(::getpid(), "VmRSS");
}

class FullHouse : public test::BotFixture {
protected:
    // The statistics of every message are counted and saved, in memory: the thousands of saves on the disk
    // are not what this test looks at.
    test::MemoryStoreFiles memory;

    void SetUp() override {
        BotFixture::SetUp();
        storeFiles = &memory;
        Start();
    }
    void Refresh(const std::string& comp, const std::string& nick) {
        Receive(comp, {"REFRESH", MainChannel, "l", nick, "", "g", "*", ClientVersion, "0"});
    }
    // The users the bot holds as present, the count and the list view tell the same story.
    void ExpectAgreement(const char* when) {
        std::multiset<std::string> present;
        for (int n = 1; n <= MaxUsers; ++n) {
            if (app->Started().Tables.Users[n].Present) {
                present.insert(app->Started().Tables.Users[n].Nick);
            }
        }
        std::multiset<std::string> listed;
        for (const UserListItem& item : window.UserItems()) {
            listed.insert(item.Caption);
        }
        EXPECT_EQ(static_cast<int>(present.size()), app->Started().Tables.UserCount) << when;
        EXPECT_EQ(present, listed) << when;
    }
};

TEST_F(FullHouse, SixHundredUsersComeChatGoAndFallSilent) {
    std::mt19937 draw(600);
    const auto nick = [](int u) { return "user" + std::to_string(u); };
    const auto comp = [](int u) { return "10.0.0." + std::to_string(u); };
    for (int u = 0; u < 600; ++u) {
        Join(comp(u), nick(u));
    }
    EXPECT_EQ(app->Started().Tables.UserCount, MaxUsers); // the 88 beyond the table are not taken in
    ExpectAgreement("after the joins");
    long before = 0;
    for (int round = 0; round < 6; ++round) {
        // Everybody chats; a fifth leave and come back; a tenth stop answering the refresh.
        for (int message = 0; message < 1000; ++message) {
            const int u = std::uniform_int_distribution<int>(0, 599)(draw);
            Say(comp(u), "message " + std::to_string(message));
            window.ClearLog();
            sent.clear();
        }
        if (round == 0) {
            before = ResidentKilobytes();
        }
        for (int u = round; u < 600; u += 5) {
            Receive(comp(u), {"DISCONNECT", MainChannel});
            Join(comp(u), nick(u));
        }
        std::set<int> silent;
        for (int u = 0; u < 600; ++u) {
            if (std::uniform_int_distribution<int>(0, 9)(draw) == 0) {
                silent.insert(u);
            } else {
                Refresh(comp(u), nick(u));
            }
        }
        app->Started().Presence.RefreshCycle(false); // clears the flags
        for (int u = 0; u < 600; ++u) {
            if (!silent.count(u)) {
                Refresh(comp(u), nick(u));
            }
        }
        app->Started().Presence.RefreshCycle(false); // sweeps the silent ones
        for (const int u : silent) {
            EXPECT_EQ(app->Started().Tables.Users.FindById(comp(u)), -1)
                << "round " << round << ": " << nick(u);
        }
        ExpectAgreement(("round " + std::to_string(round)).c_str());
        window.ClearLog();
        sent.clear();
    }
    // Every message was counted in the kept store.
    EXPECT_GT(memory.Saves(), 6000u);
    EXPECT_NE(memory.Text(home / "Stats").value_or("").find("Posts=6000\r\n"), std::string::npos);
    const long after = ResidentKilobytes();
    if (!test::SanitizerBuild) { // it holds on to freed memory on purpose
        EXPECT_LE(after - before, 1024)
            << "RSS " << before << " kB after the first thousand messages, " << after << " kB after the last";
    }
    std::printf("full house: RSS %ld kB after the first 1,000 messages, %ld kB after 6,000\n", before, after);
}

} // namespace
} // namespace velisara
