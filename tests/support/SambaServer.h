// A real SMB server for a test: Debian's smbd as an ordinary process on a free loopback port, with a
// private configuration in a temporary folder: two guest file shares, a printer share and a hidden share.
#pragma once

#include "support/TempDir.h"
#include "support/TestServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara::test {

// Runs smbd for as long as one object lives. The constructor lays out folders and a configuration,
// forks and executes the program, then polls the port until a connection succeeds; the destructor
// kills what was started. A failed start is reported as a test failure and does not throw, so a
// test has to ask Running() before it relies on the port. pid_ carries the state between the
// steps: above zero there is a child to kill and reap, -1 there is none.
inline const char* SmbdProgram = "/usr/sbin/smbd";

class SambaServer {
public:
    // The shares it offers, as a network browser lists them.
    static constexpr const char* FileShares[2] = {"Music", "Docs"};
    // Has to match the section name in the configuration text below, as do the names in
    // FileShares.
    static constexpr const char* PrinterShare = "Printer1";

    // extraShares: that many more guest file shares, "Folder0001" and on, after the others.
    explicit SambaServer(int extraShares = 0) : port_(FreePort()) {
        // Without the program the constructor leaves early with pid_ still -1, so Running() is
        // false and Stop() has no child to wait for.
        if (!std::filesystem::exists(SmbdProgram)) {
            ADD_FAILURE() << SmbdProgram << " is missing: scripts/setup installs the package samba";
            return;
        }
        // The configuration names these folders as its working directories and share paths, so
        // they are made before smbd starts. create_directory makes one level only, which is enough
        // directly below the temporary folder.
        for (const char* folder :
             {"lock", "state", "cache", "private", "pid", "ncalrpc", "music", "docs", "spool", "hidden"}) {
            std::filesystem::create_directory(dir_ / folder);
        }
        const std::string d = dir_.Path().string();
        // The paths lie in the temporary folder, so an ordinary user can run this beside an
        // installed Samba. Unknown user names become guest, and every share admits guests, so no
        // account is needed. The final $ of Secret$ is what keeps that share out of browse lists.
        WriteFile(dir_ / "smb.conf", "[global]\n"
                                     "  smb ports = " +
                                         std::to_string(port_) +
                                         "\n"
                                         "  interfaces = lo\n"
                                         "  bind interfaces only = yes\n"
                                         "  lock directory = " +
                                         d +
                                         "/lock\n"
                                         "  state directory = " +
                                         d +
                                         "/state\n"
                                         "  cache directory = " +
                                         d +
                                         "/cache\n"
                                         "  private dir = " +
                                         d +
                                         "/private\n"
                                         "  pid directory = " +
                                         d +
                                         "/pid\n"
                                         "  ncalrpc dir = " +
                                         d +
                                         "/ncalrpc\n"
                                         "  log file = " +
                                         d +
                                         "/log.%m\n"
                                         "  server role = standalone server\n"
                                         "  map to guest = Bad User\n"
                                         "  load printers = no\n"
                                         "  disable spoolss = yes\n"
                                         "  printing = bsd\n"
                                         "  printcap name = /dev/null\n"
                                         "[Music]\n  path = " +
                                         d +
                                         "/music\n  guest ok = yes\n"
                                         "[Docs]\n  path = " +
                                         d +
                                         "/docs\n  guest ok = yes\n"
                                         "[Printer1]\n  path = " +
                                         d +
                                         "/spool\n  printable = yes\n  guest ok = yes\n"
                                         "[Secret$]\n  path = " +
                                         d + "/hidden\n  guest ok = yes\n" + ExtraShares(extraShares, d));
        // Its own process group, output to a file: the helpers it forks then neither hold a test's pipes
        // nor outlive it.
        const std::string conf = d + "/smb.conf";
        // Both strings are built before the fork: in a process with several threads the child may
        // only make simple system calls until it executes the program, and allocating memory is
        // not one of them.
        const std::string logFile = d + "/smbd.out";
        // Parent and child both call setpgid, so the group exists whichever of them runs first and
        // Stop() can signal it. If execl fails, the child leaves with 127 and the waiting loop
        // below notices the exit.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execl(SmbdProgram, SmbdProgram, "--foreground", "--no-process-group", "-s", conf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        // Ready once it accepts connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // A connection is tried before the exit check and the pause, so a quick start costs no
            // extra 50 ms.
            if (Accepts()) {
                return;
            }
            // WNOHANG makes this a look without waiting. An smbd that has already ended is reaped
            // here, and pid_ goes to -1 because the system may give that number to another
            // process, which Stop() must not kill.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The log is read while the folder still exists, and it usually holds smbd's own reason
        // for not starting.
        ADD_FAILURE() << "smbd did not start on port " << port_ << ": " << ReadLog();
        Stop();
    }

    // The body runs before the members are destroyed, so the processes are killed before dir_
    // removes the folder they use.
    ~SambaServer() { Stop(); }
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    // The name of extra share i (from 1).
    static std::string ExtraShareName(int i) {
        const std::string digits = std::to_string(i);
        // Pads to four digits: 7 gives "Folder0007", 12345 gives "Folder12345". The min keeps the
        // unsigned subtraction from wrapping round for longer numbers.
        return "Folder" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
    }

private:
    static std::string ExtraShares(int count, const std::string& folder) {
        std::string text;
        for (int i = 1; i <= count; ++i) {
            // The extra shares all point at the docs folder, so any number of them needs no
            // further folders.
            text += "[" + ExtraShareName(i) + "]\n  path = " + folder + "/docs\n  guest ok = yes\n";
        }
        return text;
    }

    bool Accepts() const {
        try {
            // The result is dropped at once, as only success matters; a ConnectError means not
            // ready yet, and other exceptions pass through.
            ConnectTcp("127.0.0.1", port_, std::chrono::milliseconds(200));
            return true;
        } catch (const ConnectError&) {
            return false;
        }
    }

    std::string ReadLog() const {
        std::ifstream in(dir_ / "smbd.out");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Ends smbd's group and the group of the RPC helper that smbd starts on demand in a session of its own.
    void Stop() {
        std::ifstream pidFile(dir_ / "pid" / "samba-dcerpcd.pid");
        // Stays 0 when there is no pid file, that is, when the helper was never started, and the
        // loop then skips it.
        pid_t helper = 0;
        pidFile >> helper;
        for (const pid_t group : {pid_, helper}) {
            // The test matters: kill with 0 would signal the test's own group, and a pid_ of -1
            // negated would name process 1.
            if (group > 0) {
                ::kill(-group, SIGKILL);
            }
        }
        // Only smbd is a child of this process and can be waited for. Setting -1 lets the
        // destructor call Stop() again after a failed start.
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    int port_;
    TempDir dir_;
    pid_t pid_ = -1;
};

} // namespace velisara::test
