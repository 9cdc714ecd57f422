/*
 * Hashes and checks the operator's password, issues session ids and form tokens, and delays logins
 * after failures. RandomBytes is the one source of randomness, for the salt and, through
 * RandomHex, for ids and tokens. PasswordChecks::Check admits a caller and then runs
 * WebPasswordMatches, which looks at the hash's cost before it computes anything. LoginThrottle
 * only keeps counts: its caller has to ask WaitFor before a check and report the outcome with
 * Failed or Succeeded. Each class guards its map with its own mutex, and all of it lives in
 * memory, so sessions and failures end with the process.
 */
#include "web/WebAuth.h"

#include "core/SecretFiles.h"

#include <argon2.h>
#include <malloc.h>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace velisara {
namespace {

constexpr std::uint32_t TimeCost = WebPasswordCost.Passes;
constexpr std::uint32_t MemoryKiB = WebPasswordCost.MemoryKiB;
constexpr std::uint32_t Lanes = WebPasswordCost.Lanes;
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

std::vector<unsigned char> RandomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked, so the rest is asked for again, behind what has
    // come.
    while (got < count) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0) {
            throw std::runtime_error("нет случайных чисел от системы (getrandom)");
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

std::string HashWebPassword(std::string_view password) {
    const std::vector<unsigned char> salt = RandomBytes(SaltBytes);
    // The length includes the terminating zero that the C function writes; the resize below cuts
    // the string there.
    std::string encoded(argon2_encodedlen(TimeCost, MemoryKiB, Lanes, SaltBytes, HashBytes, Argon2_id), '\0');
    const int result =
        argon2id_hash_encoded(TimeCost, MemoryKiB, Lanes, password.data(), password.size(), salt.data(),
                              salt.size(), HashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK) {
        throw std::runtime_error(std::string("пароль не хешируется: ") + argon2_error_message(result));
    }
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool IsWebPasswordHash(const std::string& text) {
    // The length is bounded first, so a huge text is not parsed.
    return text.size() < 512 && WithinWebPasswordCost(text);
}

bool WebPasswordMatches(const std::string& encodedHash, std::string_view password) {
    // The encoded hash names its own memory and passes, and argon2id_verify would spend whatever
    // it names.
    if (!IsWebPasswordHash(encodedHash)) {
        return false;
    }
    return argon2id_verify(encodedHash.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::string RandomHex(std::size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : RandomBytes(bytes)) {
        // High half first: 0xa7 gives "a7", so the text is twice as long as the bytes.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // Unequal lengths are noted here rather than returned early. The loop then runs over all of a,
    // with zeros standing in where b is shorter, so its length depends on a alone.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return differ == 0;
}

WebSessions::Session WebSessions::Start(Clock::time_point now) {
    // Made before the lock is taken, so other sessions do not wait for the system's random bytes.
    Session session{RandomHex(16), RandomHex(16)};
    const MutexLock lock(mutex_);
    // The oldest goes when too many are open: logins never fill the memory.
    while (sessions_.size() >= MaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            // Oldest means longest unused, not first started.
            if (it->second.Used < oldest->second.Used) {
                oldest = it;
            }
        }
        sessions_.erase(oldest);
    }
    sessions_[session.Id] = {session.FormToken, now, now};
    return session;
}

std::optional<WebSessions::Session> WebSessions::Find(const std::string& id, Clock::time_point now) {
    const MutexLock lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    // Exactly at a limit the session still holds, as in Open.
    if (now - found->second.Started > Lifetime || now - found->second.Used > IdleTime) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.Used = now;
    return Session{found->first, found->second.FormToken};
}

bool WebSessions::Open(const std::string& id, Clock::time_point now) {
    const MutexLock lock(mutex_);
    const auto found = sessions_.find(id);
    // Used stays as it was, and an expired session is left for Find or Start to remove.
    return found != sessions_.end() && now - found->second.Started <= Lifetime &&
           now - found->second.Used <= IdleTime;
}

void WebSessions::End(const std::string& id) {
    const MutexLock lock(mutex_);
    sessions_.erase(id);
}

std::chrono::seconds LoginThrottle::WaitFor(const std::string& address, Clock::time_point now) {
    using std::chrono::seconds;
    const MutexLock lock(mutex_);
    const auto found = addresses_.find(address);
    if (found == addresses_.end() || found->second.Failures < 5) {
        return seconds(0);
    }
    // The fifth failure gives 1 s, the sixth 2 s, the thirteenth 256 s; the fourteenth would give
    // 512 s and is cut to 300. Stopping at 9 keeps the shift small however many failures there
    // are.
    const int doublings = std::min(found->second.Failures - 5, 9);
    const seconds delay = std::min<seconds>(seconds(1LL << doublings), std::chrono::minutes(5));
    const auto ready = found->second.Last + delay;
    // Rounded up, since 300 ms left would otherwise become 0, which means the address may try now.
    return ready > now ? std::chrono::ceil<seconds>(ready - now) : seconds(0);
}

void LoginThrottle::Failed(const std::string& address, Clock::time_point now) {
    const MutexLock lock(mutex_);
    Record& record = addresses_[address];
    // An address that has not failed for an hour starts again.
    if (now - record.Last > std::chrono::hours(1)) {
        record.Failures = 0;
    }
    ++record.Failures;
    record.Last = now;
    // Many addresses do not fill the memory: past 4096 of them, those quiet for a quarter of an hour go
    // (their delay, at most five minutes, is over).
    if (addresses_.size() > 4096) {
        // erase gives the next element, as the erased iterator can no longer be advanced.
        for (auto it = addresses_.begin(); it != addresses_.end();) {
            it = now - it->second.Last > std::chrono::minutes(15) ? addresses_.erase(it) : std::next(it);
        }
    }
}

void LoginThrottle::Succeeded(const std::string& address) {
    const MutexLock lock(mutex_);
    addresses_.erase(address);
}

std::optional<bool> PasswordChecks::Check(const std::string& address, const std::string& encodedHash,
                                          std::string_view password) {
    {
        const MutexLock lock(mutex_);
        // count_ includes the check that is running. Looking up waiting_[address] may create an
        // entry of zero, which is removed before the refusal so that refused addresses do not pile
        // up.
        if (count_ >= MaxWaiting || waiting_[address] > 0) {
            if (waiting_[address] == 0) {
                waiting_.erase(address);
            }
            return std::nullopt;
        }
        ++waiting_[address];
        ++count_;
    }
    // A check's 19 MiB come straight from the system and go straight back to it: otherwise the allocator
    // of each server thread would keep them after its first check (four threads, 80 MB after a burst).
    static const bool mapped = ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1;
    (void)mapped;
    bool matches = false;
    {
        // mutex_ is free while the hash is computed, so further callers can be counted or refused
        // at once instead of queueing behind it.
        const MutexLock one(running_);
        matches = WebPasswordMatches(encodedHash, password);
    }
    const MutexLock lock(mutex_);
    if (--waiting_[address] == 0) {
        waiting_.erase(address);
    }
    --count_;
    return matches;
}

} // namespace velisara
