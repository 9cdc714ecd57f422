// "!скан": the shared folders and printers of a host of the local network.
#pragma once

#include "net/HostLookup.h"
#include "net/MainLoop.h"
#include "net/WorkerThread.h"
#include "services/SmbShares.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// The host of the message: the text between its first two double quotes (at most 100 characters after the
// first one); without a double quote, the first 100 characters of the message.
std::string ScanHost(std::string_view messageText);

// True when the text can only name a host: a host name or an IPv4 address, or an IPv6 address (bare or in
// brackets). Anything that could steer the request elsewhere (slashes, "@", a port, blanks, control bytes,
// the characters of a URL) is refused.
bool IsPlainHost(std::string_view host);

// The reply for the shares found on host: the heading and "\\host\share" per line for the file and printer
// shares that are not hidden (no "$" at the end), or "На заданном хосте ресурсы не найдены". A reply longer
// than room bytes (what one packet carries) holds the lines that fit and ends with one that says how many
// more there are: "… и ещё 212".
std::string ShareScanReply(std::string_view host, const std::vector<SmbShare>& shares,
                           std::size_t room = std::string::npos);

// How many scans wait at most, the one under way included: the last one asked is answered within this many
// scan time-outs.
inline constexpr std::size_t MostWaitingScans = 4;

// What a scan found, for the asker.
struct ScanResult {
    std::string Address; // the asker's computer-name text
    std::string Nick;
    std::string Host;
    std::vector<SmbShare> Shares;
    bool Cut = false; // the host had not answered in full when the scan's time ran out
};

// How the scans reach the network.
struct ScanSettings {
    // The longest a scan may take, from its start (a scan waits for the ones asked before it) to the
    // result, the look-up of a host name included.
    std::chrono::milliseconds Timeout{5000};
    // How a host name is looked up (the system's resolver when not set).
    HostResolver ResolveHost;
};

// The share scans of "!скан", run one after the other on a thread of their own.
class ShareScanner {
public:
    using Done = std::function<void(const ScanResult& result)>;

    ShareScanner(MainLoop& loop, ScanSettings settings);

    // Starts the scan of the message's host at the SMB port off the main loop; done gets its result on the
    // main loop. Scans run one after the other in the order asked, each within the time-out from its own
    // start. Gives the reply at once, without contacting anybody, when the message names no plain host,
    // when the asker's computer has a scan waiting already, or when MostWaitingScans wait.
    std::optional<std::string> Start(int port, std::string_view address, std::string_view nick,
                                     std::string_view messageText, Done done);
    // Gives the scans up; their results are dropped.
    void Stop();
    // Stops, and waits at most most for its thread to end (see WorkerThread::Finish).
    bool Finish(std::chrono::milliseconds most) { return worker_.Finish(most); }
    // Whether it was ever given work.
    bool Used() const { return worker_.Used(); }

    // The computers whose scan waits or runs: one each.
    std::vector<std::string> ScansAsked;

private:
    ScanSettings settings_;
    WorkerThread worker_; // last, so that it stops first
};

} // namespace velisara
