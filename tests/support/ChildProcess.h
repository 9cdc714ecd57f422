// A program started for a test, with its standard input, output and error on pipes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velisara::test {

class ChildProcess {
public:
    using Predicate = std::function<bool(const std::string& line)>;

    ChildProcess(std::string name, std::vector<std::string> arguments, std::filesystem::path folder = {});
    ~ChildProcess(); // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteLine(const std::string& line);
    void CloseInput();
    void Signal(int signal);

    // Waits for the next line of standard output (after the last one expected) that satisfies the
    // predicate. On time-out the test fails with what was being waited for and everything the program said.
    std::optional<std::string> Expect(const std::string& what, const Predicate& predicate,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when no line satisfying the predicate comes within the duration.
    bool ExpectNothing(const Predicate& predicate, std::chrono::milliseconds duration);

    // The exit status (128 + signal number when killed by a signal), or nothing while it still runs after
    // the timeout. Once it returns a status, everything the program wrote has been collected.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Running();
    pid_t Pid() const { return pid_; }

    std::vector<std::string> Output() const;
    std::string Errors() const;
    std::string Everything() const;

private:
    void ReadStream(int fd, bool isOutput);

    std::string name_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> output_;
    std::string errors_;
    std::size_t cursor_ = 0;
    int openStreams_ = 2; // output and errors, until each reaches its end
    std::thread outputReader_;
    std::thread errorReader_;
};

// Whether this is a sanitizer build: it keeps shadow memory and freed memory on purpose, and runs slower, so
// memory and time bounds leave it more room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizerBuild = true;
#else
inline constexpr bool SanitizerBuild = false;
#endif

// A figure of /proc/PID/status in kilobytes, such as "VmRSS" or "VmHWM" (the peak); 0 when there is none.
long StatusKilobytes(pid_t pid, const std::string& field);
// The CPU time (user and system) the process has used, in seconds.
double CpuSeconds(pid_t pid);

// Predicates for lines.
inline ChildProcess::Predicate Contains(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line.find(text) != std::string::npos; };
}
inline ChildProcess::Predicate StartsWith(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line.rfind(text, 0) == 0; };
}
inline ChildProcess::Predicate Is(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line == text; };
}

} // namespace velisara::test
