#include "services/SmbShares.h"

#include "core/ThreadSafety.h"
#include "net/SharedLibrary.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <libsmbclient.h>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace velisara {
namespace {

// The functions of libsmbclient that a scan uses, looked up when the first scan starts.
struct SmbApi {
    SharedLibrary library{"libsmbclient.so.0"};
#define VELISARA_SMB(function) decltype(&::function) function = library.Find<decltype(::function)>(#function)
    VELISARA_SMB(smbc_new_context);
    VELISARA_SMB(smbc_free_context);
    VELISARA_SMB(smbc_init_context);
    VELISARA_SMB(smbc_setDebug);
    VELISARA_SMB(smbc_setLogCallback);
    VELISARA_SMB(smbc_setPort);
    VELISARA_SMB(smbc_setTimeout);
    VELISARA_SMB(smbc_setFunctionAuthDataWithContext);
    VELISARA_SMB(smbc_setOptionUseKerberos);
    VELISARA_SMB(smbc_setOptionFallbackAfterKerberos);
    VELISARA_SMB(smbc_getFunctionOpendir);
    VELISARA_SMB(smbc_getFunctionReaddir);
    VELISARA_SMB(smbc_getFunctionClosedir);
#undef VELISARA_SMB
};

// Loaded once; a library that could not be loaded is tried again at the next scan.
const SmbApi* Smb() {
    try {
        static const SmbApi api;
        return &api;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Anonymous: no workgroup, no user, no password.
void GuestLogin(SMBCCTX*, const char*, const char*, char* workgroup, int, char* user, int, char* password,
                int) {
    workgroup[0] = '\0';
    user[0] = '\0';
    password[0] = '\0';
}

void Quiet(void*, int, const char*) {}

SmbShare::Kind KindOf(unsigned type) {
    switch (type) {
    case SMBC_FILE_SHARE:
        return SmbShare::Kind::File;
    case SMBC_PRINTER_SHARE:
        return SmbShare::Kind::Printer;
    case SMBC_IPC_SHARE:
        return SmbShare::Kind::Ipc;
    default:
        return SmbShare::Kind::Other;
    }
}

// The address and port a listing connects to, to know its connections by.
struct Peer {
    sockaddr_storage Address{};
    bool Valid = false;
};

Peer PeerOf(const std::string& address, int port) {
    Peer peer;
    const std::string bare = address.substr(0, address.find('%'));
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&peer.Address);
        ::inet_pton(AF_INET, bare.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        peer.Valid = true;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer.Address);
               ::inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        peer.Valid = true;
    }
    return peer;
}

bool IsConnectedTo(int fd, const Peer& peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != peer.Address.ss_family) {
        return false;
    }
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        const auto& b = reinterpret_cast<const sockaddr_in&>(peer.Address);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(peer.Address);
    return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

// Shuts down every socket of the process that is connected to the peer: the library's waits on them end at
// once. Only shut down, never closed: the descriptors stay the library's, which closes them as it gives up.
void ShutDownConnectionsTo(const Peer& peer) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"), ::closedir);
    if (!listing) {
        return;
    }
    const int own = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) {
            continue;
        }
        // Only sockets, told by their link's name, without an operation on a descriptor that another thread
        // may be opening or closing right now.
        char link[64] = {};
        const std::string name = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(name.c_str(), link, sizeof link - 1) > 0 && std::strncmp(link, "socket:", 7) == 0 &&
            IsConnectedTo(static_cast<int>(fd), peer)) {
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        }
    }
}

