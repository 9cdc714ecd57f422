// The store of waiting messages as a hand edit may leave it: whatever a text holds, what it is read as is
// written and read back the same; a message of any bytes (nicks and text) comes back whole from the store's
// text; and the day words of any stamp are made without overflow.
#include "stats/WaitingMessages.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velisara;
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::vector<WaitingMessage> read = ReadWaitingMessages(input);
    if (ReadWaitingMessages(WaitingMessagesText(read)) != read) {
        std::abort();
    }
    for (const WaitingMessage& message : read) {
        (void)WhenLeft(message.Stamp, message.Stamp + 1);
        (void)StampText(message.Stamp);
    }

    // The input as one message: recipient, asker and text between 0xFF bytes, the stamp from the first
    // bytes.
    const std::size_t first = input.find('\xFF');
    const std::size_t second = first == std::string::npos ? first : input.find('\xFF', first + 1);
    if (second == std::string::npos) {
        return 0;
    }
    WaitingMessage message{7, input.substr(0, first), input.substr(first + 1, second - first - 1), 0,
                           input.substr(second + 1)};
    std::uint32_t minutes = 0;
    std::memcpy(&minutes, input.data(), std::min<std::size_t>(sizeof minutes, size));
    message.Stamp = minutes;
    if (message.To.empty() || message.From.empty()) {
        return 0;
    }
    const std::vector<WaitingMessage> back = ReadWaitingMessages(WaitingMessagesText({message}));
    if (back.size() != 1 || back.front() != message) {
        std::abort();
    }
    return 0;
}
