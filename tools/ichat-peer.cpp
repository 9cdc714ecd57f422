// ichat-peer: a chat user in the terminal.
//
// It joins the common channel, answers the requests that every chat client answers (REFRESH and CONNECT
// to everybody, STATUS_REQ), acknowledges private messages, and prints every message it receives as UTF-8.
// What is typed is sent: a plain line to the common channel, "/msg NICK TEXT" privately.
#include "core/Cp1251.h"
#include "core/InputLines.h"
#include "core/Version.h"
#include "net/TcpSocket.h"
#include "wire/ChatProtocol.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace velisara;

const char* Usage =
    "использование: ichat-peer --nick НИК [--comp ИМЯ] [--port N] [--key КЛЮЧ] [--raw] [--version]\n"
    "Пользователь чата на сервере 127.0.0.1 (порт 6666, если не указан).\n"
    "  --comp ИМЯ   имя компьютера (если не указано: 127.0.0.1/PEER/НИК)\n"
    "  --key КЛЮЧ   ключ шифра чата (если не указан: pruvo)\n"
    "  --raw        каждое сообщение — полями через табуляцию: вид, счётчик, отправитель, поля данных\n"
    "Набранные строки: ТЕКСТ уходит в общий чат; /msg НИК ТЕКСТ — лично; /nick НОВЫЙ меняет ник;\n"
    "/status N ТЕКСТ задаёт статус; /send ПОЛУЧАТЕЛЬ ВИД [ПОЛЕ<TAB>ПОЛЕ...] шлёт любое сообщение;\n"
    "/quit (или конец ввода) прощается и завершает.\n";

// A text for the terminal: CP1251 to UTF-8, with control characters and the separator escaped.
std::string Shown(std::string_view text, bool raw) {
    // Raw mode doubles the backslash and writes tab, CR and LF as two characters, so one message
    // stays on one line and a real tab can only be a field separator.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' && raw) {
            out += "\\\\";
        } else if (byte == '\t' && raw) {
            out += "\\t";
        } else if (byte == '\r') {
            out += raw ? "\\r" : ""; // line breaks are CR LF; the terminal needs only the LF
        } else if (byte == '\n') {
            out += raw ? "\\n" : "\n";
        } else if (byte < 0x20 || byte == 0x7F || byte == 0x98) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            // CP1251 is a single-byte encoding, so each byte can be converted alone without regard
            // to its neighbours.
            out += Cp1251ToUtf8(std::string_view(&c, 1));
        }
    }
    return out;
}

// Text is CP1251 throughout the class: Command converts typed lines on entry and Shown converts
// back to UTF-8 on output. Incoming announcements fill known_, which /msg uses to find a computer
// by nick and Print uses to find a nick by computer.
class Peer : public ChatProtocol {
public:
    Peer(std::string compName, std::string_view key, std::string nick, bool raw)
        : ChatProtocol(std::move(compName), key), nick_(std::move(nick)), raw_(raw) {}

    Socket socket;

    // Announces the user to everybody. The socket must be connected first, because SendRaw drops
    // packets while it is not valid.
    void Join() { SendConnect(MainChannel, nick_, nick_, "", greeting_, AllClients, ClientVersion, status_); }

    // One line typed by the user, in UTF-8. False when the user is done.
    bool Command(const std::string& utf8) {
        // The views taken below point into this converted copy, so it has to live until the
        // command has been sent.
        const std::string line = Utf8ToCp1251(utf8);
        const std::string_view view = line;
        const auto word = view.substr(0, view.find(' '));
        // Returns what follows the given number of spaces, or an empty view if there are fewer.
        // For "/msg Ann hi there", rest(1) is "Ann hi there" and rest(2) is "hi there". Every
        // space counts, so a doubled one yields an empty word.
        const auto rest = [&](std::size_t words) {
            std::size_t pos = 0;
            for (std::size_t i = 0; i < words && pos != std::string_view::npos; ++i) {
                pos = view.find(' ', pos);
                // npos must be kept as it is: adding 1 would wrap it to 0 and rest would return
                // the whole line instead of nothing.
                pos = pos == std::string_view::npos ? pos : pos + 1;
            }
            return pos == std::string_view::npos ? std::string_view() : view.substr(pos);
        };
        if (word == "/quit") {
            return false;
        }
        if (word == "/msg") {
            const std::string_view tail = rest(1);
            const std::string nick(tail.substr(0, tail.find(' ')));
            // The nick must match an announced one byte for byte. Nobody can be addressed before
            // their CONNECT, REFRESH or RENAME has arrived.
            const auto found = known_.find(nick);
            if (found == known_.end()) {
                Note("пользователя с ником " + Shown(nick, false) + " здесь нет");
            } else {
                SendText(found->second, PrivateChannel, rest(2), nick);
            }
        } else if (word == "/nick") {
            // The new nick is stored as well as sent, since later answers to CONNECT and REFRESH
            // carry nick_.
            nick_ = std::string(rest(1));
            SendMessage(AllClients, {"RENAME", nick_});
        } else if (word == "/status") {
            const std::string_view tail = rest(1);
            // The first word is kept for later announcements and STATUS_REQ answers. "/status 2
            // back soon" stores "2" and sends "back soon" along with it.
            status_ = std::string(tail.substr(0, tail.find(' ')));
            SendStatus(AllClients, status_, rest(2));
        } else if (word == "/send") {
            const std::string_view tail = rest(1);
            const std::string receiver(tail.substr(0, tail.find(' ')));
            const std::string_view after = rest(2);
            const std::string kind(after.substr(0, after.find(' ')));
            std::vector<std::string> fields;
            // A space after the kind decides whether there are data fields at all: "/send X PING"
            // sends none, while the same line with a trailing space sends one empty field.
            if (const std::string_view data = rest(3);
                !data.empty() || after.find(' ') != std::string_view::npos) {
                // Splits at tabs and keeps empty pieces, so "a", two tabs and "b" give three
                // fields. The last piece has no tab after it and is added after the loop.
                std::size_t pos = 0;
                for (std::size_t tab; (tab = data.find('\t', pos)) != std::string_view::npos; pos = tab + 1) {
                    fields.emplace_back(data.substr(pos, tab - pos));
                }
                fields.emplace_back(data.substr(pos));
            }
            SendAny(receiver, kind, fields);
        } else {
            // Anything that is not a known command lands here whole, including a mistyped one such
            // as "/mgs Ann hi", which everybody in the common channel will see.
            SendText(AllClients, MainChannel, line, AllClients);
        }
        return true;
    }

