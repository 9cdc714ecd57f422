/*
 * Runs a program for a test and collects what it says while the test goes on. The constructor
 * forks it onto three pipes and starts a reader thread for output and one for errors. The readers
 * fill output_ and errors_ under mutex_ and signal changed_, on which Expect waits for lines and
 * Wait for the end of both streams. Expect moves cursor_ forward, so successive calls follow the
 * order of the output. Two free functions read a process's memory and CPU figures from /proc.
 */
#include "support/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara::test {

ChildProcess::ChildProcess(std::string name, std::vector<std::string> arguments, std::filesystem::path folder)
    : name_(std::move(name)) {
    int in[2], out[2], err[2];
    // The child gets copies of all six ends, and close-on-exec removes them when the program
    // starts; the dup2 copies on 0, 1 and 2 lack the flag and stay. Otherwise the program would
    // hold the write end of its own input and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    // Built before the fork, because a child forked from a process with threads should not
    // allocate memory. The pointers lead into arguments, hence the loop by reference.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Wait reports these failures as exit statuses: 126 when the folder can't be entered, 127
        // when the program can't be run. A relative program path is resolved from folder, as the
        // change comes first.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent by now; had it kept the write ends, the readers
    // would never reach the end of their streams.
    input_ = in[1];
    outputReader_ = std::thread([this, fd = out[0]] { ReadStream(fd, true); });
    errorReader_ = std::thread([this, fd = err[0]] { ReadStream(fd, false); });
}

ChildProcess::~ChildProcess() {
    // A zero wait also collects a program that has ended, so the signal goes out only while the
    // pid is still the child's.
    if (!Wait(std::chrono::milliseconds(0))) {
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    CloseInput();
    outputReader_.join();
    errorReader_.join();
}

void ChildProcess::ReadStream(int fd, bool isOutput) {
    std::string pending;
    char chunk[4096];
    for (;;) {
        // Reads outside the lock, so that a silent program doesn't block the test's calls.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        if (!isOutput) {
            errors_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        // Moves out the complete lines and keeps the rest: chunks "ab\ncd" and "e\n" give "ab" and
        // "cde".
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            output_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // A last line without a line break still counts as a line.
    if (isOutput && !pending.empty()) {
        output_.push_back(pending);
    }
    --openStreams_;
    changed_.notify_all();
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string bytes = line + "\n";
    if (input_ >= 0) {
        [[maybe_unused]] const auto written = ::write(input_, bytes.data(), bytes.size());
    }
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        ::close(input_);
        // Marks the pipe as closed, so that a later WriteLine or the destructor's own call does
        // nothing.
        input_ = -1;
    }
}

void ChildProcess::Signal(int signal) {
    ::kill(pid_, signal);
}

std::optional<std::string> ChildProcess::Expect(const std::string& what, const Predicate& predicate,
                                                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // One deadline for the whole call: lines that don't match don't prolong it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines passed over are not offered again, and the match itself is stepped past for the
        // next call.
        for (; cursor_ < output_.size(); ++cursor_) {
            if (predicate(output_[cursor_])) {
                return output_[cursor_++];
            }
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    std::string said;
    for (const auto& line : output_) {
        said += "    " + line + "\n";
    }
    // Fails the test without stopping it, so the caller still has to check for an empty result.
    ADD_FAILURE() << name_ << ": waited " << timeout.count() << " ms for " << what << "\n  output:\n"
                  << said << "  errors:\n"
                  << errors_;
    return std::nullopt;
}

bool ChildProcess::ExpectNothing(const Predicate& predicate, std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
    std::lock_guard lock(mutex_);
    // Also looks at lines that came before the call but after the last expected one. cursor_ stays
    // put, so a later Expect can still find them.
    for (std::size_t i = cursor_; i < output_.size(); ++i) {
        if (predicate(output_[i])) {
            return false;
        }
    }
    return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    // A child can be collected just once, so later calls answer from the stored status.
    if (status_) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The pipes close when the program (and anything it started) has gone; wait for the last
            // bytes to be read so that a test sees all the program said.
            std::unique_lock lock(mutex_);
            // Allows the readers at least 5 seconds, even when the timeout was 0.
            changed_.wait_until(
                lock, std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
                [this] { return openStreams_ == 0; });
            // A program killed by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ChildProcess::Running() {
    return !Wait(std::chrono::milliseconds(0));
}

std::vector<std::string> ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string ChildProcess::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

// Output comes first and errors after it, not in the order they were written.
std::string ChildProcess::Everything() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : output_) {
        all += line + "\n";
    }
    return all + errors_;
}

long StatusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a longer field name from matching. For "VmRSS:  1234 kB" stol skips the
        // blanks, stops at the unit and gives 1234.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command's name stands in brackets and may itself hold blanks or brackets, so the last
    // one marks its end.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    // After the command's name: the state is field 3, user and system time fields 14 and 15.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    // With 100 ticks a second, 150 user and 50 system ticks make 2.0 seconds.
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace velisara::test
