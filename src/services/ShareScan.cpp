#include "services/ShareScan.h"

#include "core/Cp1251.h"
#include "net/HostLookup.h"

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

// The host as the resolver takes it: UTF-8, an IPv6 address without brackets.
std::string LookupName(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return Cp1251ToUtf8(host);
}

SmbListing Scan(const std::string& host, int port, std::chrono::milliseconds timeout,
                const HostResolver& resolver, const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    try {
        const std::optional<std::string> address = LookUpHost(LookupName(host), timeout, resolver);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (address && left.count() > 0 && !stop.stop_requested()) {
            return ListSmbShares(*address, port, left, stop);
        }
    } catch (const std::exception&) {
        // No thread for the look-up, say: nothing found.
    }
    return {};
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

std::string ShareScanReply(std::string_view host, const std::vector<SmbShare>& shares, std::size_t room) {
    std::vector<std::string> lines;
    for (const SmbShare& share : shares) {
        const bool listed = share.Type == SmbShare::Kind::File || share.Type == SmbShare::Kind::Printer;
        if (listed && !share.Name.empty() && share.Name.back() != '$') {
            lines.push_back("\\\\" + std::string(host) + "\\" +
                            ControlsAsQuestionMarks(Utf8ToCp1251(share.Name)) + "\r\n");
        }
    }
    if (lines.empty()) {
        return NothingFound();
    }
    static const std::string more = cp1251("… и ещё ");
    const auto rest = [&](std::size_t left) { return more + std::to_string(left) + "\r\n"; };
    std::string reply = Heading();
    std::size_t total = reply.size();
    for (const std::string& line : lines) {
        total += line.size();
    }
    if (total <= room) {
        for (const std::string& line : lines) {
            reply += line;
        }
        return reply;
    }
    std::size_t taken = 0;
    while (taken < lines.size() &&
           reply.size() + lines[taken].size() + rest(lines.size() - taken - 1).size() <= room) {
        reply += lines[taken++];
    }
    return reply + rest(lines.size() - taken);
}

ShareScanner::ShareScanner(MainLoop& loop, ScanSettings settings)
    : settings_(std::move(settings)),
      // Quitting never waits for a scan: one under way in the library is left to end on its own, as a
      // download is given up.
      worker_(loop, "scan", std::chrono::milliseconds(100)) {}

std::optional<std::string> ShareScanner::Start(int port, std::string_view address, std::string_view nick,
                                               std::string_view messageText, Done done) {
    const std::string host = ScanHost(messageText);
    if (!IsPlainHost(host)) {
        return NothingFound();
    }
    // One scan at a time for each computer, and only a few in all: a row of silent hosts must not put
    // everyone else's answer minutes back.
    if (std::find(ScansAsked.begin(), ScansAsked.end(), address) != ScansAsked.end()) {
        static const std::string waits =
            cp1251("Ваш прошлый «!скан» ещё не закончен: дождитесь ответа на него");
        return waits;
    }
    if (ScansAsked.size() >= MostWaitingScans) {
        static const std::string busy = cp1251("Очередь «!скан» полна: попробуйте через минуту");
        return busy;
    }
    ScansAsked.emplace_back(address);
    const auto timeout = settings_.Timeout;
    const HostResolver resolver = settings_.ResolveHost ? settings_.ResolveHost : SystemResolve;
    // The worker's results run on the main loop only while it is not stopped, and it stops before this
    // scanner goes: they may use it.
    worker_.Submit(
        [=, this, address = std::string(address), nick = std::string(nick),
         done = std::move(done)](const std::stop_token& stop, const WorkerThread::Post& toMainLoop) {
            // The time runs from the scan's own start, not from the request: one asked behind a scan of a
            // silent host still gets its whole time.
            SmbListing listing = Scan(host, port, timeout, resolver, stop);
            toMainLoop([this, done,
                        result = ScanResult{address, nick, host, std::move(listing.Shares), listing.Cut}] {
                std::erase(ScansAsked, result.Address);
                done(result);
            });
        });
    return std::nullopt;
}

void ShareScanner::Stop() {
    worker_.Stop();
    ScansAsked.clear();
}

} // namespace velisara
