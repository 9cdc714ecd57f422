/*
 * Checks the chat protocol in both directions against a recording subclass that keeps the packets
 * it would send and the messages it is handed. A packet is a decimal length, a 0x00, pieces that
 * each end in 0x00, and an enciphered message whose fields stand between 0x13 bytes; the length
 * counts what follows the first 0x00. The sending tests take packets apart with Parse and compare
 * the plain messages. The receiving tests feed Receive with streams cut in many ways and watch the
 * messages, the carried bytes and the errors. The last tests cover the field helpers alone.
 */
#include "wire/ChatProtocol.h"

#include "support/Hex.h"
#include "support/RecordingProtocol.h"

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::Crypt;
using test::FromHex;
using test::Message;
using test::RecordingProtocol;
using test::ServerPacket;
using test::ToHex;
using ::testing::ElementsAre;

// First 128 keystream bytes of "pruvo", from an independent RC4 implementation.
const std::string PruvoKeystream =
    FromHex("46d9803a606ccc2511c5d918687756843fe6d3831b7cfc4753448e31602b6609"
            "76568231200ab96a1b8c973093f8314c7cc3446069265d8d54602fc714ec27d7"
            "9399712270a842444fcf7b669f439c6d30d0b1b2ed3a1b58704cae35ec8e0346"
            "460b183de9f001ea363b97d16039059a6d112fa68141be0200b2193b983938c4");

// The clear pieces in the order they are sent, then the deciphered message. The length stays text
// so that Parse can compare its exact digits.
struct OutgoingPacket {
    std::string length, sender, routing, receiver, message;
};

// The cipher text of a packet the bot sent: everything after its fourth 0x00.
std::string CipherText(const std::string& packet) {
    // All four 0x00 are expected to be there; it is Parse that reports a packet with too few. The
    // cipher text may hold 0x00 bytes of its own, so the search must stop after the fourth.
    std::size_t pos = 0;
    for (int zero = 0; zero < 4; ++zero) {
        pos = packet.find('\0', pos) + 1;
    }
    return packet.substr(pos);
}

// Splits a packet the bot sent and deciphers its message.
OutgoingPacket Parse(const std::string& packet) {
    OutgoingPacket parsed;
    std::size_t pos = 0;
    // The pointers are listed in packet order, so each turn fills the next piece.
    for (std::string* piece : {&parsed.length, &parsed.sender, &parsed.routing, &parsed.receiver}) {
        const std::size_t zero = packet.find('\0', pos);
        // A helper that returns a value cannot use ASSERT, so the failure is recorded by hand and
        // the pieces found so far are returned.
        if (zero == std::string::npos) {
            ADD_FAILURE() << "packet has too few pieces: " << ToHex(packet);
            return parsed;
        }
        *piece = packet.substr(pos, zero - pos);
        pos = zero + 1;
    }
    // What is left is taken whole, because cipher bytes can be 0x00 too. RC4 only XORs a
    // keystream, so the same Crypt enciphers and deciphers.
    parsed.message = Crypt(packet.substr(pos));
    // The length leaves out its own digits and the first 0x00: a packet of 104 bytes that starts
    // with "100" gives 104 - 3 - 1 = 100.
    EXPECT_EQ(parsed.length, std::to_string(packet.size() - packet.find('\0') - 1));
    return parsed;
}

TEST(ReadMessageFields, GivesTheHeaderAndSixteenDataFieldsEmptyOnesToo) {
    // Reading past the end of the text is no error: the fields that are not there come back empty.
    const MessageFields none = ReadMessageFields("");
    EXPECT_EQ(none.Magic, "");
    EXPECT_EQ(none.Kind, "");

    // The literal is broken before the 7 because a hex escape takes in every hex digit that
    // follows it: "\x137" would be one character. The same goes for the other broken literals
    // here.
    const MessageFields text = ReadMessageFields("\x13iChat\x13\x13"
                                                 "7\x13\x13\x13\x13TEXT\x13\x13#Main\x13\x13hi\x13");
    EXPECT_EQ(text.Magic, "iChat");
    EXPECT_EQ(text.Counter, "7");
    EXPECT_EQ(text.Sender, "");
    EXPECT_EQ(text.Kind, "TEXT");
    EXPECT_EQ(text.D(1), "#Main");
    EXPECT_EQ(text.D(2), "hi");
    EXPECT_EQ(text.D(3), "");

    // Text after the last closed field belongs to no field and is ignored.
    EXPECT_EQ(ReadMessageFields("\x13only\x13 and a tail").Magic, "only");

    // Fields past the sixteenth data field are not read; the sixteenth is.
    std::string many = "\x13iChat\x13\x13"
                       "1\x13\x13s\x13\x13K\x13";
    // Each data field holds its own number, so a field read from the wrong place shows in the
    // value.
    for (int n = 1; n <= 18; ++n) {
        many += "\x13" + std::to_string(n) + "\x13";
    }
    const MessageFields long_ = ReadMessageFields(many);
    EXPECT_EQ(long_.D(1), "1");
    EXPECT_EQ(long_.D(16), "16");
}

