/*
 * Reports the bot's state to systemd through functions loaded at run time, and builds the status
 * line it shows. The constructor decides once whether there is anyone to report to; systemd_ stays
 * null otherwise, and Notify then drops every message. Ready and Status share status_, so a
 * repeated status text is not sent again.
 */
#include "app/ServiceManager.h"

#include "net/SharedLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <systemd/sd-daemon.h>

namespace velisara {

// libsystemd's two functions, loaded only when a service manager listens: a bot started any other way does
// not carry the library (and the compression and crypto libraries behind it) in its memory.
struct ServiceManager::Systemd {
    // Must stay the first member: members are initialised in declaration order, and both lookups
    // below need the library open.
    SharedLibrary library{"libsystemd.so.0"};
    decltype(&::sd_notify) notify = library.Find<decltype(::sd_notify)>("sd_notify");
    decltype(&::sd_watchdog_enabled) watchdogEnabled =
        library.Find<decltype(::sd_watchdog_enabled)>("sd_watchdog_enabled");
};

ServiceManager::ServiceManager() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') {
        return;
    }
    try {
        systemd_ = std::make_unique<Systemd>();
    } catch (const std::runtime_error&) {
        return; // without libsystemd the bot runs as a simple service would
    }
    std::uint64_t microseconds = 0;
    // Zero means no watchdog and a negative result is an error; both leave watchdogPing_ empty, so
    // Alive sends nothing. Halving and converting to milliseconds is one division: 30000000
    // becomes 15000. Below 2000 it would give 0, hence the minimum of 1.
    if (systemd_->watchdogEnabled(0, &microseconds) > 0 && microseconds > 0) {
        watchdogPing_ = std::chrono::milliseconds(std::max<std::uint64_t>(microseconds / 2000, 1));
    }
}

ServiceManager::~ServiceManager() = default;

void ServiceManager::Notify(const std::string& message) {
    if (systemd_) {
        // The 0 keeps NOTIFY_SOCKET in the environment, which later calls still need.
        systemd_->notify(0, message.c_str());
    }
}

void ServiceManager::Ready(const std::string& status) {
    status_ = status;
    Notify("READY=1\nSTATUS=" + status);
}

void ServiceManager::Status(const std::string& status) {
    if (!systemd_ || status == status_) {
        return;
    }
    status_ = status;
    Notify("STATUS=" + status);
}

void ServiceManager::Alive() {
    if (watchdogPing_) {
        Notify("WATCHDOG=1");
    }
}

void ServiceManager::Stopping() {
    Notify("STOPPING=1\nSTATUS=Завершает работу");
}

std::string ServiceStatusText(Application& app) {
    const ChatConnection* connection = app.Connection();
    if (connection == nullptr) {
        return "Читает настройки";
    }
    const std::string server = connection->Host() + ":" + std::to_string(connection->Port());
    if (!connection->Connected()) {
        return "Не подключена к " + server + ", пробует снова каждые 5 секунд";
    }
    const ChatText bot = app.BotNick();
    int present = 0;
    for (const ChatText& nick : app.PresentNicks()) {
        // The bot's own nick is left out of the count.
        present += nick != bot ? 1 : 0;
    }
    return "Подключена к " + server + ", пользователей: " + std::to_string(present);
}

} // namespace velisara
