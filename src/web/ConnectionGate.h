// Which connections the web server takes, so that nobody can shut it with many slow or silent ones: at most
// PerAddress from one address (an IPv6 address counts by its /64, which one host may hold whole), at most
// Total in all, and a request's headers (after a TLS handshake) due within HeaderTime of the connection's
// start or of its last answer. When every place is taken, a newcomer from an address that holds fewer than
// the address holding most takes the place of that address's newest connection still waiting for its
// request: one address cannot keep the others out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace velisara {

// The address a connection counts against: the IPv4 address, or the first 64 bits of an IPv6 one (an
// IPv4-mapped IPv6 address counts as its IPv4 address). Empty for another family.
std::string AddressKey(const sockaddr* address);

class ConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;
    struct Limits {
        std::size_t Total = 512;
        std::size_t PerAddress = 32;
        std::chrono::milliseconds HeaderTime{5000};
    };
    explicit ConnectionGate(Limits limits) : limits_(limits) {}

    struct Admission {
        bool Admitted = false;
        // Not taken because the address holds its share: refused for good (otherwise it may wait for room).
        bool AddressFull = false;
        // The connection that gives up its place for this one, when one does.
        std::optional<Id> Evicted;
    };
    // A new connection from the address: taken (with the connection that makes room for it), or not.
    Admission Admit(Id id, const std::string& key, Clock::time_point now);
    // The connection's request has come in whole: it is being answered, with no deadline.
    void RequestArrived(Id id);
    // Its answer went out: the next request's headers are due within HeaderTime.
    void Answered(Id id, Clock::time_point now);
    // Its answer refused the request: the connection is due to close within the time.
    void CloseWithin(Id id, Clock::time_point now, std::chrono::milliseconds time);
    void Closed(Id id);
    // The connections whose request is late, once each.
    std::vector<Id> Overdue(Clock::time_point now);
    // When the next connection may be late (nothing when none waits for its request).
    std::optional<Clock::time_point> NextDeadline() const;

    std::size_t Count() const { return connections_.size(); }
    std::size_t CountOf(const std::string& key) const;

private:
    struct Connection {
        std::string Key;
        std::optional<Clock::time_point> Due; // while its request is awaited
        std::uint64_t Order = 0;              // when it came, for "the newest"
        bool Refused = false;                 // closes at its time whatever it does
    };
    std::optional<Id> EvictionFor(const std::string& key) const;

    Limits limits_;
    std::map<Id, Connection> connections_;
    std::map<std::string, std::size_t> perAddress_;
    std::uint64_t arrivals_ = 0;
};

} // namespace velisara