// Cuts a listing's connections at its deadline, or when it is stopped, until the listing is over.
class ListingDeadline {
public:
    ListingDeadline(const Peer& peer, std::chrono::steady_clock::time_point deadline, std::stop_token stop)
        : thread_([this, peer, deadline, stop = std::move(stop)] { Watch(peer, deadline, stop); }) {}
    ~ListingDeadline() {
        {
            const MutexLock lock(mutex_);
            over_ = true;
        }
        changed_.notify_all();
    }
    ListingDeadline(const ListingDeadline&) = delete;
    ListingDeadline& operator=(const ListingDeadline&) = delete;
    bool Cut() const { return cut_; }

private:
    void Watch(const Peer& peer, std::chrono::steady_clock::time_point deadline,
               const std::stop_token& stop) {
        pthread_setname_np(pthread_self(), "scan-deadline");
        MutexLock lock(mutex_);
        changed_.wait_until(lock, stop, deadline, [this]() REQUIRES(mutex_) { return over_; });
        // Cut again and again until the library is out: it may connect anew after a cut.
        while (!over_) {
            cut_ = true;
            lock.Unlock();
            ShutDownConnectionsTo(peer);
            lock.Relock();
            changed_.wait_for(lock, std::chrono::milliseconds(20),
                              [this]() REQUIRES(mutex_) { return over_; });
        }
    }

    Mutex mutex_;
    std::condition_variable_any changed_;
    bool over_ GUARDED_BY(mutex_) = false; // the listing is done
    std::atomic<bool> cut_ = false;
    std::jthread thread_; // last: it uses the members above, and is joined first
};

} // namespace

std::string SmbHostName(const std::string& host) {
    std::string address = host;
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    const std::string bare = address.substr(0, address.find('%'));
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, bare.c_str(), &parsed) != 1) {
        return host;
    }
    // A name may neither start nor end with a dash: the empty groups at the ends get a zero.
    if (address.front() == ':') {
        address.insert(0, "0");
    }
    const std::size_t zone = address.find('%');
    if (address[(zone == std::string::npos ? address.size() : zone) - 1] == ':') {
        address.insert(zone == std::string::npos ? address.size() : zone, "0");
    }
    for (char& c : address) {
        c = c == ':' ? '-' : c == '%' ? 's' : c;
    }
    return address + ".ipv6-literal.net";
}

SmbListing ListSmbShares(const std::string& address, int port, std::chrono::milliseconds timeout,
                         const std::stop_token& stop) {
    SmbListing found;
    std::vector<SmbShare>& shares = found.Shares;
    const SmbApi* smb = Smb();
    if (smb == nullptr) {
        return found; // no libsmbclient: no host answers
    }
    const Peer peer = PeerOf(address, port);
    if (!peer.Valid) {
        return found;
    }
    const ListingDeadline deadline(peer, std::chrono::steady_clock::now() + timeout, stop);
    const auto done = [&] {
        found.Cut = deadline.Cut();
        return found;
    };
    const auto release = [smb](SMBCCTX* context) { smb->smbc_free_context(context, 1); };
    const std::unique_ptr<SMBCCTX, decltype(release)> context(smb->smbc_new_context(), release);
    if (!context) {
        return found;
    }
    SMBCCTX* c = context.get();
    smb->smbc_setDebug(c, 0);
    smb->smbc_setLogCallback(c, nullptr, Quiet);
    smb->smbc_setPort(c, static_cast<std::uint16_t>(port));
    smb->smbc_setTimeout(c, static_cast<int>(timeout.count()));
    smb->smbc_setFunctionAuthDataWithContext(c, GuestLogin);
    smb->smbc_setOptionUseKerberos(c, 0);
    smb->smbc_setOptionFallbackAfterKerberos(c, 1);
    if (!smb->smbc_init_context(c)) {
        return found;
    }
    const std::string url = "smb://" + SmbHostName(address) + "/";
    SMBCFILE* listing = smb->smbc_getFunctionOpendir(c)(c, url.c_str());
    if (!listing) {
        return done();
    }
    while (const smbc_dirent* entry = smb->smbc_getFunctionReaddir(c)(c, listing)) {
        shares.push_back({entry->name, KindOf(entry->smbc_type)});
    }
    smb->smbc_getFunctionClosedir(c)(c, listing);
    return done();
}

} // namespace velisara
