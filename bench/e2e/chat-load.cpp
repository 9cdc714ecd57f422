// chat-load: scripted chat users on a chat server at 127.0.0.1, for measuring a responder end to end.
//
// Load (the default): --users N users join the common channel and wait until the responder (--target NICK)
// is known. Then each user, over and over: sends the responder a private "!помощь" (or --ask TEXT), waits for
// the private answer, and writes one line to the common channel. The responder's flood guard lets a nick ask
// three times in a row, so after every third answer the user takes a new nick. At the end it prints one line:
//   replies=R seconds=S replies_per_second=X p50_ms=A p99_ms=B reply_bytes=C
//
// Memory (--lines-to-target M): the users join, then send M common-channel lines addressed to the
// responder only (no fan-out through the server), in batches of 500 that each end with one user's private
// request and its answer, so that every line has been handled at the end. Prints "lines=M seconds=S".
//
// Null responder (--respond): one client called --target NICK that answers every private message at once
// with RECEIVED and a private TEXT of --reply-bytes bytes, and otherwise behaves as a chat client.
#include "core/Cp1251.h"
#include "net/TcpSocket.h"
#include "wire/ChatProtocol.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velisara;
using Clock = std::chrono::steady_clock;

const char* Usage = "usage: chat-load --port N [--users N] [--requests N] [--target NICK] [--ask TEXT] "
                    "[--lines-to-target M]\n"
                    "       chat-load --port N --respond [--target NICK] [--reply-bytes N]\n"
                    "Scripted chat users (or a null responder) on the chat server at 127.0.0.1.\n"
                    "  --users N            users (default 50)\n"
                    "  --requests N         private requests per user (default 60)\n"
                    "  --target NICK        the responder's nick (default Велисара)\n"
                    "  --ask TEXT           the private request (default !помощь)\n"
                    "  --lines-to-target M  memory run: M common-channel lines to the responder only\n"
                    "  --respond            be the null responder\n"
                    "  --reply-bytes N      the null responder's answer size (default 1000)\n"
                    "  --seconds N          give up after N seconds (default 300)\n";

class Client : public ChatProtocol {
public:
    Client(std::string comp, std::string nick) : ChatProtocol(std::move(comp)), Nick(std::move(nick)) {}

    Socket Connection;
    std::string Nick;
    std::string Target;     // the responder's nick
    std::string Request;    // what the user asks it privately (CP1251)
    std::string TargetComp; // its computer-name text, once known
    // Load users: where the user is in its script.
    int Asked = 0;    // requests sent
    int Answered = 0; // answers received
    bool Waiting = false;
    Clock::time_point AskedAt;
    std::vector<double>* Latencies = nullptr;
    std::size_t* ReplyBytes = nullptr;
    // The null responder: the size of its answers.
    bool Responder = false;
    std::string Reply;

    void Join() { SendConnect(MainChannel, Nick, Nick, "", "load", AllClients, ClientVersion, "0"); }
    void Ask() {
        AskedAt = Clock::now();
        Waiting = true;
        ++Asked;
        SendText(TargetComp, PrivateChannel, Request, Target);
    }
    void Say(std::string_view receiver, int n) {
        SendText(receiver, MainChannel, "line " + std::to_string(n) + " of " + Nick + " :) ok?", AllClients);
    }
    void Rename(const std::string& nick) {
        Nick = nick;
        SendMessage(AllClients, {"RENAME", Nick});
    }

protected:
    void SendRaw(std::span<const std::uint8_t> packet) override {
        if (!SendAll(Connection.Fd(), packet.data(), packet.size())) {
            throw std::runtime_error("the server stopped taking data");
        }
    }
    void HandleMessage(std::string_view text) override {
        const MessageFields m = ReadMessageFields(text);
        if (m.Magic != Magic || m.Sender == CompName) {
            return;
        }
        const std::string_view sender = m.Sender;
        const std::string_view kind = m.Kind;
        if ((kind == "CONNECT" || kind == "REFRESH") && m.D(1) == MainChannel) {
            if (m.D(3) == Target) {
                TargetComp = std::string(sender);
            }
            if (m.D(6) == AllClients) {
                if (kind == "CONNECT") {
                    SendConnect(MainChannel, Nick, Nick, "", "load", sender, ClientVersion, "0");
                } else {
                    SendRefresh(MainChannel, Nick, Nick, "", "load", sender, ClientVersion, "0");
                }
            }
        } else if (kind == "STATUS_REQ") {
            SendStatus(sender, "0", "load");
        } else if (kind == "TEXT" && m.D(1) == PrivateChannel) {
            if (Responder) {
                SendReceived(sender, PrivateChannel, "");
                SendText(sender, PrivateChannel, Reply, m.D(3));
            } else if (sender == TargetComp && Waiting) {
                Waiting = false;
                ++Answered;
                Latencies->push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - AskedAt).count());
                *ReplyBytes += m.D(2).size();
            }
        }
    }
};

// Reads what the server sent to every client, for up to timeout.
void Pump(std::vector<std::unique_ptr<Client>>& clients, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(clients.size());
    for (const auto& client : clients) {
        entries.push_back({client->Connection.Fd(), POLLIN, 0});
    }
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) {
        throw std::runtime_error("poll failed");
    }
    static std::array<std::uint8_t, ReceiveBufferSize> buffer{};
    for (std::size_t k = 0; k < entries.size() && ready > 0; ++k) {
        if (entries[k].revents == 0) {
            continue;
        }
        Client& client = *clients[k];
        const long got = ReceiveSome(client.Connection.Fd(), buffer.data(), client.ReceiveCapacity());
        if (got <= 0) {
            throw std::runtime_error("the server closed the connection of " + Cp1251ToUtf8(client.Nick));
        }
        client.ReceiveBytes({buffer.data(), static_cast<std::size_t>(got)});
    }
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

