/*
 * Keeps two maps that must agree: connections_ has a record for each id, and perAddress_ the
 * number of those records under each key, with no entry left at zero. Admit adds to both and
 * Closed takes from both, so an admitted id holds its place until Closed is called for it or a
 * newcomer evicts it. RequestArrived, Answered and CloseWithin clear or set the record's one
 * deadline, Due, which NextDeadline and Overdue read. There is no lock, so calls from several
 * threads need one outside.
 */
#include "web/ConnectionGate.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velisara {

std::string AddressKey(const sockaddr* address) {
    if (address == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &four->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6) {
        return {};
    }
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
        in_addr four{};
        std::memcpy(&four, six->sin6_addr.s6_addr + 12, 4);
        ::inet_ntop(AF_INET, &four, text, sizeof text);
        return text;
    }
    in6_addr prefix{};
    // The other eight bytes stay zero, so 2001:db8:1:2::5 and 2001:db8:1:2::9 share the key
    // 2001:db8:1:2::/64.
    std::memcpy(prefix.s6_addr, six->sin6_addr.s6_addr, 8);
    ::inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
}

std::size_t ConnectionGate::CountOf(const std::string& key) const {
    const auto found = perAddress_.find(key);
    return found == perAddress_.end() ? 0 : found->second;
}

std::optional<ConnectionGate::Id> ConnectionGate::EvictionFor(const std::string& key) const {
    // The address holding most, if it holds more than the newcomer's would with him.
    const std::string* heaviest = nullptr;
    std::size_t most = 0;
    for (const auto& [address, count] : perAddress_) {
        if (count > most) {
            most = count;
            heaviest = &address;
        }
    }
    // With 3 against the newcomer's 1, an eviction leaves 2 and 2. With 3 against 2 it would only
    // swap the two counts, so nobody goes.
    if (heaviest == nullptr || most <= CountOf(key) + 1) {
        return std::nullopt;
    }
    // Its newest connection that has not yet sent its request: one being answered, or a live log, stays.
    std::optional<Id> newest;
    std::uint64_t order = 0;
    for (const auto& [id, connection] : connections_) {
        // Due is also set between requests and after CloseWithin, so those connections can be
        // evicted too.
        if (connection.Key == *heaviest && connection.Due && connection.Order >= order) {
            order = connection.Order;
            newest = id;
        }
    }
    return newest;
}

ConnectionGate::Admission ConnectionGate::Admit(Id id, const std::string& key, Clock::time_point now) {
    Admission admission;
    // Checked before room is sought, so an address at its limit evicts nobody.
    if (CountOf(key) >= limits_.PerAddress) {
        admission.AddressFull = true;
        return admission;
    }
    if (connections_.size() >= limits_.Total) {
        admission.Evicted = EvictionFor(key);
        if (!admission.Evicted) {
            return admission;
        }
        // The place is freed at once. A second Closed for this id finds no record and changes no
        // count.
        Closed(*admission.Evicted);
    }
    // The id must be new: reusing one would replace its record yet count it twice.
    connections_[id] = {key, now + limits_.HeaderTime, ++arrivals_};
    ++perAddress_[key];
    admission.Admitted = true;
    return admission;
}

void ConnectionGate::RequestArrived(Id id) {
    if (const auto found = connections_.find(id); found != connections_.end()) {
        found->second.Due.reset();
    }
}

void ConnectionGate::Answered(Id id, Clock::time_point now) {
    // A refused connection keeps the time CloseWithin gave it.
    if (const auto found = connections_.find(id); found != connections_.end() && !found->second.Refused) {
        found->second.Due = now + limits_.HeaderTime;
    }
}

void ConnectionGate::CloseWithin(Id id, Clock::time_point now, std::chrono::milliseconds time) {
    if (const auto found = connections_.find(id); found != connections_.end()) {
        found->second.Due = now + time;
        found->second.Refused = true;
    }
}

void ConnectionGate::Closed(Id id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    // The key is read from the record, so the record is erased last.
    if (const auto address = perAddress_.find(found->second.Key); address != perAddress_.end()) {
        if (--address->second == 0) {
            perAddress_.erase(address);
        }
    }
    connections_.erase(found);
}

std::vector<ConnectionGate::Id> ConnectionGate::Overdue(Clock::time_point now) {
    std::vector<Id> late;
    for (auto& [id, connection] : connections_) {
        if (connection.Due && *connection.Due <= now) {
            // The record still counts against both limits until Closed.
            connection.Due.reset(); // told once: it is being closed
            late.push_back(id);
        }
    }
    return late;
}

std::optional<ConnectionGate::Clock::time_point> ConnectionGate::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, connection] : connections_) {
        if (connection.Due && (!next || *connection.Due < *next)) {
            next = connection.Due;
        }
    }
    return next;
}

} // namespace velisara
