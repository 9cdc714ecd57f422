#include "services/ShareScan.h"

#include "chat/BotState.h"
#include "core/Cp1251.h"

#include <algorithm>
#include <arpa/inet.h>

namespace velisara {
namespace {

const std::string& Heading() {
    static const std::string text = cp1251("По вашему запросу найдены:\r\n");
    return text;
}

const std::string& NothingFound() {
    static const std::string text = cp1251("На заданном хосте ресурсы не найдены");
    return text;
}

bool IsIpv6(std::string_view text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// The host as the SMB layer takes it: UTF-8, an IPv6 address in brackets.
std::string UrlHost(std::string_view host) {
    if (host.find(':') != std::string_view::npos && host.front() != '[') {
        return "[" + std::string(host) + "]";
    }
    return Cp1251ToUtf8(host);
}

} // namespace

std::string ScanHost(std::string_view messageText) {
    const std::size_t quote = messageText.find('"');
    std::string_view host = quote == std::string_view::npos ? messageText : messageText.substr(quote + 1);
    host = host.substr(0, 100);
    if (quote != std::string_view::npos) {
        host = host.substr(0, host.find('"'));
    }
    return std::string(host);
}

bool IsPlainHost(std::string_view host) {
    // None of these bytes in any form of host: a NUL, for one, would end the text early for the parser of
    // IPv6 addresses below and leave the rest unchecked.
    const bool refused = std::any_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || std::string_view("/\\@?#%").find(c) != std::string_view::npos;
    });
    if (host.empty() || refused) {
        return false;
    }
    if (host.find(':') != std::string_view::npos) {
        // Only an IPv6 address may hold colons; brackets around it are allowed.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        return IsIpv6(host);
    }
    return host.find_first_of("[]") == std::string_view::npos;
}

std::string ShareScanReply(std::string_view host, const std::vector<SmbShare>& shares) {
    std::string reply = Heading();
    for (const SmbShare& share : shares) {
        const bool listed = share.Type == SmbShare::Kind::File || share.Type == SmbShare::Kind::Printer;
        if (listed && !share.Name.empty() && share.Name.back() != '$') {
            reply += "\\\\" + std::string(host) + "\\" + Utf8ToCp1251(share.Name) + "\r\n";
        }
    }
    return reply == Heading() ? NothingFound() : reply;
}

std::optional<std::string> StartShareScan(BotState& state, std::string_view address, std::string_view nick,
                                          std::string_view messageText) {
    const std::string host = ScanHost(messageText);
    if (!IsPlainHost(host)) {
        return NothingFound();
    }
    const auto deadline = std::chrono::steady_clock::now() + state.Env().ScanTimeout;
    const int port = state.SmbPort;
    BotState* target = &state;
    state.ScanWorker.Submit([=, address = std::string(address), nick = std::string(nick)](
                                const std::atomic<bool>& stopping, const WorkerThread::Post& toMainLoop) {
        // A scan waiting behind others has only what is left of its time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::vector<SmbShare> shares;
        if (left.count() > 0 && !stopping) {
            shares = ListSmbShares(UrlHost(host), port, left);
        }
        toMainLoop([target, host, address, nick, shares = std::move(shares)] {
            const std::string reply = ShareScanReply(host, shares);
            BotState& bot = *target;
            const bool sent = bot.Protocol && bot.Protocol->SendText(address, PrivateChannel, reply, nick);
            bot.LogReply(bot.BotNick, nick, reply, bot.Protocol && !sent);
        });
    });
    return std::nullopt;
}

} // namespace velisara
