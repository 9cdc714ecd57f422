// The program's protocol object, and with it the road of everything the chat server sends: the bytes of
// each read are cut into messages (the wire layer), each message goes to the incoming dispatch, which runs
// the features and sends their replies through this same object, and once the messages of the read are
// handled the statistics are saved. Packets go to the chat connection, which tells this object what it
// reads and how it fares (ConnectionEvents): the road from a read to its reply is calls a reader follows.
#pragma once

#include "bot/CommandParts.h"
#include "net/Connection.h"
#include "session/IncomingDispatch.h"
#include "session/Presence.h"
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

    // What the settings and the program say of the session itself.
    struct Setup {
        std::string CompName;
        std::string ProtocolKey;
        // Named in the warning about packets that the key does not decipher.
        std::filesystem::path SettingsFile;
        // None: the packets go to the connection.
        Transport Divert;
    };

    // Throws std::invalid_argument for a key outside 1 to 256 bytes. The parts, the presence, the dispatch
    // and the connection are only kept here: they may be made right after this object (the dispatch's
    // replies and the connection's reads come back to it), and nothing is sent before they are.
    ChatSession(Setup setup, CommandParts& parts, BotPresence& presence, IncomingDispatch& dispatch,
                StatsSaving& saving, ChatConnection& connection);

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
    CommandParts& parts_;
    BotPresence& presence_;
    IncomingDispatch& dispatch_;
    StatsSaving& saving_;
    ChatConnection& connection_;
    Transport transport_;
    std::filesystem::path settingsFile_;
    bool keyWarned_ = false; // that the server's packets do not decipher, on this connection
};

} // namespace velisara
