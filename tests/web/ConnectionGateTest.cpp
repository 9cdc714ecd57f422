#include "web/ConnectionGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionGate::Clock;

std::string KeyOf(const char* text) {
    sockaddr_storage address{};
    if (std::string(text).find(':') != std::string::npos) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&address);
        six->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, text, &six->sin6_addr);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&address);
        four->sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &four->sin_addr);
    }
    return AddressKey(reinterpret_cast<const sockaddr*>(&address));
}

TEST(AddressKey, AnIpv6HostCountsByItsSixtyFourBitsAndAMappedIpv4AddressAsItself) {
    EXPECT_EQ(KeyOf("10.0.0.7"), "10.0.0.7");
    EXPECT_NE(KeyOf("10.0.0.7"), KeyOf("10.0.0.8"));
    EXPECT_EQ(KeyOf("2001:db8:1:2::1"), KeyOf("2001:db8:1:2:ffff:1234:5678:9abc"));
    EXPECT_NE(KeyOf("2001:db8:1:2::1"), KeyOf("2001:db8:1:3::1"));
    EXPECT_EQ(KeyOf("::ffff:10.0.0.7"), "10.0.0.7");
}

TEST(ConnectionGate, OneAddressGetsItsShareAndANewcomerTakesTheNewestWaitingPlaceOfTheHeaviest) {
    ConnectionGate gate({6, 4, 5000ms});
    const Clock::time_point now = Clock::now();
    ConnectionGate::Id id = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(gate.Admit(++id, "a", now).Admitted);
    }
    const ConnectionGate::Admission fifth = gate.Admit(++id, "a", now);
    EXPECT_FALSE(fifth.Admitted);
    EXPECT_TRUE(fifth.AddressFull);
    EXPECT_TRUE(gate.Admit(++id, "b", now).Admitted); // 6
    EXPECT_TRUE(gate.Admit(++id, "c", now).Admitted); // 7: full now (a 4, b 1, c 1)
    // Connection 4, a's newest, waits for its request: a newcomer from d takes its place. Connection 3 is
    // being answered, so when a's places are asked for again it is 2 that goes.
    gate.RequestArrived(3);
    const ConnectionGate::Admission d = gate.Admit(++id, "d", now);
    EXPECT_TRUE(d.Admitted);
    EXPECT_EQ(d.Evicted, 4u);
    EXPECT_EQ(gate.CountOf("a"), 3u);
    const ConnectionGate::Admission e = gate.Admit(++id, "e", now);
    EXPECT_TRUE(e.Admitted);
    EXPECT_EQ(e.Evicted, 2u);
    EXPECT_EQ(gate.Admit(++id, "f", now).Evicted, 1u);
    // Now every address holds one: nobody gives up a place for a newcomer, who waits.
    const ConnectionGate::Admission g = gate.Admit(++id, "g", now);
    EXPECT_FALSE(g.Admitted);
    EXPECT_FALSE(g.AddressFull);
    EXPECT_FALSE(g.Evicted);
    gate.Closed(6);
    EXPECT_TRUE(gate.Admit(++id, "g", now).Admitted);
    EXPECT_EQ(gate.Count(), 6u);
}

TEST(ConnectionGate, ARequestIsDueWithinItsTimeFromTheStartAndFromTheLastAnswer) {
    ConnectionGate gate({10, 10, 5000ms});
    const Clock::time_point start = Clock::now();
    gate.Admit(1, "a", start);
    gate.Admit(2, "a", start + 1s);
    gate.Admit(3, "a", start + 2s);
    gate.RequestArrived(2); // being answered: no deadline
    EXPECT_EQ(gate.NextDeadline(), start + 5s);
    EXPECT_TRUE(gate.Overdue(start + 4s).empty());
    EXPECT_EQ(gate.Overdue(start + 5s), (std::vector<ConnectionGate::Id>{1}));
    EXPECT_TRUE(gate.Overdue(start + 5s).empty()); // told once
    gate.Answered(2, start + 6s);                  // the next request of a kept-alive connection
    EXPECT_EQ(gate.Overdue(start + 8s), (std::vector<ConnectionGate::Id>{3}));
    EXPECT_EQ(gate.NextDeadline(), start + 11s);
    EXPECT_EQ(gate.Overdue(start + 11s), (std::vector<ConnectionGate::Id>{2}));
    EXPECT_FALSE(gate.NextDeadline());
}

} // namespace
} // namespace velisara
