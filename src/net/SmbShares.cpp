#include "net/SmbShares.h"

#include <libsmbclient.h>
#include <memory>

namespace velisara {
namespace {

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

std::vector<SmbShare> ListSmbShares(const std::string& host, int port, std::chrono::milliseconds timeout) {
    std::vector<SmbShare> shares;
    const auto release = [](SMBCCTX* context) { smbc_free_context(context, 1); };
    const std::unique_ptr<SMBCCTX, decltype(release)> context(smbc_new_context(), release);
    if (!context) {
        return shares;
    }
    SMBCCTX* c = context.get();
    smbc_setDebug(c, 0);
    smbc_setLogCallback(c, nullptr, Quiet);
    smbc_setPort(c, static_cast<std::uint16_t>(port));
    smbc_setTimeout(c, static_cast<int>(timeout.count()));
    smbc_setFunctionAuthDataWithContext(c, GuestLogin);
    smbc_setOptionUseKerberos(c, 0);
    smbc_setOptionFallbackAfterKerberos(c, 1);
    if (!smbc_init_context(c)) {
        return shares;
    }
    const std::string url = "smb://" + host + "/";
    SMBCFILE* listing = smbc_getFunctionOpendir(c)(c, url.c_str());
    if (!listing) {
        return shares;
    }
    while (const smbc_dirent* entry = smbc_getFunctionReaddir(c)(c, listing)) {
        shares.push_back({entry->name, KindOf(entry->smbc_type)});
    }
    smbc_getFunctionClosedir(c)(c, listing);
    return shares;
}

} // namespace velisara
