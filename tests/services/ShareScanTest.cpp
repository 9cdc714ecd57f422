#include "services/ShareScan.h"

#include "bot/Help.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "support/BotFixture.h"
#include "support/DelayingProxy.h"
#include "support/SambaServer.h"
#include "support/SilentResolver.h"
#include "support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

const std::string NothingFound = "На заданном хосте ресурсы не найдены";

// ScanHost only cuts text and judges nothing: without quotes the whole message comes back, and its
// blank and "!" are left for a later check to deal with.
TEST(ShareScan, TheHostIsTheTextBetweenTheFirstTwoQuotes) {
    const struct {
        std::string message;
        std::string host;
    } cases[] = {
        {"!скан \"10.0.0.7\"", "10.0.0.7"},
        {"!скан \"Server\" и ещё текст", "Server"}, // text after the closing quote is ignored
        {"!скан \"10.0.0.7", "10.0.0.7"},           // no closing quote
        {"!скан \"" + std::string(120, 'h') + "\"", std::string(100, 'h')}, // at most 100 characters
        {"!скан 10.0.0.7", "!скан 10.0.0.7"},                               // no quotes: names no host
        {"!скан \"\"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(ScanHost(cp1251(c.message))), c.host) << c.message;
    }
}

TEST(ShareScan, OnlyAPlainHostNameOrAddressIsAHost) {
    for (const std::string host : {"127.0.0.1", "fileserver", "FILE-SERVER.lan", "::1", "[::1]", "fe80::1"}) {
        EXPECT_TRUE(IsPlainHost(host)) << host;
    }
    EXPECT_TRUE(IsPlainHost(cp1251("Сервер")));
    // A port, a path, a user part or a blank makes the text more than a host, and brackets are
    // accepted only as a pair around an IPv6 address. The last two entries are given with their
    // lengths because they hold NUL bytes: a plain literal would end at the first NUL and turn
    // "::1\0/evil" into the valid "::1".
    for (const std::string& host :
         std::vector<std::string>{"", "a/b", "a\\b", "guest@host", "host:445", "10.0.0.7:139", "a b", "a\tb",
                                  "x\x01", "share?x", "a#b", "50%20", "[fileserver]", "[::1", "1::2::3",
                                  "\x7f", std::string("::\0\0\0\n.", 7), std::string("::1\0/evil", 9)}) {
        EXPECT_FALSE(IsPlainHost(host)) << host;
    }
}

TEST(ShareScan, TheReplyListsVisibleFileAndPrinterSharesInTheHostsOrder) {
    using Kind = SmbShare::Kind;
    // One share of each kind, plus a file share whose name ends in "$": that ending hides it just
    // as the Ipc and Other kinds do. Laser stays between Music and the last share, so printers are
    // not grouped apart.
    const std::vector<SmbShare> shares = {{"Music", Kind::File},   {"IPC$", Kind::Ipc},
                                          {"Secret$", Kind::File}, {"Laser", Kind::Printer},
                                          {"Other", Kind::Other},  {"Ноты", Kind::File}};
    EXPECT_EQ(Cp1251ToUtf8(ShareScanReply(cp1251("Host"), shares)),
              "По вашему запросу найдены:\r\n\\\\Host\\Music\r\n\\\\Host\\Laser\r\n\\\\Host\\Ноты\r\n");
    // A name that a server made up with control bytes shows them as "?".
    EXPECT_EQ(Cp1251ToUtf8(ShareScanReply("Host", {{"DC3\x13inj\x13\x07", Kind::File}})),
              "По вашему запросу найдены:\r\n\\\\Host\\DC3?inj??\r\n");
    // Shares that are all hidden read the same as no shares at all, so the asker is not told that
    // hidden ones exist.
    EXPECT_EQ(Cp1251ToUtf8(ShareScanReply("Host", {{"IPC$", Kind::Ipc}, {"C$", Kind::File}})), NothingFound);
    EXPECT_EQ(Cp1251ToUtf8(ShareScanReply("Host", {})), NothingFound);
}

TEST(ShareScan, AReplyLongerThanAPacketEndsWithHowManyMoreThereAre) {
    std::vector<SmbShare> shares;
    for (int i = 1; i <= 5; ++i) {
        shares.push_back({"S" + std::to_string(i), SmbShare::Kind::File});
    }
    const std::string all = ShareScanReply("H", shares);
    // The third argument is the room in bytes, and a reply of exactly that size still goes out
    // whole.
    EXPECT_EQ(ShareScanReply("H", shares, all.size()), all);
    EXPECT_EQ(Cp1251ToUtf8(ShareScanReply("H", shares, all.size() - 1)),
              "По вашему запросу найдены:\r\n\\\\H\\S1\r\n\\\\H\\S2\r\n\\\\H\\S3\r\n… и ещё 2\r\n");
    // Whatever the room, the reply fits it and accounts for every share.
    const std::size_t heading = cp1251("По вашему запросу найдены:\r\n").size();
    // The smallest room tried holds the heading and the 11 bytes of the closing line, which then
    // reports all 5 shares. The loop stops short of the full size, since a whole reply has no
    // closing number to parse.
    for (std::size_t room = heading + 11; room < all.size(); ++room) {
        const std::string reply = ShareScanReply("H", shares, room);
        EXPECT_LE(reply.size(), room);
        // The rest of the reply is Cyrillic, digits and the host "H", so each Latin S stands for
        // one listed share.
        const std::size_t listed = static_cast<std::size_t>(std::count(reply.begin(), reply.end(), 'S'));
        const std::size_t more = std::stoul(reply.substr(reply.rfind(' ') + 1));
        EXPECT_EQ(listed + more, 5u) << room;
    }
}

class ShareScanOfAHost : public test::BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        Join("pc1", "Ann");
        Join("pc2", "Bob");
        sent.clear();
    }
    // Asks as Ann and waits for the reply; the TEXT that answers her, as UTF-8.
    std::string Scan(const std::string& message, int port) {
        app->Started().Identity.SmbPort = port;
        Whisper("pc1", cp1251(message));
        loop.RunUntil([&] { return Replies() > 0; }, 15s);
        return Replies() > 0 ? Cp1251ToUtf8(Data(LastReply(), 2)) : "(no reply)";
    }
    std::size_t Replies() const {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const test::Sent& s) { return Kind(s) == "TEXT"; });
    }
    const test::Sent& LastReply() const {
        return *std::find_if(sent.rbegin(), sent.rend(),
                             [&](const test::Sent& s) { return Kind(s) == "TEXT"; });
    }
};

