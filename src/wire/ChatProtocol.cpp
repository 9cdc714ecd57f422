#include "wire/ChatProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace velisara {
namespace {

std::size_t DecimalDigits(std::size_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

bool IsDigit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

const std::uint8_t* FindZero(const std::uint8_t* from, const std::uint8_t* to) {
    return static_cast<const std::uint8_t*>(std::memchr(from, 0, static_cast<std::size_t>(to - from)));
}

} // namespace

std::ostream& operator<<(std::ostream& out, const FieldResult& result) {
    return out << "{\"" << result.Field << "\", more=" << (result.More ? "true" : "false") << "}";
}

FieldResult NextField(std::string_view text, std::size_t& position, char open, char close) {
    // position is 1-based: searching after it starts at the 0-based index position.
    const std::size_t a = position < text.size() ? text.find(open, position) : std::string_view::npos;
    const std::size_t b = a == std::string_view::npos ? a : text.find(close, a + 1);
    if (b == std::string_view::npos) {
        position = 0;
        return {};
    }
    position = b + 1;
    return {text.substr(a + 1, b - a - 1), text.find(open, b + 1) != std::string_view::npos};
}

MessageFields ReadMessageFields(std::string_view text) {
    MessageFields message;
    std::size_t position = 0;
    bool more = true;
    for (std::string_view* field : {&message.Magic, &message.Counter, &message.Sender, &message.Kind}) {
        // Once the last field is read, the fields that the message lacks stay empty.
        if (!more) {
            return message;
        }
        const FieldResult next = NextField(text, position, FieldDelimiter, FieldDelimiter);
        *field = next.Field;
        more = next.More;
    }
    for (std::size_t i = 0; more && i < message.Data.size(); ++i) {
        const FieldResult next = NextField(text, position, FieldDelimiter, FieldDelimiter);
        message.Data[i] = next.Field;
        more = next.More;
    }
    return message;
}

void JoinFields(std::span<const std::string_view> fields, char open, char close, std::string& result) {
    for (const std::string_view field : fields) {
        result += open;
        result += field;
        result += close;
    }
}

ChatProtocol::ChatProtocol(std::string compName, std::string_view protocolKey)
    : CompName(std::move(compName)), cipher_(protocolKey) {}

void ChatProtocol::SendConnect(std::string_view channel, std::string_view login, std::string_view nick,
                               std::string_view empty, std::string_view greeting, std::string_view receiver,
                               std::string_view version, std::string_view status) {
    SendMessage(receiver, {"CONNECT", channel, login, nick, empty, greeting, receiver, version, status});
}

void ChatProtocol::SendRefresh(std::string_view channel, std::string_view login, std::string_view nick,
                               std::string_view empty, std::string_view greeting, std::string_view receiver,
                               std::string_view version, std::string_view status) {
    SendMessage(receiver, {"REFRESH", channel, login, nick, empty, greeting, receiver, version, status});
}

void ChatProtocol::SendDisconnect(std::string_view receiver, std::string_view channel) {
    SendMessage(receiver, {"DISCONNECT", channel});
}

bool ChatProtocol::SendText(std::string_view receiver, std::string_view channel, std::string_view text,
                            std::string_view addressee) {
    return SendMessage(receiver, {"TEXT", channel, text, addressee});
}

namespace {

// What a packet holds beside its sender, its receiver and its message: the routing word, and a NUL after each
// of the three texts before the message.
constexpr std::size_t PacketFraming = RoutingWord.size() + 3;

} // namespace

std::size_t ChatProtocol::TextRoom(std::string_view receiver, std::string_view channel,
                                   std::string_view addressee) const {
    // The message: seven fields between delimiters (magic, counter, sender, "TEXT", channel, text,
    // addressee); the packet: its length in digits, a NUL, the sender, the routing word and the receiver
    // with a NUL each, and the message.
    constexpr std::size_t TextFields = 7;
    constexpr std::string_view Kind = "TEXT";
    const std::size_t fields = TextFields * 2 + Magic.size() +
                               DecimalDigits(static_cast<std::size_t>(Counter + 1)) + CompName.size() +
                               Kind.size() + channel.size() + addressee.size();
    const std::size_t fixed = CompName.size() + receiver.size() + PacketFraming + fields;
    std::size_t n = SendBufferSize;
    while (n > 0 && DecimalDigits(n) + 1 + n > SendBufferSize) {
        --n;
    }
    return n > fixed ? n - fixed : 0;
}

void ChatProtocol::SendReceived(std::string_view receiver, std::string_view channel, std::string_view text) {
    SendMessage(receiver, {"RECEIVED", channel, text});
}

void ChatProtocol::SendStatus(std::string_view receiver, std::string_view status, std::string_view text) {
    SendMessage(receiver, {"STATUS", status, text});
}

void ChatProtocol::SendBoard(std::string_view receiver, std::string_view firstField,
                             std::string_view boardText) {
    SendMessage(receiver, {"BOARD", firstField, boardText});
}

bool ChatProtocol::SendMessage(std::string_view receiver, std::span<const std::string_view> kindAndFields) {
    // One message text is reused for every send, so a send allocates only when a message outgrows it.
    outgoing_.clear();
    BuildHeader(outgoing_);
    // A field's text holds no delimiter and no NUL, whatever its source: one would shift the fields after it,
    // the other cut the message.
    for (const std::string_view field : kindAndFields) {
        outgoing_ += FieldDelimiter;
        // Two scans of the whole field for one byte each (find_first_of would look each byte up in the set of
        // two with a call of its own).
        if (field.empty() || (std::memchr(field.data(), '\0', field.size()) == nullptr &&
                              std::memchr(field.data(), FieldDelimiter, field.size()) == nullptr)) {
            outgoing_ += field;
        } else {
            for (const char c : field) {
                if (c != '\0' && c != FieldDelimiter) {
                    outgoing_ += c;
                }
            }
        }
        outgoing_ += FieldDelimiter;
    }
    return EncryptAndSend(receiver, outgoing_);
}

void ChatProtocol::BuildHeader(std::string& result) {
    ++Counter;
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), Counter).ptr;
    JoinFields({Magic, std::string_view(digits, static_cast<std::size_t>(end - digits)), CompName},
               FieldDelimiter, FieldDelimiter, result);
}

