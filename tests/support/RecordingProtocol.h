// A protocol whose transport ends record what passes through them.
#pragma once

#include "support/Rc4Reference.h"
#include "wire/ChatProtocol.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisara::test {

class RecordingProtocol : public ChatProtocol {
public:
    using ChatProtocol::ChatProtocol;

    void Receive(std::string_view bytes) { ReceiveBytes(AsBytes(bytes)); }

    std::vector<std::string> Packets;
    std::vector<std::string> Messages;
    std::function<void(std::string_view)> OnMessage;

protected:
    void SendRaw(std::span<const std::uint8_t> packet) override {
        Packets.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.size());
    }
    void HandleMessage(std::string_view text) override {
        Messages.emplace_back(text);
        if (OnMessage) {
            OnMessage(text);
        }
    }
};

// Enciphers (or deciphers) bytes with the keystream of key from its start.
inline std::string Crypt(std::string_view bytes, std::string_view key = "pruvo") {
    test::Rc4State state{};
    test::Rc4Init(state, key);
    std::string out(bytes.size(), '\0');
    test::Rc4Crypt(state, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   reinterpret_cast<std::uint8_t*>(out.data()), bytes.size());
    return out;
}

// A packet as the bot sends it (length, sender, routing word, receiver, cipher text, between 0x00 bytes):
// its receiver and its deciphered message.
inline std::pair<std::string, std::string> SplitBotPacket(const std::uint8_t* bytes, std::size_t count) {
    const std::string packet(reinterpret_cast<const char*>(bytes), count);
    std::size_t pos = 0;
    std::string receiver;
    for (int zero = 0; zero < 4; ++zero) {
        const std::size_t next = packet.find('\0', pos);
        if (zero == 3) {
            receiver = packet.substr(pos, next - pos);
        }
        pos = next + 1;
    }
    return {receiver, Crypt(packet.substr(pos))};
}

// A packet in the form the server sends: length, 0x00, sender, 0x00, cipher text.
inline std::string ServerPacket(std::string_view message, std::string_view sender = "srv",
                                std::string_view key = "pruvo") {
    const std::string rest = std::string(sender) + '\0' + Crypt(message, key);
    return std::to_string(rest.size()) + '\0' + rest;
}

// Builds a message text from its fields, independently of the code under test.
inline std::string Message(std::span<const std::string_view> fields) {
    std::string text;
    for (const auto field : fields) {
        text += '\x13';
        text += field;
        text += '\x13';
    }
    return text;
}
inline std::string Message(std::initializer_list<std::string_view> fields) {
    return Message(std::span(fields.begin(), fields.size()));
}

} // namespace velisara::test