TEST(ChatProtocol, WorkedExampleIsExactly104Bytes) {
    RecordingProtocol protocol("127.0.0.1/LOCALHOST");
    // "Вот и я пришла!! :)" in CP1251.
    const std::string greeting = FromHex("c2eef2 20 e8 20 ff 20 eff0e8f8ebe0 2121 20 3a29");
    // Guards the hand-written hex: a lost byte would otherwise show only as a wrong total further
    // down.
    ASSERT_EQ(greeting.size(), 19u);
    protocol.SendText("*", MainChannel, greeting, "*");

    // The delimiters are written out here instead of using Message, so this one example rests on
    // no helper that builds messages.
    const std::string plain = "\x13iChat\x13\x13"
                              "1\x13\x13"
                              "127.0.0.1/LOCALHOST\x13\x13TEXT\x13\x13iTCniaM\x13\x13" +
                              greeting + "\x13\x13*\x13";
    ASSERT_EQ(plain.size(), 70u);
    std::string cipher = plain;
    // The XOR uses the fixed keystream and not Crypt, so an error common to Crypt and the protocol
    // could not cancel out. The keystream has 128 bytes, enough for these 70.
    for (std::size_t k = 0; k < cipher.size(); ++k) {
        cipher[k] = static_cast<char>(cipher[k] ^ PruvoKeystream[k]);
    }
    const std::string expected =
        std::string("100") + '\0' + "127.0.0.1/LOCALHOST" + '\0' + "FORWARD" + '\0' + "*" + '\0' + cipher;
    // 104 = 3 + 1 for the length, 19 + 1 for the sender, 7 + 1 for FORWARD, 1 + 1 for the receiver
    // and 70 for the message.
    ASSERT_EQ(expected.size(), 104u);
    ASSERT_EQ(protocol.Packets.size(), 1u);
    EXPECT_EQ(ToHex(protocol.Packets[0]), ToHex(expected));
}

TEST(ChatProtocol, BuildersWriteTheirKindsAndFieldsAndTheCounterStepsByTwo) {
    RecordingProtocol protocol("10.0.0.7/HOME/bot");
    protocol.SendConnect(MainChannel, "login", "nick", "", "hello", "*", ClientVersion, "0");
    protocol.SendRefresh(MainChannel, "login", "nick", "", "hello", "peer", ClientVersion, "1");
    protocol.SendDisconnect("*", MainChannel);
    protocol.SendText("peer", PrivateChannel, "hi", "Nick");
    protocol.SendReceived("peer", PrivateChannel, "away");
    protocol.SendStatus("*", "2", "away");
    protocol.SendBoard("peer", "*", "board text");

    const std::string me = "10.0.0.7/HOME/bot";
    // Pairs of the receiver named in the clear part and the plain message, in the order of the
    // calls above.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"*", Message({"iChat", "1", me, "CONNECT", "iTCniaM", "login", "nick", "", "hello", "*",
                       "v 1.4/special", "0"})},
        {"peer", Message({"iChat", "3", me, "REFRESH", "iTCniaM", "login", "nick", "", "hello", "peer",
                          "v 1.4/special", "1"})},
        {"*", Message({"iChat", "5", me, "DISCONNECT", "iTCniaM"})},
        {"peer", Message({"iChat", "7", me, "TEXT", "gsMTCI", "hi", "Nick"})},
        {"peer", Message({"iChat", "9", me, "RECEIVED", "gsMTCI", "away"})},
        {"*", Message({"iChat", "11", me, "STATUS", "2", "away"})},
        {"peer", Message({"iChat", "13", me, "BOARD", "*", "board text"})},
    };
    // Has to stop the test on a difference, since the loop indexes both lists by the same number.
    ASSERT_EQ(protocol.Packets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const OutgoingPacket packet = Parse(protocol.Packets[i]);
        EXPECT_EQ(packet.sender, me);
        EXPECT_EQ(packet.routing, "FORWARD");
        EXPECT_EQ(packet.receiver, expected[i].first) << "message " << i;
        // Compared as hex so that a mismatch prints its control bytes readably.
        EXPECT_EQ(ToHex(packet.message), ToHex(expected[i].second)) << "message " << i;
    }
    // Seven messages carried the odd numbers 1 to 13, and the counter itself moved on by two for
    // each, from 0 to 14.
    EXPECT_EQ(protocol.Counter, 14);
    // The empty fourth data field of CONNECT is two adjacent delimiters between its neighbours.
    EXPECT_NE(Parse(protocol.Packets[0]).message.find("\x13nick\x13\x13\x13\x13hello\x13"),
              std::string::npos);
}

