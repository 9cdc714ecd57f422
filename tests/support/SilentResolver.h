// A resolver like one whose name server never answers: every look-up waits until the test lets them all go
// (it must, before it ends, so that no thread is left waiting).
#pragma once

#include "net/HostLookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velisara::test {

class SilentResolver {
public:
    // Look-ups that give this address once let go.
    HostResolver Resolver(std::string address) const {
        return [state = state_, address](const std::string&) {
            std::unique_lock lock(state->mutex);
            state->opened.wait(lock, [&] { return state->open; });
            return std::vector<std::string>{address};
        };
    }
    void LetGo() const {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }
    ~SilentResolver() { LetGo(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace velisara::test