TEST_F(ShareScanOfAHost, ARealServerListsItsVisibleShares) {
    test::SambaServer samba;
    ASSERT_TRUE(samba.Running()) << "smbd cannot run here, so the scan cannot be shown to work";
    EXPECT_EQ(Scan("!скан \"127.0.0.1\"", samba.Port()),
              "По вашему запросу найдены:\r\n\\\\127.0.0.1\\Music\r\n\\\\127.0.0.1\\Docs\r\n"
              "\\\\127.0.0.1\\Printer1\r\n");
    // The receipt went first, the reply came once the scan was done, to the asker, and was logged.
    EXPECT_EQ(Kind(sent[0]), "RECEIVED");
    EXPECT_EQ(LastReply().receiver, "pc1");
    EXPECT_EQ(Data(LastReply(), 3), "Ann");
    EXPECT_THAT(Log().back(), ::testing::StartsWith("[14:03:27] <Велисара><Ann> По вашему запросу найдены:"));
}

TEST_F(ShareScanOfAHost, AHostWithMoreSharesThanAPacketHoldsIsAnsweredWithThoseThatFit) {
    test::SambaServer samba(800);
    ASSERT_TRUE(samba.Running());
    const std::string reply = Scan("!скан \"127.0.0.1\"", samba.Port());
    ASSERT_THAT(reply, ::testing::StartsWith("По вашему запросу найдены:\r\n\\\\127.0.0.1\\Music\r\n"));
    // The last share line is taken apart by position: the host prefix with its backslashes is 12
    // characters, and the name runs from there to the line end.
    const std::size_t last = reply.rfind("\\\\127.0.0.1\\");
    const std::size_t lastEnd = reply.find("\r\n", last) + 2;
    const std::string lastName = reply.substr(last + 12, lastEnd - 2 - last - 12);
    ASSERT_THAT(lastName, ::testing::StartsWith("Folder"));
    // What follows the last share line must be the closing count. If the last name shown were
    // Folder500, it would have to say 300, so that the two numbers make 800; this relies on the
    // extra shares being listed in the order of their numbers.
    const std::string tail = reply.substr(lastEnd);
    ASSERT_THAT(tail, ::testing::StartsWith("… и ещё "));
    // The three shares of every test server, the extra ones up to the last shown, and the rest told.
    EXPECT_EQ(std::stoi(lastName.substr(6)) + std::stoi(tail.substr(tail.rfind(' ') + 1)), 800);
}