TEST(ChatProtocol, AFieldsTextLosesItsZeroBytesAndDelimitersSoTheFieldsStayInPlace) {
    RecordingProtocol protocol("me");
    // A NUL would cut the message; a delimiter would put "INJECT" where the addressee is.
    protocol.SendText("*", MainChannel, std::string("before\0after\x13INJECT\x13", 20), "Вася");
    // Both bytes of the second argument are dropped, yet the field itself remains as two adjacent
    // delimiters; without it the board text would slip into its place. The explicit sizes are
    // needed because a plain literal would end at its NUL.
    protocol.SendBoard("pc1", std::string("\x13\0", 2), "доска\x13");
    ASSERT_EQ(protocol.Packets.size(), 2u);
    EXPECT_EQ(ToHex(Parse(protocol.Packets[0]).message),
              ToHex("\x13iChat\x13\x13"
                    "1\x13\x13me\x13\x13TEXT\x13\x13iTCniaM\x13\x13"
                    "beforeafterINJECT\x13\x13Вася\x13"));
    EXPECT_EQ(ToHex(Parse(protocol.Packets[1]).message), ToHex("\x13iChat\x13\x13"
                                                               "3\x13\x13me\x13\x13"
                                                               "BOARD\x13\x13\x13\x13доска\x13"));
}

TEST(ChatProtocol, PacketOverSendLimitIsNotSent) {
    RecordingProtocol protocol("me");
    // The smallest packet is sent first to measure what everything but the text costs.
    protocol.SendText("*", MainChannel, "", "*");
    // With an empty text N is small; each text byte adds one. A packet of 16384 bytes has N = 16378.
    const std::size_t emptyN = std::stoul(protocol.Packets[0]);
    // The length 16378 has five digits, and 5 + 1 + 16378 = 16384. The message numbers 1 to 7 in
    // this test have one digit each, so the measured cost holds for the later sends.
    const std::size_t fitting = 16378 - emptyN;
    protocol.SendText("*", MainChannel, std::string(fitting, 'x'), "*");
    ASSERT_EQ(protocol.Packets.size(), 2u);
    EXPECT_EQ(protocol.Packets.back().size(), SendBufferSize);
    protocol.SendText("*", MainChannel, std::string(fitting + 1, 'x'), "*");
    protocol.SendText("*", MainChannel, std::string(100000, 'x'), "*");
    EXPECT_EQ(protocol.Packets.size(), 2u);
    // Four sends moved the counter by eight: the two refused ones used up their numbers as well.
    EXPECT_EQ(protocol.Counter, 8);
}

