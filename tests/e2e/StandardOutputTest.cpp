// Standard output that nobody reads, or that goes away: the bot neither stalls nor ends, and loses no count.
#include "BotWorld.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara::test {
namespace {

class StandardOutput : public BotWorld {
protected:
    TempDir pipes;
    std::filesystem::path fifo = pipes / "stdout";

    void SetUp() override {
        BotWorld::SetUp();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    // The bot with its standard output on the FIFO, which the test holds open.
    void StartBotOnTheFifo() {
        bot = std::make_unique<ChildProcess>(
            "velisarad", std::vector<std::string>{"/bin/sh", "-c",
                                                  "exec '" + (Bin / "velisarad").string() + "' --home '" +
                                                      home.Path().string() + "' > '" + fifo.string() + "'"});
    }
    // The common channel's posts in "Stats", less the bot's own announcement of the attendance record that
    // the first user makes.
    long ChannelPosts() { return IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0) - 1; }
};

TEST_F(StandardOutput, AReaderThatNeverReadsHoldsNothingUp) {
    // Opened for reading and writing, so that the bot's open does not wait, and then never read.
    const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    StartRelay();
    StartBotOnTheFifo();
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    constexpr int Posts = 3000;
    for (int i = 0; i < Posts; ++i) {
        peer->WriteLine("сообщение номер " + std::to_string(i) + " в общий чат, журнал его пишет в трубу");
    }
    peer->WriteLine("/msg Велисара !инфо");
    EXPECT_TRUE(peer->Expect("the reply after all of them", IsPrivateText, 60s));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(2s), 0) << bot->Everything();
    EXPECT_TRUE(peer->Expect("the goodbye", StartsWith("DISCONNECT\t")));
    EXPECT_EQ(ChannelPosts(), Posts);
    ::close(held);
}

TEST_F(StandardOutput, AReaderThatWentAwayIsGivenUpAndTheBotGoesOn) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    StartRelay();
    StartBotOnTheFifo();
    // As `| head -n 2`: two lines read, then the reader is gone.
    std::string got;
    for (int i = 0; i < 200 && std::count(got.begin(), got.end(), '\n') < 2; ++i) {
        char chunk[256];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_GE(std::count(got.begin(), got.end(), '\n'), 2) << got;
    ::close(reader);
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("в общий чат");
    peer->WriteLine("/msg Велисара !инфо");
    EXPECT_TRUE(peer->Expect("the reply", IsPrivateText));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    EXPECT_TRUE(peer->Expect("the goodbye", StartsWith("DISCONNECT\t")));
    EXPECT_NE(bot->Errors().find("стандартный вывод больше не принимает журнал"), std::string::npos)
        << bot->Errors();
    EXPECT_EQ(ChannelPosts(), 1);
}

} // namespace
} // namespace velisara::test
