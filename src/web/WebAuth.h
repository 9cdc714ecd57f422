// Who may use the operator's pages of the web view: one password, kept only as its Argon2id hash, sessions
// by a random cookie with a token for every form, and failed logins slowed.
#pragma once

#include "core/ThreadSafety.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velisara {

// An Argon2id hash of the password in the standard encoded form ("$argon2id$v=19$m=…,t=…,p=…$salt$hash"),
// with a random salt.
std::string HashWebPassword(std::string_view password);
// Whether the password is the one of the hash; false for a text that is no Argon2id hash the bot takes.
bool WebPasswordMatches(const std::string& encodedHash, std::string_view password);
// Whether the text is an Argon2id hash in the encoded form that asks no more of a check than the bot's own
// hashes (19 MiB, two passes, one lane): a hash of 4 GiB would cost that much at every login tried.
bool IsWebPasswordHash(const std::string& text);
// The shortest password taken, in characters.
inline constexpr std::size_t ShortestWebPassword = 8;

// bytes random bytes from the system, as lower-case hex.
std::string RandomHex(std::size_t bytes);

// The operator's logins: a session id (the cookie) and its form token; both 128 random bits.
class WebSessions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours Lifetime{12};
    static constexpr std::chrono::minutes IdleTime{60};
    static constexpr std::size_t MaxSessions = 32;

    struct Session {
        std::string Id;
        std::string FormToken;
    };
    Session Start(Clock::time_point now = Clock::now());
    // The session of a cookie's id, while it lasts (its use keeps it from going idle).
    std::optional<Session> Find(const std::string& id, Clock::time_point now = Clock::now());
    // Whether the session is there and within its limits, without using it.
    bool Open(const std::string& id, Clock::time_point now = Clock::now());
    void End(const std::string& id);

private:
    struct Kept {
        std::string FormToken;
        Clock::time_point Started;
        Clock::time_point Used;
    };
    Mutex mutex_;
    std::map<std::string, Kept> sessions_ GUARDED_BY(mutex_);
};

// Failed logins slow the next ones from the same address only (its key: an IPv6 address by its /64): after
// its fifth failure 1 s, doubled with each, at most 5 minutes. Other addresses' failures never slow anyone
// else, so that many addresses failing cannot lock the operator out. A success from an address forgets its
// failures.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // How long the address must wait before its next try is looked at; zero when it may try now.
    std::chrono::seconds WaitFor(const std::string& address, Clock::time_point now = Clock::now());
    void Failed(const std::string& address, Clock::time_point now = Clock::now());
    void Succeeded(const std::string& address);

private:
    struct Record {
        int Failures = 0;
        Clock::time_point Last;
    };
    Mutex mutex_;
    std::map<std::string, Record> addresses_ GUARDED_BY(mutex_);
};

// The password checks, one at a time (each takes Argon2id's 19 MiB for some tens of milliseconds, straight
// from the system and back): a burst of logins neither piles up the memory nor the threads. At most
// MaxWaiting wait, one from each address; the others are told to try again.
class PasswordChecks {
public:
    static constexpr std::size_t MaxWaiting = 16;
    // Whether the password is the one of the hash, or nothing when the check was not made: too many wait,
    // or one from the same address does.
    std::optional<bool> Check(const std::string& address, const std::string& encodedHash,
                              std::string_view password);

private:
    Mutex mutex_;
    std::map<std::string, int> waiting_ GUARDED_BY(mutex_);
    std::size_t count_ GUARDED_BY(mutex_) = 0;
    Mutex running_; // held by the one check that runs
};

// Equal texts, compared in a time that does not tell how much of them is alike.
bool SameSecret(std::string_view a, std::string_view b);

} // namespace velisara