TEST(ChatProtocol, TextRoomIsTheLongestTextThatGoesOut) {
    // The counter's digits count too: 9 is the last one-digit counter of a header, 99 of two.
    for (const std::int64_t counter : {0, 7, 8, 97, 98, 99998}) {
        RecordingProtocol protocol("comp");
        // The header carries the counter plus one, so 8 is sent as 9 and 98 as 99, while 99998 is
        // sent as 99999.
        protocol.Counter = counter;
        const std::size_t room = protocol.TextRoom("192.168.0.7", PrivateChannel, "Vasya");
        // One byte more than the room must be refused and the room itself accepted; together they
        // show that the figure is exact and not merely low enough.
        EXPECT_FALSE(protocol.SendText("192.168.0.7", PrivateChannel, std::string(room + 1, 'x'), "Vasya"))
            << counter;
        // The refused send has moved the counter on. Left at 10 after starting from 8, the next
        // header would carry 11, and its second digit would take a byte of the room.
        protocol.Counter = counter;
        EXPECT_TRUE(protocol.SendText("192.168.0.7", PrivateChannel, std::string(room, 'x'), "Vasya"))
            << counter;
        ASSERT_EQ(protocol.Packets.size(), 1u) << counter;
        EXPECT_EQ(protocol.Packets[0].size(), SendBufferSize) << counter;
    }
}

TEST(ChatProtocol, InvalidKeyLengthFailsConstruction) {
    // RC4 takes keys of 1 to 256 bytes, so 0 and 257 are the nearest lengths outside.
    EXPECT_THROW(RecordingProtocol("me", ""), std::invalid_argument);
    EXPECT_THROW(RecordingProtocol("me", std::string(257, 'k')), std::invalid_argument);
    RecordingProtocol other("me", "another key");
    other.SendDisconnect("*", MainChannel);
    // Parse deciphers with the usual key, so the cipher text is cut out and deciphered here with
    // the other one.
    EXPECT_EQ(Crypt(CipherText(other.Packets[0]), "another key"),
              Message({"iChat", "1", "me", "DISCONNECT", "iTCniaM"}));
}

// A stream of packets as the server sends them, with the messages that must come out of it.
struct Stream {
    // The packets back to back with nothing between them, so one wrong length would put the rest
    // out of step.
    std::string bytes;
    std::vector<std::string> messages;
};

Stream MakeStream() {
    Stream s;
    // An empty second argument means that the packet joins the stream but no message is expected
    // from it.
    const auto add = [&s](const std::string& packet, const std::string& handed) {
        s.bytes += packet;
        if (!handed.empty()) {
            s.messages.push_back(handed);
        }
    };
    const std::string first = Message({"iChat", "1", "peer", "TEXT", "iTCniaM", "hello", "*"});
    add(ServerPacket(first), first);
    const std::string second = Message({"iChat", "3", "peer", "STATUS", "1", "away"});
    add(ServerPacket(second), second);
    // Empty sender: deciphered from the byte after the second 0x00.
    const std::string third = Message({"iChat", "2", "other", "DISCONNECT", "iTCniaM"});
    add(ServerPacket(third, ""), third);
    // A 0x00 inside the deciphered text cuts it there.
    const std::string cut = Message({"iChat", "4", "other", "TEXT"});
    add(ServerPacket(cut + std::string("\0tail", 5)), cut);
    // The first field is not "iChat": still handed on, the magic is checked by the dispatch.
    const std::string notMagic = Message({"iCaht", "5", "x", "TEXT"});
    add(ServerPacket(notMagic), notMagic);
    // Enciphered under another key: the first deciphered byte is not 0x13, dropped.
    add(ServerPacket(Message({"iChat", "6", "x", "TEXT"}), "srv", "other key"), "");
    // Too short to hold its second 0x00, and one that ends right after it: both dropped.
    add(std::string("2\0ab", 4), "");
    // The lengths 2 and 3 are right for the bytes that follow, so the framing is sound and only
    // the packet is useless. It is skipped without an error and the next one is still found.
    add(std::string("3\0ab\0", 5), "");
    // A long one, larger than several reads of a typical cut.
    const std::string big = Message({"iChat", "7", "peer", "TEXT", "iTCniaM", std::string(40000, 'z'), "*"});
    add(ServerPacket(big), big);
    // An ordinary packet at the end proves that the reader is still in step after the dropped ones
    // and the long one.
    const std::string last = Message({"iChat", "9", "peer", "REFRESH"});
    add(ServerPacket(last), last);
    return s;
}

struct Cutting {
    const char* name;
    // Gives the lengths of the reads for a stream of that size; they must add up to it, which the
    // test checks. A plain function pointer cannot carry a seed, hence the template for the random
    // cuts.
    std::vector<std::size_t> (*cuts)(std::size_t size);
};

