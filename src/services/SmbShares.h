// Listing the shares of a host of the local network over SMB (libsmbclient), as a guest.
#pragma once

#include <chrono>
#include <stop_token>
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

// What a listing found.
struct SmbListing {
    std::vector<SmbShare> Shares; // in the order the host gives them
    bool Cut = false;             // the time ran out (or the listing was stopped) before the host was done
};

// The shares of the host at address (an IPv4 or IPv6 address as text) on port. The whole listing takes at
// most timeout, however slowly the host answers: at the deadline, or when stop is asked, the listing's
// connections to the host are shut down under the library, which then gives up at once. Every failure (no
// answer, refused, cut) gives what was found until then, often nothing. Calls must not run on two threads at
// once.
SmbListing ListSmbShares(const std::string& address, int port, std::chrono::milliseconds timeout,
                         const std::stop_token& stop = {});

} // namespace velisara
