// The incoming byte stream, cut into reads at arbitrary points, must hand on exactly the messages (and the
// framing error, if any) that the same bytes give in one read.
#include "wire/ChatProtocol.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velisara;

class Collector : public ChatProtocol {
public:
    Collector() : ChatProtocol("fuzz") {}
    std::vector<std::string> Messages;
    bool Failed = false;
    void Feed(const std::uint8_t* bytes, std::size_t count) {
        if (Failed) {
            return;
        }
        try {
            ReceiveBytes({bytes, count});
        } catch (const FramingError&) {
            Failed = true;
        }
    }

protected:
    void SendRaw(std::span<const std::uint8_t>) override {}
    void HandleMessage(std::string_view text) override { Messages.emplace_back(text); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte seeds the cutting; the stream is the rest, at most one buffer long.
    const unsigned seed = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = std::min(size - 1, ReceiveBufferSize);
    Collector whole;
    whole.Feed(stream, length);
    Collector cut;
    std::size_t at = 0;
    unsigned state = seed * 2654435761u + 1;
    while (at < length) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(length - at, 1 + (state >> 16) % 97);
        cut.Feed(stream + at, piece);
        at += piece;
    }
    if (whole.Messages != cut.Messages || whole.Failed != cut.Failed) {
        std::abort();
    }
    return 0;
}