// GoogleTest finds this by its name and the argument's type, and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const Cutting& cutting, std::ostream* out) {
    *out << cutting.name;
}

std::vector<std::size_t> AllAtOnce(std::size_t size) {
    return {size};
}
std::vector<std::size_t> ByteByByte(std::size_t size) {
    return std::vector<std::size_t>(size, 1);
}
template <unsigned Seed>
std::vector<std::size_t> RandomCuts(std::size_t size) {
    std::mt19937 random(Seed);
    // No read is empty, so the loop below always moves on.
    std::uniform_int_distribution<std::size_t> length(1, 700);
    std::vector<std::size_t> cuts;
    for (std::size_t done = 0; done < size;) {
        // The last cut is shortened to what is left, so the lengths add up to exactly the size.
        const std::size_t next = std::min(length(random), size - done);
        cuts.push_back(next);
        done += next;
    }
    return cuts;
}
// The largest reads that a connection hands over.
std::vector<std::size_t> FullBuffers(std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t done = 0; done < size; done += ReceiveBufferSize) {
        cuts.push_back(std::min(ReceiveBufferSize, size - done));
    }
    return cuts;
}

// The parameter is the way of cutting; the stream is the same for all of them.
class Framing : public ::testing::TestWithParam<Cutting> {};

// Becomes part of the test's name, where GoogleTest wants letters, digits and underscores, unique
// within the suite.
std::string CuttingName(const ::testing::TestParamInfo<Cutting>& cutting) {
    return cutting.param.name;
}

TEST_P(Framing, EveryWayOfCuttingHandsOnTheSameMessagesInOrder) {
    const Stream stream = MakeStream();
    RecordingProtocol protocol("me");
    std::size_t offset = 0;
    for (const std::size_t length : GetParam().cuts(stream.bytes.size())) {
        protocol.Receive(std::string_view(stream.bytes).substr(offset, length));
        offset += length;
    }
    // Makes sure that the cutting covered the stream; otherwise missing messages could be the
    // fault of the cutting.
    ASSERT_EQ(offset, stream.bytes.size());
    EXPECT_EQ(protocol.Messages, stream.messages);
    // The stream ends with a whole packet, so anything still carried would be a miscounted length.
    EXPECT_FALSE(protocol.HasCarriedBytes());
}

INSTANTIATE_TEST_SUITE_P(Cuts, Framing,
                         ::testing::Values(Cutting{"AllAtOnce", AllAtOnce}, Cutting{"ByteByByte", ByteByByte},
                                           Cutting{"FullBuffers", FullBuffers},
                                           Cutting{"Random1", RandomCuts<1>},
                                           Cutting{"Random2", RandomCuts<2>},
                                           Cutting{"Random3", RandomCuts<3>}),
                         CuttingName);

TEST(ChatProtocol, PacketInThreeReadsIsHandedOnOnceAfterTheLast) {
    const std::string message =
        Message({"iChat", "1", "peer", "TEXT", "iTCniaM", "a somewhat longer text", "*"});
    const std::string packet = ServerPacket(message);
    // Keeps the cuts at 1 and 21 well inside the packet, so that the third read really completes
    // it.
    ASSERT_GE(packet.size(), 40u);
    RecordingProtocol protocol("me");
    protocol.Receive(packet.substr(0, 1)); // inside the length text
    EXPECT_TRUE(protocol.Messages.empty());
    EXPECT_TRUE(protocol.HasCarriedBytes());
    protocol.Receive(packet.substr(1, 20)); // inside the cipher text
    EXPECT_TRUE(protocol.Messages.empty());
    protocol.Receive(packet.substr(21));
    EXPECT_THAT(protocol.Messages, ElementsAre(message));
    EXPECT_FALSE(protocol.HasCarriedBytes());
}

