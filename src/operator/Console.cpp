/*
 * Runs the console on a thread of its own, which waits for input, signals, queued text and the
 * stop, and posts lines and signals to the main loop. With an editor, ReadLine does the waiting;
 * without one, or once its input has ended, a plain poll loop does. With an editor, Show only
 * queues text under the mutex, and the console's thread prints it. BlockQuitSignals has to run
 * before any thread starts.
 */
#include "operator/Console.h"

#include "core/InputLines.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velisara {

sigset_t OperatorConsole::QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

namespace {

std::string EndOfInputText() {
    return "Ввод закончился: консоль больше не читает команды, бот работает дальше. Выйти: Ctrl-C или kill "
           "-TERM " +
           std::to_string(::getpid());
}

} // namespace

// New threads inherit this mask. A signal left unblocked in some thread could take its default
// action there, ending the program, instead of waiting for the signalfd.
void OperatorConsole::BlockQuitSignals() {
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

OperatorConsole::OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string&)> line,
                                 std::function<void(int signal)> quit, std::function<void()> reload,
                                 LineEditor::Completion complete)
    : loop_(loop), inputFd_(inputFd), line_(std::move(line)), quit_(std::move(quit)),
      reload_(std::move(reload)), shownEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const sigset_t set = QuitSignals();
    signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!shownEvent_.Valid() || !signals_.Valid()) {
        throw std::runtime_error(std::string("консоль оператора не запускается: ") + std::strerror(errno));
    }
    // With input or output piped, editor_ stays null and Show writes straight to the streams.
    if (inputFd_ == STDIN_FILENO && IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO)) {
        editor_ = std::make_unique<LineEditor>(
            "велисара> ", LineEditor::DefaultHistoryFile(),
            complete ? std::move(complete) : [](const std::string&) { return std::vector<std::string>(); });
    }
    // Started last, when every member the thread uses is ready.
    thread_ = std::jthread([this](const std::stop_token& stop) { Execute(stop); });
}

OperatorConsole::~OperatorConsole() {
    Stop();
}

void OperatorConsole::Stop() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The thread has ended, so text queued after its last round is printed here, on the caller's
    // thread.
    PrintShown();
}

void OperatorConsole::Show(const std::string& text, bool error) {
    if (!editor_) {
        // Flushed at the end of the main loop's piece of work (or at once, for standard error).
        std::FILE* stream = error ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fputc('\n', stream);
        return;
    }
    const MutexLock lock(mutex_);
    // With 1,000,000 bytes waiting, a text of 50,000 would pass the limit of 1,048,576 and is
    // dropped whole. If it holds two line breaks, it counts as three lines.
    if (shownBytes_ + text.size() > ShownBytes) {
        droppedLines_ += 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        return;
    }
    shownBytes_ += text.size();
    shown_.emplace_back(text, error);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(shownEvent_.Fd(), &one, sizeof one);
}

void OperatorConsole::PrintShown() {
    std::deque<std::pair<std::string, bool>> texts;
    {
        const MutexLock lock(mutex_);
        // Taken out under the lock but printed after it, so a stopped terminal holds up this
        // thread and not the callers of Show.
        texts.swap(shown_);
        shownBytes_ = 0;
        if (droppedLines_ > 0) {
            texts.emplace_back("пропущено строк журнала: " + std::to_string(droppedLines_) +
                                   " (терминал не успевал их показывать)",
                               true);
            droppedLines_ = 0;
        }
        std::uint64_t count = 0;
        // Cleared before the lock is released. Done later, it could wipe out the wake-up of a Show
        // that came in between, and that text would wait for the next one.
        [[maybe_unused]] const ssize_t got = ::read(shownEvent_.Fd(), &count, sizeof count);
    }
    for (const auto& [text, error] : texts) {
        if (editor_) {
            editor_->Print(text, error ? stderr : stdout);
        } else {
            std::fprintf(error ? stderr : stdout, "%s\n", text.c_str());
        }
    }
}

void OperatorConsole::Execute(const std::stop_token& stop) {
    const std::stop_callback onStop(stop, [this] { stopped_.Raise(); });
    const UniqueFd& signals = signals_;
    const auto signalled = [&] {
        signalfd_siginfo info{};
        // Read even when there is no reload handler, since an unread signal would keep the
        // descriptor ready.
        if (::read(signals.Fd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo != SIGHUP) {
                loop_.Post([quit = quit_, signal = static_cast<int>(info.ssi_signo)] { quit(signal); });
            } else if (reload_) {
                loop_.Post(reload_);
            }
        }
    };
    bool inputOpen = inputFd_ >= 0;
    if (editor_) {
        const int fds[] = {stopped_.Fd(), signals.Fd(), shownEvent_.Fd()};
        const std::function<bool(int)> ready = [&](int fd) {
            if (fd == signals.Fd()) {
                signalled();
            } else if (fd == shownEvent_.Fd()) {
                PrintShown();
            }
            return fd != stopped_.Fd();
        };
        for (;;) {
            const auto line = editor_->ReadLine(fds, ready);
            // Checked before the result, so that a stop is not taken for the end of the input.
            if (stopped_.Raised()) {
                return;
            }
            if (!line) {
                break;
            }
            loop_.Post([this, line = *line] { line_(line); });
        }
        inputOpen = false;
        editor_->Print(EndOfInputText(), stderr);
    }
    std::string pending;
    for (;;) {
        // poll skips entries with a negative descriptor and sets their revents to 0. That takes a
        // closed input out of the wait, where it would otherwise be ready in every round.
        pollfd entries[4] = {{stopped_.Fd(), POLLIN, 0},
                             {signals.Fd(), POLLIN, 0},
                             {inputOpen ? inputFd_ : -1, POLLIN, 0},
                             {shownEvent_.Fd(), POLLIN, 0}};
        if (::poll(entries, 4, -1) < 0) {
            continue;
        }
        if (entries[0].revents) {
            return;
        }
        if (entries[1].revents) {
            signalled();
        }
        if (entries[3].revents) {
            PrintShown();
        }
        if (entries[2].revents) {
            char chunk[4096];
            const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
            // A failed read is treated as the end of the input too.
            if (got <= 0) {
                // The end of the input does not end the program; only its commands and signals do. A person
                // at a terminal (an accidental Ctrl-D) is told so.
                inputOpen = false;
                if (IsTerminal(inputFd_)) {
                    std::fprintf(stderr, "%s\n", EndOfInputText().c_str());
                }
                // A last line without a line end is still handed over.
                if (!pending.empty()) {
                    loop_.Post([this, line = std::move(pending)] { line_(line); });
                    pending.clear();
                }
                continue;
            }
            // A line may be split over several reads, so its beginning stays in pending between
            // rounds.
            pending.append(chunk, static_cast<std::size_t>(got));
            TakeCompleteLines(pending, [this](std::string line) {
                loop_.Post([this, line = std::move(line)] { line_(line); });
                return true;
            });
        }
    }
}

} // namespace velisara