bool ChatProtocol::EncryptAndSend(std::string_view receiver, std::string_view message) {
    ++Counter;
    const std::string_view plain = message.substr(0, message.find('\0'));
    const std::size_t n = CompName.size() + receiver.size() + plain.size() + PacketFraming;
    const std::size_t packetLength = DecimalDigits(n) + 1 + n;
    if (packetLength > SendBufferSize) {
        return false;
    }
    auto* out = reinterpret_cast<char*>(packet_.get());
    out = std::to_chars(out, out + 24, n).ptr;
    *out++ = '\0';
    const auto put = [&out](std::string_view piece) {
        out = std::copy(piece.begin(), piece.end(), out);
        *out++ = '\0';
    };
    put(CompName);
    put(RoutingWord);
    put(receiver);
    cipher_.Apply(reinterpret_cast<const std::uint8_t*>(plain.data()), reinterpret_cast<std::uint8_t*>(out),
                  plain.size());
    SendRaw({packet_.get(), packetLength});
    return true;
}

void ChatProtocol::DiscardCarriedBytes() {
    carryPending_ = false;
    carryLength_ = 0;
}

void ChatProtocol::FailFraming(const std::string& what) {
    DiscardCarriedBytes();
    throw FramingError(what);
}

void ChatProtocol::ReceiveBytes(std::span<const std::uint8_t> received) {
    struct AfterDelivery {
        ChatProtocol& protocol;
        ~AfterDelivery() { protocol.DeliveryHandled(); }
    } after{*this};
    CutPackets(received);
}

void ChatProtocol::CutPackets(std::span<const std::uint8_t> received) {
    const std::uint8_t* bytes = received.data();
    const std::size_t count = received.size();
    // The working bytes are the caller's own when nothing is carried over; otherwise the new bytes are
    // appended to the carried-over start and the packets are cut out of the carry buffer.
    const std::uint8_t* work = bytes;
    std::size_t n = count;
    if (count > ReceiveBufferSize) {
        FailFraming("прочитано " + std::to_string(count) + " байт, больше, чем может быть в пакете");
    }
    if (carryPending_) {
        const auto carried = static_cast<std::size_t>(carryLength_);
        if (carried + count > ReceiveBufferSize) {
            FailFraming("незаконченный пакет длиннее " + std::to_string(ReceiveBufferSize) + " байт");
        }
        std::copy_n(bytes, count, carry_.get() + carryLength_);
        carryPending_ = false;
        work = carry_.get();
        n = carried + count;
    }

    std::size_t pos = 0;
    while (pos < n) {
        const std::uint8_t* start = work + pos;
        const std::uint8_t* end = work + n;
        const std::uint8_t* zero = end - start > 1 ? FindZero(start + 1, end) : nullptr;
        const std::uint8_t* lengthEnd = zero ? zero : end;
        std::size_t length = 0;
        for (const std::uint8_t* p = start; p != lengthEnd; ++p) {
            if (!IsDigit(*p)) {
                FailFraming("длина пакета — не число");
            }
            length = std::min(length * 10 + (*p - '0'), ReceiveBufferSize + 1);
        }
        if (!zero) {
            break; // the length text itself is not complete yet
        }
        const std::size_t packetLength = static_cast<std::size_t>(zero - start) + 1 + length;
        if (packetLength > ReceiveBufferSize) {
            FailFraming("пакет длиннее " + std::to_string(ReceiveBufferSize) + " байт");
        }
        if (packetLength > n - pos) {
            break;
        }
        ProcessPacket({start, packetLength});
        pos += packetLength;
    }
    if (n - pos >= ReceiveBufferSize) {
        // Only a length text without its 0x00 can fill the buffer; no later read could finish it.
        FailFraming("длина пакета занимает весь буфер приёма");
    }
    if (pos < n) {
        std::memmove(carry_.get(), work + pos, n - pos);
        carryLength_ = static_cast<std::int32_t>(n - pos);
        carryPending_ = true;
    }
}

void ChatProtocol::ProcessPacket(std::span<const std::uint8_t> packet) {
    const std::uint8_t* end = packet.data() + packet.size();
    const std::uint8_t* first = packet.size() > 1 ? FindZero(packet.data() + 1, end) : nullptr;
    const std::uint8_t* second = first ? FindZero(first + 1, end) : nullptr;
    if (!second || second + 1 == end) {
        return;
    }
    const auto cipherLength = static_cast<std::size_t>(end - (second + 1));
    cipher_.Apply(second + 1, plain_.get(), cipherLength);
    if (plain_[0] != static_cast<std::uint8_t>(FieldDelimiter)) {
        try {
            Undecipherable();
        } catch (...) {
            // As for a message: the packet's handling ends there.
        }
        return;
    }
    const auto* plain = reinterpret_cast<const char*>(plain_.get());
    const std::string_view text(plain, std::find(plain, plain + cipherLength, '\0') - plain);
    try {
        HandleMessage(text);
    } catch (...) {
        // A failure while one message is handled ends that message's handling only.
    }
}

} // namespace velisara