TEST(ChatProtocol, ReadCompletingOnePacketCarriesOverTheStartOfTheNext) {
    const std::string one = Message({"iChat", "1", "a", "TEXT"});
    const std::string two = Message({"iChat", "3", "a", "TEXT"});
    const std::string bytes = ServerPacket(one) + ServerPacket(two);
    const std::size_t split = ServerPacket(one).size();
    RecordingProtocol protocol("me");
    protocol.Receive(bytes.substr(0, 5));
    // Starts at byte 5 and ends three bytes into the second packet, so a single read both finishes
    // one packet and begins another.
    protocol.Receive(bytes.substr(5, split + 3 - 5));
    EXPECT_THAT(protocol.Messages, ElementsAre(one));
    EXPECT_TRUE(protocol.HasCarriedBytes());
    // The three carried bytes take up room in the buffer, so the next read may bring only that
    // much less.
    EXPECT_EQ(protocol.ReceiveCapacity(), ReceiveBufferSize - 3);
    protocol.Receive(bytes.substr(split + 3));
    EXPECT_THAT(protocol.Messages, ElementsAre(one, two));
}

TEST(ChatProtocol, ReadsSizedByReceiveCapacityNeverOverflowUnderAFastStream) {
    // Full reads of back-to-back packets leave a partial packet at the end of nearly every read; asking for
    // a full buffer less the carry-over keeps every read within the limit.
    const std::string message = Message({"iChat", "1", "peer", "TEXT", "iTCniaM", std::string(61, 't'), "*"});
    std::string stream;
    for (int i = 0; i < 3000; ++i) {
        stream += ServerPacket(message);
    }
    RecordingProtocol protocol("me");
    std::size_t reads = 0;
    for (std::size_t at = 0; at < stream.size(); ++reads) {
        // Asks for the capacity anew before each read, as it shrinks by whatever the last read
        // left over.
        const std::size_t count = std::min(protocol.ReceiveCapacity(), stream.size() - at);
        ASSERT_NO_THROW(protocol.Receive(std::string_view(stream).substr(at, count))) << "read " << reads;
        at += count;
    }
    // Shows that the stream was long enough for several full reads and the carry-over between
    // them.
    EXPECT_GT(reads, 4u);
    EXPECT_EQ(protocol.Messages.size(), 3000u);
    // The last packet ended with the stream, so nothing is carried and the whole buffer is free
    // again.
    EXPECT_EQ(protocol.ReceiveCapacity(), ReceiveBufferSize);
}

TEST(ChatProtocol, ErrorInHandleMessageSkipsOnlyThatMessage) {
    const std::string bad = Message({"iChat", "1", "a", "BAD"});
    const std::string good = Message({"iChat", "3", "a", "TEXT"});
    RecordingProtocol protocol("me");
    protocol.OnMessage = [&](std::string_view text) {
        if (text == bad) {
            throw std::runtime_error("handler failed");
        }
    };
    EXPECT_NO_THROW(protocol.Receive(ServerPacket(bad) + ServerPacket(good)));
    // The failing message is in the list too, so it was handed over once and not tried again. The
    // error did not leave Receive, and the packet behind it in the same read was still handled.
    EXPECT_THAT(protocol.Messages, ElementsAre(bad, good));
}

TEST(ChatProtocol, HandlerMaySendWhileAMessageIsBeingHandled) {
    const std::string one = Message({"iChat", "1", "a", "TEXT"});
    const std::string two = Message({"iChat", "3", "a", "STATUS"});
    RecordingProtocol protocol("me");
    // The reply goes out while the second packet still waits in the same read, so sending must
    // leave the received bytes alone.
    protocol.OnMessage = [&](std::string_view) { protocol.SendReceived("a", PrivateChannel, "away"); };
    protocol.Receive(ServerPacket(one) + ServerPacket(two));
    EXPECT_THAT(protocol.Messages, ElementsAre(one, two));
    ASSERT_EQ(protocol.Packets.size(), 2u);
    // The second reply carries number 3: replies sent from a handler take their numbers from the
    // same counter as other sends.
    EXPECT_EQ(Parse(protocol.Packets[1]).message,
              Message({"iChat", "3", "me", "RECEIVED", "gsMTCI", "away"}));
}

struct BrokenFrame {
    const char* name;
    // These bytes must be accepted without an error; only the ones after them break the framing.
    std::string before; // bytes delivered earlier (may leave a carry-over)
    std::string bytes;
};

