// The chat's wire format: messages as texts of fields, RC4 enciphering, and the packet framing in both
// directions. Knows nothing of sockets or of what a message means: finished packets go to SendRaw, each
// deciphered incoming message to HandleMessage.
#pragma once

#include "wire/RC4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

inline constexpr char FieldDelimiter = '\x13';
inline constexpr std::string_view Magic = "iChat";
inline constexpr std::string_view RoutingWord = "FORWARD";
inline constexpr std::string_view AllClients = "*";
inline constexpr std::string_view DefaultProtocolKey = "pruvo";
inline constexpr std::string_view MainChannel = "iTCniaM";
inline constexpr std::string_view PrivateChannel = "gsMTCI";
inline constexpr std::string_view ClientVersion = "v 1.4/special";

// Largest outgoing packet, and largest incoming packet (and carried-over plus newly read bytes).
inline constexpr std::size_t SendBufferSize = 16384;
inline constexpr std::size_t ReceiveBufferSize = 65384;

// The incoming byte stream cannot be cut into packets; the connection has to be dropped.
class FramingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FieldResult {
    std::string_view Field;
    bool More = false;
    bool operator==(const FieldResult&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FieldResult& result);

// Reads the next field between open and close after position (1-based, 0 before the first call) and moves
// position past it; position becomes 0 and the field is empty when there is none. More tells whether another
// opening character follows the field.
FieldResult NextField(std::string_view text, std::size_t& position, char open, char close);

// The fields of one message: the magic, the counter, the sender and the kind, then data fields d1 to d16.
// The fields a message lacks are empty; what follows the sixteenth data field is not read.
struct MessageFields {
    std::string_view Magic;
    std::string_view Counter;
    std::string_view Sender;
    std::string_view Kind;
    std::array<std::string_view, 16> Data{};
    // Data field n, from 1.
    std::string_view D(std::size_t n) const { return Data[n - 1]; }
};
MessageFields ReadMessageFields(std::string_view text);

// Appends open + field + close for each field to result.
void JoinFields(std::span<const std::string_view> fields, char open, char close, std::string& result);
inline void JoinFields(std::initializer_list<std::string_view> fields, char open, char close,
                       std::string& result) {
    JoinFields(std::span(fields.begin(), fields.size()), open, close, result);
}

// The bytes of a text, as the wire's byte spans take them.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ChatProtocol {
public:
    // Throws std::invalid_argument("RC4: Invalid key length") for a key outside 1 to 256 bytes.
    explicit ChatProtocol(std::string compName, std::string_view protocolKey = DefaultProtocolKey);
    virtual ~ChatProtocol() = default;
    ChatProtocol(const ChatProtocol&) = delete;
    ChatProtocol& operator=(const ChatProtocol&) = delete;

    // The sender of every packet and the third field of every message.
    const std::string CompName;
    // Advances twice per message, so the messages of one run carry 1, 3, 5, ...
    std::int64_t Counter = 0;

    // The builders send one message each; a packet over SendBufferSize is not sent. SendText tells whether
    // its packet went out (false: too long), the others report nothing.
    void SendConnect(std::string_view channel, std::string_view login, std::string_view nick,
                     std::string_view empty, std::string_view greeting, std::string_view receiver,
                     std::string_view version, std::string_view status);
    void SendRefresh(std::string_view channel, std::string_view login, std::string_view nick,
                     std::string_view empty, std::string_view greeting, std::string_view receiver,
                     std::string_view version, std::string_view status);
    void SendDisconnect(std::string_view receiver, std::string_view channel);
    bool SendText(std::string_view receiver, std::string_view channel, std::string_view text,
                  std::string_view addressee);
    // The longest text that SendText to these would carry as the next message.
    std::size_t TextRoom(std::string_view receiver, std::string_view channel,
                         std::string_view addressee) const;
    void SendReceived(std::string_view receiver, std::string_view channel, std::string_view text);
    void SendStatus(std::string_view receiver, std::string_view status, std::string_view text);
    void SendBoard(std::string_view receiver, std::string_view firstField, std::string_view boardText);

    // Takes the next bytes of the stream from the server; hands every complete packet's message to
    // HandleMessage in order and keeps the start of an unfinished packet for the next call. Throws
    // FramingError when the stream cannot be cut into packets; the carried-over bytes are lost then.
    // DeliveryHandled follows every call, also one that throws.
    void ReceiveBytes(std::span<const std::uint8_t> bytes);

    bool HasCarriedBytes() const { return carryPending_; }
    // How many bytes the next read may bring: a full buffer less what is carried over, so that a fast
    // stream of packets never adds up beyond the limit.
    std::size_t ReceiveCapacity() const {
        return ReceiveBufferSize - (carryPending_ ? static_cast<std::size_t>(carryLength_) : 0);
    }
    // Forgets the start of an unfinished packet, for a new connection.
    void DiscardCarriedBytes();

protected:
    virtual void SendRaw(std::span<const std::uint8_t> packet) = 0;
    virtual void HandleMessage(std::string_view text) = 0;
    // The messages of one delivery of bytes are all handled: work that they share can be done now.
    virtual void DeliveryHandled() noexcept {}
    // A packet whose text, deciphered, does not start as a message's does: enciphered with another key.
    virtual void Undecipherable() {}
    // Builds and sends one message of any kind: header, then the kind word and its data fields.
    bool SendMessage(std::string_view receiver, std::span<const std::string_view> kindAndFields);
    bool SendMessage(std::string_view receiver, std::initializer_list<std::string_view> kindAndFields) {
        return SendMessage(receiver, std::span(kindAndFields.begin(), kindAndFields.size()));
    }

private:
    void BuildHeader(std::string& result);
    bool EncryptAndSend(std::string_view receiver, std::string_view message);
    void CutPackets(std::span<const std::uint8_t> received);
    void ProcessPacket(std::span<const std::uint8_t> packet);
    [[noreturn]] void FailFraming(const std::string& what);

    // The buffers are left unset: each byte is written before it is read, and a protocol object that is
    // made often (one per test, per fuzz input) need not clear 146 KB each time.
    std::unique_ptr<std::uint8_t[]> carry_{new std::uint8_t[ReceiveBufferSize]};
    bool carryPending_ = false;
    std::int32_t carryLength_ = 0;
    Rc4Keystream cipher_;

    std::string outgoing_;
    std::unique_ptr<std::uint8_t[]> packet_{new std::uint8_t[SendBufferSize]};
    std::unique_ptr<std::uint8_t[]> plain_{new std::uint8_t[ReceiveBufferSize]};
};

} // namespace velisara