int RunResponder(int port, const std::string& target, std::size_t replyBytes) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<Client>("127.0.0.1/NULL/responder", target));
    Client& responder = *clients.front();
    responder.Responder = true;
    responder.Reply = std::string(replyBytes, 'r');
    responder.Connection = ConnectTcp("127.0.0.1", port, std::chrono::milliseconds(3000));
    responder.Join();
    std::printf("responding\n");
    std::fflush(stdout);
    for (;;) {
        Pump(clients, -1);
    }
}

int RunLoad(int port, const std::string& target, const std::string& request, int users, int requests,
            long linesToTarget, int seconds) {
    std::vector<double> latencies;
    std::size_t replyBytes = 0;
    std::vector<std::unique_ptr<Client>> clients;
    for (int k = 0; k < users; ++k) {
        const std::string name = "u" + std::to_string(k);
        auto client = std::make_unique<Client>("127.0.0.1/LOAD/" + name, name);
        client->Target = target;
        client->Request = request;
        client->Latencies = &latencies;
        client->ReplyBytes = &replyBytes;
        client->Connection = ConnectTcp("127.0.0.1", port, std::chrono::milliseconds(3000));
        client->Join();
        clients.push_back(std::move(client));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto allKnowTarget = [&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto& c) { return !c->TargetComp.empty(); });
    };
    while (!allKnowTarget()) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "chat-load: the responder never showed up\n");
            return 1;
        }
        Pump(clients, 100);
    }
    // Let the joins settle: every answer to them has come in.
    for (const auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) {
        Pump(clients, 50);
    }

    const auto start = Clock::now();
    if (linesToTarget > 0) {
        // In batches, each closed by one user's request and its answer, so that the server never holds
        // more for the responder than a batch.
        const auto waitForAnswer = [&](Client& client) {
            while (client.Waiting) {
                if (Clock::now() > deadline) {
                    throw std::runtime_error("the responder did not answer in time");
                }
                Pump(clients, 100);
            }
        };
        constexpr long Batch = 500;
        for (long n = 0, batch = 0; n < linesToTarget; ++batch) {
            for (const long end = std::min(linesToTarget, n + Batch); n < end; ++n) {
                Client& client = *clients[static_cast<std::size_t>(n % users)];
                client.Say(client.TargetComp, static_cast<int>(n));
            }
            Client& asking = *clients[static_cast<std::size_t>(batch % users)];
            asking.Ask();
            waitForAnswer(asking);
        }
        std::printf("lines=%ld seconds=%.3f\n", linesToTarget,
                    std::chrono::duration<double>(Clock::now() - start).count());
        return 0;
    }

    for (auto& client : clients) {
        client->Ask();
    }
    int renames = 0;
    for (;;) {
        bool done = true;
        for (auto& c : clients) {
            Client& client = *c;
            if (!client.Waiting && client.Asked == client.Answered && client.Asked < requests) {
                client.Say(AllClients, client.Asked);
                if (client.Asked % 3 == 0) {
                    client.Rename("u" + std::to_string(users + renames++));
                }
                client.Ask();
            }
            done = done && !client.Waiting && client.Asked >= requests;
        }
        if (done) {
            break;
        }
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "chat-load: %zu of %d answers in time\n", latencies.size(),
                         users * requests);
            return 1;
        }
        Pump(clients, 100);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("replies=%zu seconds=%.3f replies_per_second=%.0f p50_ms=%.3f p99_ms=%.3f reply_bytes=%zu\n",
                latencies.size(), elapsed, static_cast<double>(latencies.size()) / elapsed,
                Percentile(latencies, 0.50), Percentile(latencies, 0.99),
                latencies.empty() ? 0 : replyBytes / latencies.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    int users = 50;
    int requests = 60;
    int seconds = 300;
    long linesToTarget = 0;
    std::size_t replyBytes = 1000;
    bool respond = false;
    std::string target = cp1251("Велисара");
    std::string request = cp1251("!помощь");
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (argument == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--users" && hasValue) {
            users = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--requests" && hasValue) {
            requests = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--seconds" && hasValue) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--lines-to-target" && hasValue) {
            linesToTarget = std::atol(argv[++i]);
        } else if (argument == "--reply-bytes" && hasValue) {
            replyBytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (argument == "--target" && hasValue) {
            target = Utf8ToCp1251(argv[++i]);
        } else if (argument == "--ask" && hasValue) {
            request = Utf8ToCp1251(argv[++i]);
        } else if (argument == "--respond") {
            respond = true;
        } else {
            std::fprintf(stderr, "chat-load: unknown option %s (try --help)\n", argument.c_str());
            return 2;
        }
    }
    if (port <= 0) {
        std::fprintf(stderr, "chat-load: --port is required (try --help)\n");
        return 2;
    }
    try {
        return respond ? RunResponder(port, target, replyBytes)
                       : RunLoad(port, target, request, users, requests, linesToTarget, seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "chat-load: %s\n", error.what());
        return 1;
    }
}