    void Leave() { SendDisconnect(AllClients, MainChannel); }

protected:
    void SendRaw(std::span<const std::uint8_t> packet) override {
        if (socket.Valid()) {
            SendAll(socket.Fd(), packet.data(), packet.size());
        }
    }

    void HandleMessage(std::string_view text) override {
        const MessageFields fields = ReadMessageFields(text);
        const std::string_view sender = fields.Sender;
        const std::string_view kind = fields.Kind;
        const auto data = [&](std::size_t n) { return fields.D(n); };
        // Printing comes before known_ is updated, so a RENAME is shown under the old nick and a
        // newcomer's first CONNECT under the computer name. It also comes before the filter below,
        // so ignored messages are still shown.
        Print(AllFields(text));
        // Our own messages must not be handled: the CONNECT from Join is addressed to everybody,
        // and the peer would otherwise answer itself.
        if (sender == CompName || fields.Magic != Magic) {
            return;
        }
        const std::string from(sender);
        if ((kind == "CONNECT" || kind == "REFRESH") && data(1) == MainChannel) {
            known_[std::string(data(3))] = from;
            // Only a request to everybody is answered; an answer addressed to us needs none.
            if (data(6) == AllClients) {
                // The answer has the same kind as the request but goes to its sender alone.
                // Answering answers too would make two peers reply to each other without end.
                if (kind == "CONNECT") {
                    SendConnect(MainChannel, nick_, nick_, "", greeting_, from, ClientVersion, status_);
                } else {
                    SendRefresh(MainChannel, nick_, nick_, "", greeting_, from, ClientVersion, status_);
                }
            }
        } else if (kind == "RENAME") {
            // The map is keyed by nick, so the old entry has to be found by its computer. Erasing
            // invalidates the iterator, hence the immediate break. A computer not seen before
            // simply gets its first entry.
            for (auto it = known_.begin(); it != known_.end(); ++it) {
                if (it->second == from) {
                    known_.erase(it);
                    break;
                }
            }
            known_[std::string(data(1))] = from;
        } else if (kind == "STATUS_REQ") {
            SendStatus(from, status_, greeting_);
        } else if (kind == "TEXT" && data(1) == PrivateChannel) {
            SendReceived(from, PrivateChannel, "received");
        }
    }

private:
    void SendAny(const std::string& receiver, const std::string& kind,
                 const std::vector<std::string>& fields) {
        // The views borrow from kind and fields, which the caller keeps alive until the message is
        // sent.
        std::vector<std::string_view> message = {kind};
        message.insert(message.end(), fields.begin(), fields.end());
        SendMessage(receiver, std::span<const std::string_view>(message));
    }

    // Searches by value, so the cost grows with the number of known users. Falls back to the
    // computer name for senders without an entry, which includes ourselves, as our own messages
    // never reach known_.
    std::string NickOf(std::string_view comp) const {
        for (const auto& [nick, known] : known_) {
            if (known == comp) {
                return nick;
            }
        }
        return std::string(comp);
    }

    // Every field of a message in order, as many as it has (the peer shows them all).
    static std::vector<std::string_view> AllFields(std::string_view text) {
        std::vector<std::string_view> fields;
        std::size_t position = 0;
        for (bool more = !text.empty(); more;) {
            const FieldResult field = NextField(text, position, FieldDelimiter, FieldDelimiter);
            if (position == 0 && !field.More && field.Field.empty()) {
                break;
            }
            fields.push_back(field.Field);
            more = field.More;
        }
        // Print reads fields 1 to 3 without checking, so a message cut short is padded with empty
        // views up to four.
        fields.resize(std::max<std::size_t>(fields.size(), 4));
        return fields;
    }

