#include "net/HostLookup.h"

#include "core/ThreadSafety.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <memory>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace velisara {
namespace {

bool IsAddress(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

} // namespace

std::vector<std::string> SystemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0) {
            addresses.emplace_back(text);
        }
    }
    return addresses;
}

std::optional<std::string> LookUpHost(const std::string& host, std::chrono::milliseconds timeout,
                                      const HostResolver& resolver) {
    if (IsAddress(host)) {
        return host;
    }
    if (timeout <= std::chrono::milliseconds(0)) {
        return std::nullopt; // no time to ask in: nobody is asked
    }
    struct Answer {
        Mutex mutex;
        std::condition_variable_any ready;
        bool done GUARDED_BY(mutex) = false;
        std::vector<std::string> addresses GUARDED_BY(mutex);
    };
    const auto answer = std::make_shared<Answer>();
    // The system's resolver cannot be interrupted: the look-up runs on a thread of its own, left to end
    // on its own on purpose once the time is up (it holds its answer, shared, and nothing else).
    std::thread([answer, host, resolver] {
        pthread_setname_np(pthread_self(), "lookup");
        std::vector<std::string> addresses;
        try {
            addresses = resolver(host);
        } catch (const std::exception&) {
            // No address, as for a name that has none.
        }
        const MutexLock lock(answer->mutex);
        answer->addresses = std::move(addresses);
        answer->done = true;
        answer->ready.notify_all();
    }).detach();
    Answer& waited = *answer;
    MutexLock lock(waited.mutex);
    if (!waited.ready.wait_for(lock, timeout, [&waited]() REQUIRES(waited.mutex) { return waited.done; }) ||
        waited.addresses.empty()) {
        return std::nullopt;
    }
    return waited.addresses.front();
}

} // namespace velisara