TEST(ChatProtocol, BrokenFramesAreFramingErrorsAndTheStreamRecoversAfterwards) {
    const std::string good = Message({"iChat", "1", "a", "TEXT"});
    // Signs and blanks stand here because common number parsers let them pass. The length 65383
    // needs 65383 + 6 = 65389 bytes and is refused from its header alone, as the buffer holds
    // 65384. In the case of carry plus read, 40006 and 30000 bytes each fit, but together they do
    // not.
    const std::vector<BrokenFrame> cases = {
        {"letters", "", std::string("1a\0x\0y", 6)},
        {"plus sign", "", std::string("+9\0x\0yyyyyy", 11)},
        {"minus sign", "", std::string("-9\0x\0yyyyyy", 11)},
        {"blank", "", std::string(" 9\0x\0yyyyyy", 11)},
        {"empty length text", "", std::string("\0\0x\0y", 5)},
        {"non-digit before any 0x00", "", "12x"},
        {"non-digit in carried length text", "12", "3x"},
        {"packet over the receive limit", "", std::string("65383\0", 6)},
        {"huge length text", "", std::string(30, '9') + std::string("\0", 1)},
        {"read over the receive limit", "", std::string(ReceiveBufferSize + 1, '1')},
        {"carry plus read over the limit", std::string("65000\0", 6) + std::string(40000, 's'),
         std::string(30000, 's')},
        // Digits that fill the whole buffer leave no room for their 0x00: waiting for more would read 0
        // bytes.
        {"length text filling the buffer", "", std::string(ReceiveBufferSize, '1')},
        {"carried length text filling the buffer", std::string(ReceiveBufferSize - 10, '1'), "1234567890"},
    };
    for (const auto& c : cases) {
        RecordingProtocol protocol("me");
        if (!c.before.empty()) {
            protocol.Receive(c.before);
        }
        EXPECT_THROW(protocol.Receive(c.bytes), FramingError) << c.name;
        // The error must also drop what was carried, or the good packet sent next would be read as
        // the continuation of the broken one.
        EXPECT_FALSE(protocol.HasCarriedBytes()) << c.name;
        protocol.Receive(ServerPacket(good));
        EXPECT_THAT(protocol.Messages, ElementsAre(good)) << c.name;
    }
}

TEST(ChatProtocol, LargestIncomingPacketIsAccepted) {
    // A packet of exactly ReceiveBufferSize bytes: "65378", 0x00, then 65378 bytes.
    const std::string sender = "s";
    // Six bytes go to the five digits of the length and its 0x00.
    const std::size_t n = ReceiveBufferSize - 6;
    const std::string message = Message({"iChat", "1", "a", "TEXT", "iTCniaM"});
    // The sender and its 0x00 take two bytes of n, and zeros fill the rest. The first of these
    // zeros cuts the deciphered text, so the message handed on is the one without padding.
    const std::string padded = message + std::string(n - sender.size() - 1 - message.size(), '\0');
    const std::string packet = std::to_string(n) + '\0' + sender + '\0' + Crypt(padded);
    ASSERT_EQ(packet.size(), ReceiveBufferSize);
    RecordingProtocol protocol("me");
    // Taken in two reads, so that the carried 100 bytes and the second read fill the buffer to its
    // last byte.
    protocol.Receive(packet.substr(0, 100));
    protocol.Receive(packet.substr(100));
    EXPECT_THAT(protocol.Messages, ElementsAre(message));
}

TEST(ChatProtocol, DiscardedCarryOverDoesNotJoinTheNextStream) {
    const std::string message = Message({"iChat", "1", "a", "TEXT"});
    RecordingProtocol protocol("me");
    protocol.Receive(ServerPacket(message).substr(0, 7));
    ASSERT_TRUE(protocol.HasCarriedBytes());
    // Without this the seven old bytes would stand before the new packet, as when a connection is
    // lost in the middle of one and another is opened.
    protocol.DiscardCarriedBytes();
    protocol.Receive(ServerPacket(message));
    EXPECT_THAT(protocol.Messages, ElementsAre(message));
}

