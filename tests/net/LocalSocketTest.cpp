#include "net/LocalSocket.h"

#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

TEST(ConnectLocal, AFullQueueIsGivenUpOnWithinThePatienceAndALongPathIsReachedThroughItsFolder) {
    test::TempDir folder;
    // A listener that never takes its connections, with a queue of one: once it is full, a connect
    // would wait in the system for good.
    std::filesystem::path deep = folder.Path();
    while (deep.native().size() < 150) {
        deep /= "a-rather-long-folder-name";
    }
    std::filesystem::create_directories(deep);
    const UniqueFd opened(::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::filesystem::path through = "/proc/self/fd/" + std::to_string(opened.Fd()) + "/control";
    Socket listener = ListenLocal(through);
    ::listen(listener.Fd(), 0);
    const std::filesystem::path path = deep / "control";
    ASSERT_GT(path.native().size(), 108u);
    std::vector<Socket> waiting;
    const auto start = std::chrono::steady_clock::now();
    bool full = false;
    for (int i = 0; i < 8 && !full; ++i) {
        try {
            waiting.push_back(ConnectLocal(path, 300ms));
        } catch (const ConnectError& refused) {
            full = std::string(refused.what()).find("очередь сокета полна") != std::string::npos;
        }
    }
    EXPECT_TRUE(full);
    EXPECT_FALSE(waiting.empty()); // the long path was reached
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace
} // namespace velisara
