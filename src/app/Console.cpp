/*
 * Runs a thread that waits for a stop event, a signal or input, and posts what arrives to the main
 * loop, so that the callbacks do not run on the console's own thread. BlockQuitSignals has to come
 * first: a signal that is not blocked takes its usual action instead of waiting to be read from
 * the signalfd.
 */
#include "app/Console.h"

#include "core/InputLines.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velisara {
namespace {

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void OperatorConsole::BlockQuitSignals() {
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// thread_ is declared last and so is initialized last: Execute starts at once and needs the other
// members ready.
OperatorConsole::OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string&)> line,
                                 std::function<void()> quit, std::function<void()> reload)
    : loop_(loop), inputFd_(inputFd), line_(std::move(line)), quit_(std::move(quit)),
      reload_(std::move(reload)), thread_([this] { Execute(); }) {}

OperatorConsole::~OperatorConsole() {
    Stop();
}

void OperatorConsole::Stop() {
    stop_.Raise();
    // Makes a second call harmless, as when the destructor follows an explicit Stop.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void OperatorConsole::Execute() {
    const sigset_t set = QuitSignals();
    Socket signals(::signalfd(-1, &set, SFD_CLOEXEC));
    bool inputOpen = inputFd_ >= 0;
    std::string pending;
    for (;;) {
        // poll skips a negative descriptor, so after the end of input only the stop event and the
        // signals are waited for.
        pollfd entries[3] = {
            {stop_.Fd(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}, {inputOpen ? inputFd_ : -1, POLLIN, 0}};
        if (::poll(entries, 3, -1) < 0) {
            continue;
        }
        if (entries[0].revents) {
            return;
        }
        if (entries[1].revents) {
            signalfd_siginfo info{};
            // Reading takes the signal off the queue; left there, it would make each poll return
            // at once. A SIGHUP without a reload callback is still read, then dropped.
            if (::read(signals.Fd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo != SIGHUP) {
                    loop_.Post(quit_);
                } else if (reload_) {
                    loop_.Post(reload_);
                }
            }
        }
        if (entries[2].revents) {
            char chunk[4096];
            const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
            if (got <= 0) {
                // The end of the input does not end the program; only its commands and signals do. A person
                // at a terminal (an accidental Ctrl-D) is told so.
                inputOpen = false;
                if (::isatty(inputFd_) == 1) {
                    std::fprintf(stderr,
                                 "Ввод закончился: консоль больше не читает команды, бот работает "
                                 "дальше. Выйти: Ctrl-C или kill -TERM %d\n",
                                 static_cast<int>(::getpid()));
                }
                // Input may end without a line end; what was typed last still counts as a line.
                if (!pending.empty()) {
                    loop_.Post([this, line = std::move(pending)] { line_(line); });
                    pending.clear();
                }
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            TakeCompleteLines(pending, [this](std::string line) {
                loop_.Post([this, line = std::move(line)] { line_(line); });
                return true;
            });
        }
    }
}

} // namespace velisara