TEST(ChatProtocol, ArbitraryBytesNeverOverrunABuffer) {
    // Run under the sanitizer build as well: any out-of-bounds access fails there. After the noise the
    // protocol must still take a good packet apart.
    const std::string good = Message({"iChat", "1", "a", "TEXT"});
    // The fixed seed repeats the same noise in each run, so a failing round can be run again.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        RecordingProtocol protocol("me");
        std::string bytes;
        // Kind 0 puts a number and a 0x00 before each piece, so that some lengths are believed;
        // kind 1 sets a delimiter at every fifth byte of a piece; kind 2 makes pieces of up to
        // 69999 bytes, longer than the buffer.
        const auto kind = round % 3;
        for (int piece = 0; piece < 20; ++piece) {
            if (kind == 0) {
                bytes += std::to_string(random() % 70000);
                bytes += '\0';
            }
            const std::size_t size = random() % (kind == 2 ? 70000 : 300);
            for (std::size_t i = 0; i < size; ++i) {
                // At least a quarter of the bytes drawn here are 0x00, the byte that ends the
                // pieces of a packet; evenly spread bytes would hold too few.
                const auto b = static_cast<char>(random() % 4 == 0 ? 0 : random());
                bytes += kind == 1 && i % 5 == 0 ? '\x13' : b;
            }
        }
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            // Reads of up to 70000 bytes go past the receive limit now and then, so that error is
            // met here too.
            const std::size_t length = std::min<std::size_t>(bytes.size() - offset, 1 + random() % 70000);
            try {
                protocol.Receive(std::string_view(bytes).substr(offset, length));
            } catch (const FramingError&) {
                // FramingError is the only exception expected; another kind would leave the loop
                // and fail the test.
                EXPECT_FALSE(protocol.HasCarriedBytes());
            }
            offset += length;
        }
        // The noise may end inside a supposed packet and may have produced messages, so both are
        // cleared before the good packet is judged.
        protocol.DiscardCarriedBytes();
        protocol.Messages.clear();
        protocol.Receive(ServerPacket(good));
        EXPECT_THAT(protocol.Messages, ElementsAre(good)) << "round " << round;
    }
}

struct NextFieldCase {
    const char* name;
    std::string text;
    // What successive calls on the same text must return, in order.
    std::vector<FieldResult> results;
};

TEST(NextField, ReadsFieldsInOrderAndTellsWhetherMoreFollow) {
    // A result is the field's text and whether another complete field follows. An empty last field
    // and no field at all both give an empty text and false, so the flag of the call before is
    // what tells them apart.
    const std::vector<NextFieldCase> cases = {
        {"three fields then none",
         Message({"iChat", "1", "x"}),
         {{"iChat", true}, {"1", true}, {"x", false}, {"", false}}},
        {"empty fields", Message({"", "a", ""}), {{"", true}, {"a", true}, {"", false}}},
        {"no delimiter", "plain", {{"", false}}},
        {"unclosed field", "\x13open", {{"", false}}},
        {"text before and after", "lead\x13one\x13trail", {{"one", false}}},
        {"empty text", "", {{"", false}}},
    };
    for (const auto& c : cases) {
        // Kept outside the inner loop because NextField moves it on: each call starts where the
        // one before stopped.
        std::size_t position = 0;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(NextField(c.text, position, '\x13', '\x13'), c.results[i])
                << c.name << ", call " << i + 1;
        }
    }
}

TEST(NextField, WorksWithDifferentOpeningAndClosingCharacters) {
    const std::string text = "say [one] and [two]";
    std::size_t position = 0;
    EXPECT_EQ(NextField(text, position, '[', ']'), (FieldResult{"one", true}));
    // The closing bracket is at index 8, so the position is just past it.
    EXPECT_EQ(position, 9u);
    EXPECT_EQ(NextField(text, position, '[', ']'), (FieldResult{"two", false}));
    EXPECT_EQ(NextField(text, position, '[', ']'), (FieldResult{"", false}));
    // With no field left the position goes back to 0, and a further call would start again from
    // the front. A loop over the fields has to end on the flag.
    EXPECT_EQ(position, 0u);
}

TEST(JoinFields, AppendsEachFieldBetweenTheCharacters) {
    // The text already there must survive, since the fields are appended to it. The empty field
    // still gets its pair of characters, which keeps the fields after it in their places.
    std::string result = "keep:";
    JoinFields({"a", "", "bc"}, '<', '>', result);
    EXPECT_EQ(result, "keep:<a><><bc>");
}

} // namespace
} // namespace velisara
