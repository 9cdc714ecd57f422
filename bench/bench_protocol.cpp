// Throughput of the wire format: cutting incoming packets out of the stream and deciphering them, and
// building and enciphering outgoing ones.
#include "wire/ChatProtocol.h"
#include "wire/RC4.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using velisara::iCProtocol;

// Counts the fields of each message, the least that any handler does.
class CountingProtocol : public iCProtocol {
public:
    using iCProtocol::iCProtocol;
    std::size_t fields = 0;
    std::size_t messages = 0;
    void Receive(const std::uint8_t* bytes, std::size_t count) { ReceiveBytes(bytes, count); }

protected:
    void SendRaw(const std::uint8_t* bytes, std::size_t count) override {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(count);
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
    velisara::Rc4State state{};
    velisara::Rc4Init(state, velisara::DefaultProtocolKey);
    std::string cipher(message.size(), '\0');
    velisara::Rc4Crypt(state, reinterpret_cast<const std::uint8_t*>(message.data()),
                       reinterpret_cast<std::uint8_t*>(cipher.data()), message.size());
    std::string packet = std::to_string(sender.size() + 1 + cipher.size()) + '\0' + sender + '\0' + cipher;
    return packet;
}

void BM_Incoming(benchmark::State& state) {
    const std::string packet = TextPacket();
    if (packet.size() != 100) {
        state.SkipWithError("packet is not 100 bytes");
        return;
    }
    // As many whole packets as one full read holds, then the next read starts mid-packet.
    std::string stream;
    while (stream.size() + packet.size() <= velisara::ReceiveBufferSize * 4) {
        stream += packet;
    }
    CountingProtocol protocol("me");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    for (auto _ : state) {
        // Each read is as large as the connection would ask for.
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t count = std::min(protocol.ReceiveCapacity(), stream.size() - at);
            protocol.Receive(bytes + at, count);
            at += count;
        }
    }
    if (protocol.fields != protocol.messages * 7) {
        state.SkipWithError("wrong field count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(protocol.messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Incoming);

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
    velisara::Rc4State cipher{};
    for (auto _ : state) {
        velisara::Rc4Init(cipher, velisara::DefaultProtocolKey);
        benchmark::DoNotOptimize(cipher);
    }
}
BENCHMARK(BM_Rc4KeySetup);

} // namespace

BENCHMARK_MAIN();