TEST_F(ShareScanOfAHost, EachScanHasItsWholeTimeFromItsOwnStartAndTheyAreAnsweredInTurn) {
    test::SambaServer samba;
    ASSERT_TRUE(samba.Running());
    test::TestServer silent; // takes connections and never answers
    Join("pc3", "Cid");
    sent.clear();
    app->Started().Identity.SmbPort = silent.Port();
    Whisper("pc1", cp1251("!скан \"127.0.0.1\""));
    Whisper("pc2", cp1251("!скан \"127.0.0.1\""));
    app->Started().Identity.SmbPort = samba.Port();
    Whisper("pc3", cp1251("!скан \"127.0.0.1\""));
    ASSERT_TRUE(loop.RunUntil([&] { return Replies() == 3; }, 20s));
    std::vector<std::string> receivers;
    std::vector<std::string> texts;
    for (const test::Sent& s : sent) {
        if (Kind(s) == "TEXT") {
            receivers.push_back(s.receiver);
            texts.push_back(Cp1251ToUtf8(Data(s, 2)));
        }
    }
    EXPECT_THAT(receivers, ::testing::ElementsAre("pc1", "pc2", "pc3"));
    EXPECT_THAT(texts,
                ::testing::ElementsAre(NothingFound, NothingFound,
                                       ::testing::StartsWith("По вашему запросу найдены:\r\n\\\\127")));
}

// A host that answers each chunk after 1.5 s would take far longer than the scan's 2 s over its round trips:
// the whole listing is cut at the time-out, the log says so, and a quick host asked right behind it is
// answered on time. Quitting while such a scan runs ends the scan's connection at once.
TEST_F(ShareScanOfAHost, ASlowHostIsCutAtTheTimeOutAndTheNextScanIsOnTime) {
    test::SambaServer samba;
    ASSERT_TRUE(samba.Running());
    test::DelayingProxy slow(samba.Port(), 1500ms);
    const auto start = std::chrono::steady_clock::now();
    app->Started().Identity.SmbPort = slow.Port();
    Whisper("pc1", cp1251("!скан \"127.0.0.1\""));
    app->Started().Identity.SmbPort = samba.Port();
    Whisper("pc2", cp1251("!скан \"127.0.0.1\""));
    ASSERT_TRUE(loop.RunUntil([&] { return Replies() == 1; }, 20s));
    const auto first = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Cp1251ToUtf8(Data(LastReply(), 2)), NothingFound);
    EXPECT_EQ(LastReply().receiver, "pc1");
    EXPECT_LT(first, 2800ms); // the scan's 2 s, and no round trip more
    EXPECT_GE(slow.Connections(), 1);
    const auto log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("«!скан» прерван: хост 127.0.0.1 не ответил полностью") != std::string::npos;
    }));
    ASSERT_TRUE(loop.RunUntil([&] { return Replies() == 2; }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, first + 1500ms); // Bob's own scan, at once after
    EXPECT_THAT(Cp1251ToUtf8(Data(LastReply(), 2)), ::testing::StartsWith("По вашему запросу найдены:"));

    // Quitting in the middle of a slow scan: the library is not left waiting on the host.
    app->Started().Identity.SmbPort = slow.Port();
    const int closedBefore = slow.ClosedByTheClient();
    Whisper("pc1", cp1251("!скан \"127.0.0.1\""));
    ASSERT_TRUE(loop.RunUntil([&] { return slow.Connections() >= 2; }, 5s));
    const auto quitting = std::chrono::steady_clock::now();
    app->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 500ms);
    while (slow.ClosedByTheClient() == closedBefore && std::chrono::steady_clock::now() - quitting < 5s) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 500ms); // its connection ended with the scan
}

// A name server that never answers.
TEST_F(ShareScanOfAHost, ANameNeverResolvedFindsNothingInTimeAndQuittingDoesNotWaitForIt) {
    const test::SilentResolver silent;
    resolveHost = silent.Resolver("127.0.0.1");
    Start();
    Join("pc1", "Ann");
    sent.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Scan("!скан \"fileserver\"", test::FreePort()), NothingFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms); // the scan time-out is 2 s
    Whisper("pc1", cp1251("!скан \"fileserver\""));
    const auto quitting = std::chrono::steady_clock::now();
    app->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 500ms);
    // Nor does the end of the program: the scan under way is left to end on its own.
    const auto ending = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 500ms);
}

TEST_F(ShareScanOfAHost, ANameAndAnIpv6AddressAreScannedToo) {
    test::SambaServer samba;
    ASSERT_TRUE(samba.Running());
    EXPECT_EQ(Scan("!скан \"localhost\"", samba.Port()),
              "По вашему запросу найдены:\r\n\\\\localhost\\Music\r\n\\\\localhost\\Docs\r\n"
              "\\\\localhost\\Printer1\r\n");
    // Without this the second Scan would see the localhost reply and return it unchanged.
    sent.clear();
    EXPECT_EQ(Scan("!скан \"::1\"", samba.Port()),
              "По вашему запросу найдены:\r\n\\\\::1\\Music\r\n\\\\::1\\Docs\r\n\\\\::1\\Printer1\r\n");
}