    // Fields 1, 2 and 3 are the counter, the sender and the kind; data starts at 4, so fields[4]
    // here is data(1) in HandleMessage.
    void Print(const std::vector<std::string_view>& fields) {
        std::string line;
        if (raw_) {
            line = Shown(fields[3], true) + "\t" + Shown(fields[1], true) + "\t" + Shown(fields[2], true);
            for (std::size_t i = 4; i < fields.size(); ++i) {
                line += "\t" + Shown(fields[i], true);
            }
        } else {
            const std::string who = Shown(NickOf(fields[2]), false);
            // The text is fields[5], so a TEXT without it takes the general form below, which
            // prints whatever data there is, as in "* RENAME from Ann: Anna".
            if (fields[3] == "TEXT" && fields.size() > 5) {
                const bool common = fields[4] == MainChannel;
                line = (common ? "<" + who + "> " : "[private] <" + who + "> ") + Shown(fields[5], false);
            } else {
                line = "* " + Shown(fields[3], false) + " from " + who + ":";
                for (std::size_t i = 4; i < fields.size(); ++i) {
                    line += (i == 4 ? " " : " | ") + Shown(fields[i], false);
                }
            }
        }
        std::printf("%s\n", line.c_str());
        // Output to a pipe is buffered in blocks; without the flush a program reading it would get
        // messages late.
        std::fflush(stdout);
    }

    void Note(const std::string& text) {
        // In raw mode the note gets "#" in the column where messages have their kind, so a reader
        // can tell them apart.
        std::printf("%s%s\n", raw_ ? "#\t" : "# ", text.c_str());
        std::fflush(stdout);
    }

    std::string nick_;
    bool raw_;
    std::string greeting_ = "hello";
    std::string status_ = "0";
    std::map<std::string, std::string> known_; // nick -> computer-name text
};

// Serves the socket and the keyboard in one thread. Returns 0 when the user quits or input ends,
// and 1 when polling fails, the connection ends or the stream cannot be framed; a failed
// connection attempt is left to main.
int Run(Peer& peer, int port) {
    peer.socket = ConnectTcp("127.0.0.1", port, std::chrono::milliseconds(3000));
    peer.Join();
    // A read can stop in the middle of a line or of a UTF-8 character, so the unfinished remainder
    // waits here and only complete lines are converted.
    std::string pending;
    std::array<std::uint8_t, ReceiveBufferSize> buffer{};
    for (;;) {
        pollfd entries[2] = {{peer.socket.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            // A signal only interrupts the wait; it is no reason to end the session.
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        // Tests for any event, because poll also reports hang-ups and errors that were not asked
        // for; the receive below then turns them into an end of the session.
        if (entries[0].revents) {
            const long got = ReceiveSome(peer.socket.Fd(), buffer.data(), peer.ReceiveCapacity());
            if (got <= 0) {
                std::fprintf(stderr, "ichat-peer: сервер закрыл соединение\n");
                return 1;
            }
            try {
                peer.ReceiveBytes({buffer.data(), static_cast<std::size_t>(got)});
            } catch (const FramingError& error) {
                std::fprintf(stderr, "ichat-peer: %s\n", error.what());
                return 1;
            }
        }
        if (entries[1].revents) {
            char chunk[4096];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                peer.Leave();
                return 0;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            if (!TakeCompleteLines(pending, [&](const std::string& line) { return peer.Command(line); })) {
                peer.Leave();
                return 0;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string nick, comp, key(DefaultProtocolKey);
    int port = 6666;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that needs a value but stands last fails this test and falls through to the
        // unknown-option error with exit code 2.
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (argument == "--version" || argument == "-V") {
            std::printf("ichat-peer (Velisara) %s\n", VersionNumber);
            return 0;
        } else if (argument == "--nick" && hasValue) {
            nick = Utf8ToCp1251(argv[++i]);
        } else if (argument == "--comp" && hasValue) {
            comp = Utf8ToCp1251(argv[++i]);
        } else if (argument == "--key" && hasValue) {
            key = Utf8ToCp1251(argv[++i]);
        } else if (argument == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--raw") {
            raw = true;
        } else {
            std::fprintf(stderr, "ichat-peer: неизвестный ключ %s (--help — справка)\n", argument.c_str());
            return 2;
        }
    }
    if (nick.empty()) {
        std::fprintf(stderr, "ichat-peer: нужен --nick НИК (--help — справка)\n");
        return 2;
    }
    if (comp.empty()) {
        comp = "127.0.0.1/PEER/" + nick;
    }
    try {
        Peer peer(comp, key, nick, raw);
        return Run(peer, port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ichat-peer: %s\n", error.what());
        return 1;
    }
}
