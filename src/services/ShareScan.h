// "!скан": the shared folders and printers of a host of the local network.
#pragma once

#include "net/SmbShares.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

class BotState;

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

// Starts the scan of the message's host off the main loop; its reply is sent to the asker, and logged, when
// it is ready. Scans run one after the other in the order asked, each within the scan time-out from its own
// start, the look-up of a host name included. Gives the reply at once, without contacting anybody, when the
// message names no plain host, when the asker's computer has a scan waiting already, or when
// MostWaitingScans wait.
std::optional<std::string> StartShareScan(BotState& state, std::string_view address, std::string_view nick,
                                          std::string_view messageText);

} // namespace velisara
