/*
 * Checks how a host given by the user becomes an address to connect to. A literal address passes
 * through without a look-up, a name takes the first address its resolver gives, and a time limit
 * bounds the wait. The resolver is handed in as a function, so the tests can count its calls or
 * let it stall. The last test covers the separate rewriting of IPv6 addresses into host names.
 */
#include "net/HostLookup.h"

#include "services/SmbShares.h"
#include "support/SilentResolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

TEST(LookUpHost, AnAddressIsTakenAsItIsAndANameAsTheResolverGivesIt) {
    int asked = 0;
    const HostResolver counting = [&](const std::string& host) {
        ++asked;
        return host == "fileserver" ? std::vector<std::string>{"10.0.0.7", "10.0.0.8"}
                                    : std::vector<std::string>{};
    };
    EXPECT_EQ(LookUpHost("192.168.1.5", 1s, counting), "192.168.1.5");
    EXPECT_EQ(LookUpHost("fe80::1", 1s, counting), "fe80::1");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(LookUpHost("fileserver", 1s, counting), "10.0.0.7");
    EXPECT_EQ(LookUpHost("nosuchhost", 1s, counting), std::nullopt);
    // No time at all: nobody is asked (and no thread is left to ask).
    EXPECT_EQ(LookUpHost("fileserver", 0ms, counting), std::nullopt);
    // One call for "fileserver" with a second to spare and one for "nosuchhost"; the call with 0ms
    // added none.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(LookUpHost("localhost", 5s), "127.0.0.1"); // the system's resolver
}

// A name server that never answers.
TEST(LookUpHost, ALookUpThatTakesLongerThanTheTimeGivesNothingInTime) {
    const test::SilentResolver silent;
    const HostResolver stuck = silent.Resolver("10.0.0.7");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LookUpHost("fileserver", 300ms, stuck), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the whole patience was spent, the upper one that the caller is
    // not held by the stuck resolver.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    // The look-up goes on by itself and ends when its resolver does.
}

// Colons become dashes and "%" becomes "s", and a side left empty by "::" gets a 0, so
// "2001:db8::" gives "2001-db8--0". Brackets are dropped; IPv4 addresses and plain names come back
// unchanged.
TEST(SmbHostName, AnIpv6AddressGetsTheNameFormThatTheSmbLayerTakes) {
    const struct {
        std::string host;
        std::string name;
    } cases[] = {
        {"::1", "0--1.ipv6-literal.net"},
        {"[::1]", "0--1.ipv6-literal.net"},
        {"fe80::1", "fe80--1.ipv6-literal.net"},
        {"2001:db8::", "2001-db8--0.ipv6-literal.net"},
        {"fe80::1%eth0", "fe80--1seth0.ipv6-literal.net"},
        {"2001:db8:0:0:1:2:3:4", "2001-db8-0-0-1-2-3-4.ipv6-literal.net"},
        {"127.0.0.1", "127.0.0.1"},
        {"fileserver", "fileserver"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmbHostName(c.host), c.name) << c.host;
    }
}

} // namespace
} // namespace velisara
