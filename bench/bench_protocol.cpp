// Throughput of the wire format: cutting incoming packets out of the stream and deciphering them, and
// building and enciphering outgoing ones. The receive path is measured next to OpenSSL's RC4 over the same
// cipher bytes, each body deciphered from a restored key state as every message is.
#include "SideBySide.h"
#include "support/Rc4Reference.h"
#include "wire/ChatProtocol.h"
#include "wire/RC4.h"

// Only the benchmark uses OpenSSL, and only its low-level RC4, which OpenSSL 3 keeps as a legacy call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <algorithm>
#include <array>
#include <cstdint>
#include <openssl/rc4.h>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using velisara::ChatProtocol;

// Counts the fields of each message, the least that any handler does.
class CountingProtocol : public ChatProtocol {
public:
    using ChatProtocol::ChatProtocol;
    std::size_t fields = 0;
    std::size_t messages = 0;
    void Receive(const std::uint8_t* bytes, std::size_t count) { ReceiveBytes({bytes, count}); }

protected:
    void SendRaw(std::span<const std::uint8_t> packet) override {
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(packet.size());
    }
    void HandleMessage(std::string_view text) override {
        std::size_t position = 0;
        for (;;) {
            const auto field = velisara::NextField(text, position, '\x13', '\x13');
            ++fields;
            if (!field.More) {
                break;
            }
        }
        ++messages;
    }
};

// A TEXT packet of exactly 100 bytes in the form the server sends.
std::string TextPacket() {
    const std::string sender = "10.0.0.5/HOME/peer";
    std::string message = "\x13iChat\x13\x13"
                          "17\x13\x13" +
                          sender + "\x13\x13TEXT\x13\x13iTCniaM\x13\x13";
    const std::string tail = "\x13\x13*\x13";
    // 100 = digits(N) + 1 + N with N = sender + 1 + message, so N = 97.
    const std::size_t messageLength = 97 - sender.size() - 1;
    message += std::string(messageLength - message.size() - tail.size(), 't') + tail;
    velisara::test::Rc4State state{};
    velisara::test::Rc4Init(state, velisara::DefaultProtocolKey);
    std::string cipher(message.size(), '\0');
    velisara::test::Rc4Crypt(state, reinterpret_cast<const std::uint8_t*>(message.data()),
                             reinterpret_cast<std::uint8_t*>(cipher.data()), message.size());
    std::string packet = std::to_string(sender.size() + 1 + cipher.size()) + '\0' + sender + '\0' + cipher;
    return packet;
}

// As many whole 100-byte packets as four full reads hold; the last read then ends mid-packet.
struct Stream {
    Stream() {
        const std::string packet = TextPacket();
        while (bytes.size() + packet.size() <= velisara::ReceiveBufferSize * 4) {
            bodies.push_back(bytes.size() + packet.size() - BodyLength);
            bytes += packet;
        }
    }
    static constexpr std::size_t BodyLength = 100 - 3 - 19; // after "97" 0x00 and the sender with its 0x00
    std::string bytes;
    std::vector<std::size_t> bodies; // where each packet's cipher body starts
};

void BM_Incoming(benchmark::State& state) {
    const Stream stream;
    if (TextPacket().size() != 100) {
        state.SkipWithError("packet is not 100 bytes");
        return;
    }
    CountingProtocol protocol("me");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.bytes.data());
    for (auto _ : state) {
        // Each read is as large as the connection would ask for.
        for (std::size_t at = 0; at < stream.bytes.size();) {
            const std::size_t count = std::min(protocol.ReceiveCapacity(), stream.bytes.size() - at);
            protocol.Receive(bytes + at, count);
            at += count;
        }
    }
    if (protocol.fields != protocol.messages * 7 ||
        protocol.messages != state.iterations() * stream.bodies.size()) {
        state.SkipWithError("wrong field count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(protocol.messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
}
BENCHMARK(BM_Incoming);

// OpenSSL's RC4 over the same cipher bodies: the key state as it stood after key set-up is copied back
// before each body, then the body is deciphered.
void BM_OpenSslRc4SameBodies(benchmark::State& state) {
    const Stream stream;
    RC4_KEY ready{};
    RC4_set_key(&ready, static_cast<int>(velisara::DefaultProtocolKey.size()),
                reinterpret_cast<const unsigned char*>(velisara::DefaultProtocolKey.data()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.bytes.data());
    std::array<unsigned char, Stream::BodyLength> plain{};
    RC4_KEY work{};
    for (auto _ : state) {
        for (const std::size_t body : stream.bodies) {
            work = ready;
            RC4(&work, Stream::BodyLength, bytes + body, plain.data());
            benchmark::DoNotOptimize(plain);
        }
    }
    if (plain[0] != 0x13) {
        state.SkipWithError("the bodies did not decipher");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.bodies.size()));
}
BENCHMARK(BM_OpenSslRc4SameBodies);

// Ours over the same bodies, without the framing and the handling.
void BM_OurRc4SameBodies(benchmark::State& state) {
    const Stream stream;
    velisara::Rc4Keystream keystream(velisara::DefaultProtocolKey);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.bytes.data());
    std::array<std::uint8_t, Stream::BodyLength> plain{};
    for (auto _ : state) {
        for (const std::size_t body : stream.bodies) {
            keystream.Apply(bytes + body, plain.data(), Stream::BodyLength);
            benchmark::DoNotOptimize(plain);
        }
    }
    if (plain[0] != 0x13) {
        state.SkipWithError("the bodies did not decipher");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.bodies.size()));
}
BENCHMARK(BM_OurRc4SameBodies);

void BM_OutgoingSendText(benchmark::State& state) {
    CountingProtocol protocol("10.0.0.2/HOME/bot");
    const std::string text(static_cast<std::size_t>(state.range(0)), 'r');
    for (auto _ : state) {
        protocol.SendText("10.0.0.5/HOME/peer", velisara::PrivateChannel, text, "Peer");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutgoingSendText)->Arg(20)->Arg(200)->Arg(2000);

void BM_Rc4KeySetup(benchmark::State& state) {
    velisara::test::Rc4State cipher{};
    for (auto _ : state) {
        velisara::test::Rc4Init(cipher, velisara::DefaultProtocolKey);
        benchmark::DoNotOptimize(cipher);
    }
}
BENCHMARK(BM_Rc4KeySetup);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velisara::bench::SideBySide figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    figures.PrintRatio("receive path (frame, decipher, split) / OpenSSL RC4", "BM_Incoming",
                       "BM_OpenSslRc4SameBodies", ">= 0.6", true);
    figures.PrintRatio("our deciphering alone / OpenSSL RC4", "BM_OurRc4SameBodies",
                       "BM_OpenSslRc4SameBodies", "none", true);
    benchmark::Shutdown();
    return 0;
}
