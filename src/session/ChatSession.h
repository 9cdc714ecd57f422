// The program's protocol object, and with it the road of everything the chat server sends: the bytes of
// each read are cut into messages (the wire layer), each message goes to the incoming dispatch, which runs
// the features and sends their replies through this same object, and once the messages of the read are
// handled the statistics are saved. Packets go to the chat connection, which tells this object what it
// reads and how it fares (ConnectionEvents): the road from a read to its reply is calls a reader follows.
#pragma once

#include "bot/BotParts.h"
#include "net/Connection.h"
#include "session/IncomingDispatch.h"
#include "session/StatsSaving.h"
#include "wire/ChatProtocol.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velisara {

class ChatSession final : public ChatProtocol, public ConnectionEvents {
public:
    // Where packets go instead of the connection (tests of what the bot sends).
    using Transport = std::function<void(std::span<const std::uint8_t> packet)>;

    // Throws std::invalid_argument for a key outside 1 to 256 bytes. settingsFile is named in the warning
    // about packets that the key does not decipher. The connection is only kept here: it may be made
    // right after this object (each refers to the other), and nothing is sent before it is.
    ChatSession(std::string compName, std::string_view protocolKey, BotParts& parts, EndRequest& end,
                StatsSaving& saving, ChatConnection& connection, Transport transport,
                std::filesystem::path settingsFile);

    // A connection event: logged, and the window shows whether the bot is connected (and since when not).
    void LogConnection(const std::string& text, bool trouble) override;
    // A connection to the server is made: bytes left from the last one are dropped, and the bot
    // introduces itself to everybody.
    void ConnectionMade() override;
    // The bytes of one read from the server.
    void Deliver(std::span<const std::uint8_t> bytes) override;
    std::size_t NextReadRoom() const override { return ReceiveCapacity(); }

protected:
    void SendRaw(std::span<const std::uint8_t> packet) override;
    void HandleMessage(std::string_view text) override;
    void DeliveryHandled() noexcept override;
    void Undecipherable() override;

private:
    BotParts& parts_;
    EndRequest& end_;
    StatsSaving& saving_;
    ChatConnection& connection_;
    Transport transport_;
    std::filesystem::path settingsFile_;
    bool keyWarned_ = false; // that the server's packets do not decipher, on this connection
};

} // namespace velisara
