#include "net/WakeEvent.h"

#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velisara {

WakeEvent::WakeEvent() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!event_.Valid()) {
        throw std::runtime_error("eventfd: " + SystemErrorText(errno));
    }
}

void WakeEvent::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(event_.Fd(), &one, sizeof one);
}

void WakeEvent::Lower() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(event_.Fd(), &count, sizeof count);
}

bool WakeEvent::Raised() const {
    return Wait(std::chrono::milliseconds(0));
}

bool WakeEvent::Wait(std::chrono::milliseconds timeout) const {
    // The counter is read back only by Lower, so the event stays readable once raised.
    pollfd entry{event_.Fd(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int result = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (result > 0) {
            return true;
        }
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace velisara
