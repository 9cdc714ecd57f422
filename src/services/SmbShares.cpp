#include "services/SmbShares.h"

#include "net/SharedLibrary.h"

#include <arpa/inet.h>
#include <libsmbclient.h>
#include <memory>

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

std::vector<SmbShare> ListSmbShares(const std::string& host, int port, std::chrono::milliseconds timeout) {
    std::vector<SmbShare> shares;
    const SmbApi* smb = Smb();
    if (smb == nullptr) {
        return shares; // no libsmbclient: no host answers
    }
    const auto release = [smb](SMBCCTX* context) { smb->smbc_free_context(context, 1); };
    const std::unique_ptr<SMBCCTX, decltype(release)> context(smb->smbc_new_context(), release);
    if (!context) {
        return shares;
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
        return shares;
    }
    const std::string url = "smb://" + host + "/";
    SMBCFILE* listing = smb->smbc_getFunctionOpendir(c)(c, url.c_str());
    if (!listing) {
        return shares;
    }
    while (const smbc_dirent* entry = smb->smbc_getFunctionReaddir(c)(c, listing)) {
        shares.push_back({entry->name, KindOf(entry->smbc_type)});
    }
    smb->smbc_getFunctionClosedir(c)(c, listing);
    return shares;
}

} // namespace velisara
