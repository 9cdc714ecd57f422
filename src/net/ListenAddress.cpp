/*
 * Turns the text of a listening address into host, port and family, and back again. A bracket at
 * the front selects the IPv6 form; otherwise the last colon splits host from port. inet_pton then
 * checks the host, and both forms end in the same port check. A failure returns nothing and puts
 * the reason in why, which success leaves untouched.
 */
#include "net/ListenAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace velisara {

bool ListenAddress::Loopback() const {
    return Ipv6 ? Host == "::1" : Host.rfind("127.", 0) == 0;
}

std::string ListenAddress::Text() const {
    return (Ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& why) {
    ListenAddress address;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The size test comes before text[close + 1] is read. In "[::1]:8080" close is 4, so the
        // colon must be at 5, the host is the 3 characters from 1 and the port starts at 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            why = "«" + text + "» — не адрес: нужно [адрес IPv6]:порт";
            return std::nullopt;
        }
        address.Host = text.substr(1, close - 1);
        address.Ipv6 = true;
        port = text.substr(close + 2);
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.Host.c_str(), &parsed) != 1) {
            why = "«" + address.Host + "» — не адрес IPv6";
            return std::nullopt;
        }
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            why = "«" + text + "» — не адрес: нужно адрес:порт (127.0.0.1:8080)";
            return std::nullopt;
        }
        address.Host = text.substr(0, colon);
        port = text.substr(colon + 1);
        in_addr parsed{};
        if (::inet_pton(AF_INET, address.Host.c_str(), &parsed) != 1) {
            why =
                "«" + address.Host + "» — не адрес IPv4 (имена не берутся: 127.0.0.1, 0.0.0.0, [::1], [::])";
            return std::nullopt;
        }
    }
    // The order matters: stoi sees only one to five digits, so it cannot throw. "99999" converts
    // and is then refused as too large.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        why = "«" + port + "» — не порт от 0 до 65535";
        return std::nullopt;
    }
    address.Port = std::stoi(port);
    return address;
}

} // namespace velisara
