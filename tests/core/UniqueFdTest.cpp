#include "core/UniqueFd.h"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Each descriptor is closed exactly once: by its last owner, by an assignment over it, or at once.
TEST(UniqueFd, ClosesWhatItHoldsOnceAndNeverWhatItGaveAway) {
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        UniqueFd a(first);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.Valid());
        EXPECT_EQ(b.Fd(), first);
        b = UniqueFd(second); // the first one goes
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));
    const int third = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd c(third);
    const int given = c.Release();
    EXPECT_TRUE(c.Close()) << "nothing held";
    EXPECT_TRUE(IsOpen(given));
    UniqueFd d(given);
    EXPECT_TRUE(d.Close());
    EXPECT_FALSE(IsOpen(given));
}

} // namespace
} // namespace velisara
