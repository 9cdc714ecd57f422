#include "operator/ControlSocket.h"

#include "support/TempDir.h"

#include <functional>
#include <poll.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

// The first folder of the service's list wins, then the session's folder, then the home itself;
// relative paths are passed over. In the session's folder, which several homes may share, a home
// other than the default one gets a hash in its name.
TEST(ControlSocketPath, TheServicesFolderThenTheSessionsThenTheHome) {
    const std::filesystem::path home = "/home/anna/.local/share/velisara";
    const std::filesystem::path other = "/srv/bots/second";
    struct Case {
        std::filesystem::path Home;
        // May list several folders parted by colons, of which the first is used; null when there
        // is none.
        const char* Runtime;
        const char* Session;
        std::string Expected; // "HASH" stands for the hash part
    };
    const Case cases[] = {
        {home, "/run/velisara", "/run/user/1000", "/run/velisara/control"},
        {home, "/run/velisara:/run/other", nullptr, "/run/velisara/control"},
        {home, nullptr, "/run/user/1000", "/run/user/1000/velisara/control"},
        {home / "", nullptr, "/run/user/1000", "/run/user/1000/velisara/control"},
        {other, nullptr, "/run/user/1000", "/run/user/1000/velisara/control-HASH"},
        {other, nullptr, nullptr, "/srv/bots/second/run/control"},
        {other, "relative", "also-relative", "/srv/bots/second/run/control"},
    };
    for (const Case& c : cases) {
        // The second argument is the default home. A trailing slash on the first one does not make
        // it a different home.
        const std::string path = ControlSocketPath(c.Home, home, c.Runtime, c.Session).string();
        const std::size_t hash = c.Expected.find("HASH");
        if (hash == std::string::npos) {
            EXPECT_EQ(path, c.Expected);
        } else {
            // The hash is 16 hex digits: for the "HASH" row it starts at 32, so the path has 48
            // characters.
            ASSERT_EQ(path.size(), hash + 16) << path;
            EXPECT_EQ(path.substr(0, hash), c.Expected.substr(0, hash));
            EXPECT_EQ(path.substr(hash).find_first_not_of("0123456789abcdef"), std::string::npos) << path;
        }
    }
    // Each other home has a socket of its own, and always the same one.
    EXPECT_NE(ControlSocketPath(other, home, nullptr, "/run/user/1000"),
              ControlSocketPath("/srv/bots/third", home, nullptr, "/run/user/1000"));
    // The same folder spelt with "/./" has to give the same socket, or a console could look for it
    // in the wrong place.
    EXPECT_EQ(ControlSocketPath(other, home, nullptr, "/run/user/1000"),
              ControlSocketPath("/srv/bots/./second", home, nullptr, "/run/user/1000"));
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

// An attaching console is shown the last lines of the log, however the entries they belong to were cut.
// Runs the loop, gathering what the socket receives into got, until done(got) or 10 s; false then.
bool ReadWhileRunning(HeadlessLoop& loop, const Socket& socket, std::string& got,
                      const std::function<bool(const std::string&)>& done) {
    return loop.RunUntil(
        [&] {
            char chunk[65536];
            pollfd entry{socket.Fd(), POLLIN, 0};
            if (::poll(&entry, 1, 0) == 1) {
                const long n = ReceiveSome(socket.Fd(), chunk, sizeof chunk);
                got.append(chunk, static_cast<std::size_t>(std::max(n, 0L)));
            }
            return done(got);
        },
        std::chrono::seconds(10));
}

TEST(ControlServer, AnAttachingConsoleIsShownTheLastFortyLinesOfTheLog) {
    test::TempDir folder;
    HeadlessLoop loop;
    std::vector<std::string> notes;
    ControlServer server(loop, folder / "control",
                         {[](const std::string&) { return CommandAnswer{}; },
                          [] { return std::vector<std::string>(); },
                          [&](const std::string& note) { notes.push_back(note); }});
    std::vector<std::string> lines;
    for (int entry = 0; entry < 60; ++entry) {
        // Every third entry has three lines.
        std::string text = "entry " + std::to_string(entry);
        for (int more = 1; entry % 3 == 0 && more <= 2; ++more) {
            text += "\n  more " + std::to_string(more);
        }
        server.Publish(text);
        for (std::size_t from = 0; from <= text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            lines.push_back("log " + text.substr(from, end - from));
            from = end + 1;
        }
    }
    Socket console = ConnectLocal(folder / "control");
    ASSERT_TRUE(SendAll(console.Fd(), "console\n", 8));
    std::string got;
    const auto expected = std::vector<std::string>(lines.end() - 40, lines.end());
    std::string wanted;
    for (const std::string& line : expected) {
        wanted += line + "\n";
    }
    ASSERT_TRUE(ReadWhileRunning(loop, console, got, [&](const std::string& so) {
        return so.size() >= wanted.size() && !notes.empty();
    }));
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(notes.front().find("подключилась") != std::string::npos, true) << notes.front();
}

TEST(ControlServer, LongLogLinesAndLongNicksNeitherDropAConsoleThatReadsNorCutAnAnswerShort) {
    test::TempDir folder;
    HeadlessLoop loop;
    // Ten nicks of 30,000 letters and a short one: more than an answer holds together.
    std::vector<std::string> nicks(10, std::string(30000, 'n'));
    nicks.push_back("Вася");
    ControlServer server(loop, folder / "control",
                         {[](const std::string&) {
                              return CommandAnswer{true, std::string(300000, 'a')};
                          },
                          [&] { return nicks; }, [](const std::string&) {}});
    // Forty entries of 8,000 letters (16 KB each): more than a console's bound together.
    std::string letters;
    for (int i = 0; i < 8000; ++i) {
        letters += "ж";
    }
    for (int entry = 0; entry < 40; ++entry) {
        server.Publish(letters + std::to_string(entry));
    }
    Socket console = ConnectLocal(folder / "control");
    ASSERT_TRUE(SendAll(console.Fd(), "console\nnicks\n", 15));
    std::string got;
    ASSERT_TRUE(ReadWhileRunning(loop, console, got, [](const std::string& so) {
        return so.find("\nnicks ") != std::string::npos && so.back() == '\n';
    }));
    // The newest kept lines that fit, and the console is not let go.
    EXPECT_EQ(got.find("bye "), std::string::npos);
    EXPECT_NE(got.find(letters + "39\n"), std::string::npos);
    EXPECT_LE(got.size(), ControlServer::ClientBacklogBytes);
    // The nicks that fit, the short one among them, in an answer within its bound.
    const std::string answer = got.substr(got.find("\nnicks ") + 1);
    EXPECT_LE(answer.size(), ControlServer::LongestAnswer);
    EXPECT_NE(answer.find("\tВася\n"), std::string::npos);
    // A command's answer longer than a client's bound comes, cut, to a client that reads.
    Socket command = ConnectLocal(folder / "control");
    ASSERT_TRUE(SendAll(command.Fd(), "command\nrun /x\n", 16));
    std::string reply;
    ASSERT_TRUE(ReadWhileRunning(loop, command, reply, [](const std::string& so) {
        return so.ends_with("done\n") || so.find("bye ") != std::string::npos;
    }));
    EXPECT_TRUE(reply.ends_with("done\n")) << reply.substr(reply.size() > 100 ? reply.size() - 100 : 0);
    EXPECT_NE(reply.find("байт не вошло)"), std::string::npos);
}

TEST(ControlServer, AnUnknownRequestIsNamedInTheGoodbyeWithoutItsControlBytes) {
    test::TempDir folder;
    HeadlessLoop loop;
    ControlServer server(loop, folder / "control",
                         {[](const std::string&) { return CommandAnswer{}; },
                          [] { return std::vector<std::string>(); }, [](const std::string&) {}});
    Socket client = ConnectLocal(folder / "control");
    // 18 bytes of a word, a colour and a control byte, then a hundred letters: 80 bytes of it are shown.
    const std::string request = "command\nзапрос\x1b[31m\x01" + std::string(100, 'z') + "\n";
    ASSERT_TRUE(SendAll(client.Fd(), request.data(), request.size()));
    std::string got;
    ASSERT_TRUE(ReadWhileRunning(loop, client, got,
                                 [](const std::string& so) { return so.find('\n') != std::string::npos; }));
    EXPECT_EQ(got.substr(0, got.find('\n') + 1),
              "bye Непонятный запрос: запрос" + std::string(80 - 18, 'z') + "\n");
}

} // namespace
} // namespace velisara