TEST_F(ShareScanOfAHost, AHostThatGivesNothingFindsNothingWithinTheTimeOut) {
    test::TestServer closer; // accepts, then closes
    // Scan keeps the main thread busy with the loop, so the connection has to be taken and closed
    // on another one.
    std::thread closing([&] {
        if (closer.Accept(5s)) {
            closer.CloseClient();
        }
    });
    const struct {
        const char* name;
        int port;
    } cases[] = {{"closed port", test::FreePort()}, {"accepts and closes", closer.Port()}};
    for (const auto& c : cases) {
        sent.clear();
        const auto start = std::chrono::steady_clock::now();
        // These are EXPECT and not ASSERT so that the join below is reached even after a failure:
        // destroying a thread that was not joined ends the whole program.
        EXPECT_EQ(Scan("!скан \"127.0.0.1\"", c.port), NothingFound) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    }
    closing.join();
}

TEST_F(ShareScanOfAHost, AHostTextThatIsNotAHostContactsNobody) {
    test::TestServer listener;
    sent.clear();
    // The port in the text is the one the listener holds, so a scan that did follow the text would
    // show up as a connection.
    Whisper("pc1", cp1251("!скан \"127.0.0.1:" + std::to_string(listener.Port()) + "\""));
    // The loop has not been run, so both the receipt and the answer were sent while the message
    // was being handled.
    ASSERT_EQ(sent.size(), 2u); // answered at once
    EXPECT_EQ(Cp1251ToUtf8(Data(sent[1], 2)), NothingFound);
    EXPECT_FALSE(listener.Accept(300ms));
}

TEST_F(ShareScanOfAHost, OtherUsersAreAnsweredWhileAScanWaitsForASilentHost) {
    test::TestServer silent; // accepts and never answers
    app->Started().Identity.SmbPort = silent.Port();
    Whisper("pc1", cp1251("!скан \"127.0.0.1\""));
    ASSERT_TRUE(silent.Accept(5s));
    Whisper("pc2", cp1251("!помощь"));
    ASSERT_EQ(Replies(), 1u); // Bob's help, while Ann's scan still waits
    EXPECT_EQ(LastReply().receiver, "pc2");
    EXPECT_EQ(Data(LastReply(), 2), ReplyHelp());
    ASSERT_TRUE(loop.RunUntil([&] { return Replies() == 2; }, 10s));
    EXPECT_EQ(LastReply().receiver, "pc1");
    EXPECT_EQ(Cp1251ToUtf8(Data(LastReply(), 2)), NothingFound);
}

TEST_F(ShareScanOfAHost, EachComputerHasOneScanWaitingAndOnlyAFewWaitInAll) {
    test::TestServer silent; // accepts and never answers: every scan takes its whole time-out
    app->Started().Identity.SmbPort = silent.Port();
    for (int i = 3; i <= static_cast<int>(MostWaitingScans) + 1; ++i) {
        Join("pc" + std::to_string(i), "u" + std::to_string(i));
    }
    sent.clear();
    const auto toldAtOnce = [&](const std::string& comp) {
        const std::size_t before = Replies();
        Whisper(comp, cp1251("!скан \"127.0.0.1\""));
        return Replies() > before ? Cp1251ToUtf8(Data(LastReply(), 2)) : std::string("(waits)");
    };
    const std::string waits = "Ваш прошлый «!скан» ещё не закончен: дождитесь ответа на него";
    const std::string full = "Очередь «!скан» полна: попробуйте через минуту";
    for (std::size_t i = 1; i <= MostWaitingScans; ++i) {
        EXPECT_EQ(toldAtOnce("pc" + std::to_string(i)), "(waits)") << i;
    }
    EXPECT_EQ(toldAtOnce("pc1"), waits);
    const std::string last = "pc" + std::to_string(MostWaitingScans + 1);
    EXPECT_EQ(toldAtOnce(last), full);
    // The first is answered after its time-out; then the next one is taken, and the first may ask again.
    ASSERT_TRUE(loop.RunUntil([&] { return Replies() == 3; }, 10s));
    EXPECT_EQ(LastReply().receiver, "pc1");
    EXPECT_EQ(Cp1251ToUtf8(Data(LastReply(), 2)), NothingFound);
    EXPECT_EQ(toldAtOnce(last), "(waits)");
    EXPECT_EQ(toldAtOnce("pc1"), full);
    app->StopBackgroundWork();
    EXPECT_EQ(toldAtOnce("pc1"), "(waits)");
}

} // namespace
} // namespace velisara
