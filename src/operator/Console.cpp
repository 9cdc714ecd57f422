#include "operator/Console.h"

#include "core/InputLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace velisara {
namespace {

std::string EndOfInputText() {
    return "Ввод закончился: консоль больше не читает команды, бот работает дальше. Выйти: Ctrl-C или kill "
           "-TERM " +
           std::to_string(::getpid());
}

} // namespace

OperatorConsole::OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string&)> line,
                                 LineEditor::Completion complete)
    : loop_(loop), inputFd_(inputFd), line_(std::move(line)) {
    if (inputFd_ == STDIN_FILENO && IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO)) {
        editor_ = std::make_unique<LineEditor>(
            "велисара> ", LineEditor::DefaultHistoryFile(),
            complete ? std::move(complete) : [](const std::string&) { return std::vector<std::string>(); });
        thread_ = std::jthread([this](const std::stop_token& stop) {
            pthread_setname_np(pthread_self(), "console");
            Execute(stop);
            const MutexLock lock(mutex_);
            threadEnded_ = true;
            ended_.notify_all();
        });
    } else if (inputFd_ >= 0) {
        loop_.Watch(inputFd_, MainLoop::Readable, [this](unsigned) { ReadInput(); });
    }
}

OperatorConsole::~OperatorConsole() {
    Stop();
}

bool OperatorConsole::Stop(std::chrono::milliseconds most) {
    if (!stoppedOnce_) {
        stoppedOnce_ = true;
        if (!editor_ && inputFd_ >= 0) {
            loop_.Unwatch(inputFd_);
        }
    }
    if (!thread_.joinable()) {
        return true;
    }
    thread_.request_stop();
    stopped_.Raise();
    {
        MutexLock lock(mutex_);
        if (!ended_.wait_for(lock, most, [this]() REQUIRES(mutex_) { return threadEnded_; })) {
            // The editor is stuck in a write to the terminal: what it did not print is dropped with it, and
            // the terminal is given back to the shell as it was.
            editor_->RestoreTerminalNow();
            return false;
        }
    }
    thread_.join();
    PrintShown();
    return true;
}

void OperatorConsole::Show(const std::string& text, bool error) {
    if (!editor_) {
        std::FILE* stream = error ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fputc('\n', stream);
        return;
    }
    const MutexLock lock(mutex_);
    if (shownBytes_ + text.size() > ShownBytes) {
        droppedLines_ += 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        return;
    }
    shownBytes_ += text.size();
    shown_.emplace_back(text, error);
    shownEvent_.Raise();
}

void OperatorConsole::PrintShown() {
    std::deque<std::pair<std::string, bool>> texts;
    {
        const MutexLock lock(mutex_);
        texts.swap(shown_);
        shownBytes_ = 0;
        if (droppedLines_ > 0) {
            texts.emplace_back("пропущено строк журнала: " + std::to_string(droppedLines_) +
                                   " (терминал не успевал их показывать)",
                               true);
            droppedLines_ = 0;
        }
        shownEvent_.Lower();
    }
    for (const auto& [text, error] : texts) {
        if (editor_) {
            editor_->Print(text, error ? stderr : stdout);
        } else {
            std::fprintf(error ? stderr : stdout, "%s\n", text.c_str());
        }
    }
}

void OperatorConsole::ReadInput() {
    char chunk[4096];
    const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        // The end of the input does not end the program; only its commands and signals do. A person at a
        // terminal (an accidental Ctrl-D) is told so.
        loop_.Unwatch(inputFd_);
        if (IsTerminal(inputFd_)) {
            std::fprintf(stderr, "%s\n", EndOfInputText().c_str());
        }
        if (std::string rest = pending_.Rest(); !rest.empty()) {
            loop_.Post([this, line = std::move(rest)] { line_(line); });
        }
        return;
    }
    // Each line a task of its own, as if typed one after the other: a line that quits is the last that runs.
    pending_.Add(
        std::string_view(chunk, static_cast<std::size_t>(got)),
        [this](std::string line) {
            loop_.Post([this, line = std::move(line)] { line_(line); });
            return true;
        },
        [] { std::fprintf(stderr, "velisarad: строка длиннее 64 КБ пропущена\n"); });
}

void OperatorConsole::Execute(const std::stop_token& stop) {
    const int fds[] = {stopped_.Fd(), shownEvent_.Fd()};
    const std::function<bool(int)> ready = [&](int fd) {
        if (fd == shownEvent_.Fd()) {
            PrintShown();
        }
        return fd != stopped_.Fd();
    };
    for (;;) {
        const auto line = editor_->ReadLine(fds, ready);
        if (stop.stop_requested()) {
            return;
        }
        if (!line) {
            break;
        }
        loop_.Post([this, line = *line] { line_(line); });
    }
    editor_->Print(EndOfInputText(), stderr);
    // The input has ended; what the bot prints is still shown, until the end.
    for (;;) {
        pollfd entries[2] = {{stopped_.Fd(), POLLIN, 0}, {shownEvent_.Fd(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            continue;
        }
        if (entries[0].revents != 0) {
            return;
        }
        PrintShown();
    }
}

} // namespace velisara
