// The address a server of the bot listens at, as a setting writes it: an IPv4 or IPv6 address (no names)
// and a port.
#pragma once

#include <optional>
#include <string>

namespace velisara {

// Where a server of the bot listens: "127.0.0.1:8080", "[::1]:8080", "[::]:8080", "0.0.0.0:8080".
struct ListenAddress {
    std::string Host; // the address itself, without brackets
    int Port = 0;
    bool Ipv6 = false;
    bool Loopback() const;
    std::string Text() const; // as written
};
// The address of a "Listen" setting, or why it is none (UTF-8).
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& why);

} // namespace velisara
