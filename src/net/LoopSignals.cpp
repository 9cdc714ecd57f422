/*
 * Turns the quit signals into events of the loop: the constructor watches a signalfd, and Take
 * hands what it reads there to the handler. BlockQuitSignals has to come first, since a signal
 * that is not blocked takes its default action, which ends the process.
 */
#include "net/LoopSignals.h"

#include "core/TextFile.h"

#include <cerrno>
#include <pthread.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velisara {

sigset_t LoopSignals::QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void LoopSignals::BlockQuitSignals() {
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

LoopSignals::LoopSignals(MainLoop& loop, std::function<void(int)> handler)
    : loop_(loop), handler_(std::move(handler)) {
    const sigset_t set = QuitSignals();
    signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_.Valid()) {
        throw std::runtime_error("сигналы завершения не принимаются (signalfd: " + SystemErrorText(errno) +
                                 ")");
    }
    loop_.Watch(signals_.Fd(), MainLoop::Readable, [this](unsigned) { Take(); });
}

LoopSignals::~LoopSignals() {
    loop_.Unwatch(signals_.Fd());
}

void LoopSignals::Take() {
    signalfd_siginfo info{};
    // Several signals may be pending at one wake-up: they are read until none is left and the
    // non-blocking read fails.
    while (::read(signals_.Fd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        handler_(static_cast<int>(info.ssi_signo));
    }
}

} // namespace velisara
