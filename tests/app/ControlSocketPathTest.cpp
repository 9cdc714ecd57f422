/*
 * Checks which path ControlSocketPath picks from a bot's home, the usual home and two optional
 * folder values. Paths are only computed and compared; no socket is opened.
 */
#include "app/ControlSocket.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(ControlSocketPath, TheServicesFolderThenTheSessionsThenTheHome) {
    const std::filesystem::path home = "/home/anna/.local/share/velisara";
    const std::filesystem::path other = "/srv/bots/second";
    struct Case {
        std::filesystem::path Home;
        const char* Runtime;
        const char* Session;
        std::string Expected; // "HASH" stands for the hash part
    };
    // The first folder of a colon-separated Runtime wins over Session, and relative values count
    // as not given. Under Session the usual home gets the plain name, with or without a trailing
    // slash, and another home gets a hashed one.
    const Case cases[] = {
        {home, "/run/velisara", "/run/user/1000", "/run/velisara/control"},
        {home, "/run/velisara:/run/other", nullptr, "/run/velisara/control"},
        {home, nullptr, "/run/user/1000", "/run/user/1000/velisara/control"},
        {home / "", nullptr, "/run/user/1000", "/run/user/1000/velisara/control"},
        {other, nullptr, "/run/user/1000", "/run/user/1000/velisara/control-HASH"},
        {other, nullptr, nullptr, "/srv/bots/second/control"},
        {other, "relative", "also-relative", "/srv/bots/second/control"},
    };
    for (const Case& c : cases) {
        const std::string path = ControlSocketPath(c.Home, home, c.Runtime, c.Session).string();
        const std::size_t hash = c.Expected.find("HASH");
        if (hash == std::string::npos) {
            EXPECT_EQ(path, c.Expected);
        } else {
            // The path must end in 16 hash characters. The size is asserted first because substr
            // throws on a path shorter than the prefix.
            ASSERT_EQ(path.size(), hash + 16) << path;
            EXPECT_EQ(path.substr(0, hash), c.Expected.substr(0, hash));
            EXPECT_EQ(path.substr(hash).find_first_not_of("0123456789abcdef"), std::string::npos) << path;
        }
    }
    // Each other home has a socket of its own, and always the same one.
    EXPECT_NE(ControlSocketPath(other, home, nullptr, "/run/user/1000"),
              ControlSocketPath("/srv/bots/third", home, nullptr, "/run/user/1000"));
    // The extra "./" names the same folder, so it must not change the hash.
    EXPECT_EQ(ControlSocketPath(other, home, nullptr, "/run/user/1000"),
              ControlSocketPath("/srv/bots/./second", home, nullptr, "/run/user/1000"));
}

} // namespace
} // namespace velisara
