// Listing the shares of a host of the local network over SMB (libsmbclient), as a guest.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace velisara {

struct SmbShare {
    enum class Kind { File, Printer, Ipc, Other };
    std::string Name; // UTF-8, as the host gives it
    Kind Type = Kind::Other;
    bool operator==(const SmbShare&) const = default;
};

// The host as the SMB layer takes it: an IPv6 address in its name form (colons as dashes, a zone's "%" as
// "s", ".ipv6-literal.net" after it, "::1" as "0--1.ipv6-literal.net"), since the SMB layer does not take one
// in brackets; anything else as it is.
std::string SmbHostName(const std::string& host);

// The shares of host (a host name or an IPv4 address, or the name form of an IPv6 address, UTF-8) on port, in
// the order the host gives them. Every failure (no such host, no answer within timeout, refused) gives what
// was found until then, often nothing. Calls must not run on two threads at once.
std::vector<SmbShare> ListSmbShares(const std::string& host, int port, std::chrono::milliseconds timeout);

} // namespace velisara
