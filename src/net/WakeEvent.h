// A wake-up one thread gives another that waits on descriptors.
#pragma once

#include "core/UniqueFd.h"

#include <chrono>

namespace velisara {

// A flag that one thread raises to wake another out of a wait (an eventfd, for poll and epoll). It stays
// raised until Lower.
class WakeEvent {
public:
    WakeEvent();
    void Raise();
    // For the next wait, once nobody waits on it any more.
    void Lower();
    bool Raised() const;
    int Fd() const { return event_.Fd(); }
    // Waits up to timeout; true when the event was raised.
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    UniqueFd event_;
};

} // namespace velisara
