#include "app/ServiceManager.h"

#include <cstdint>
#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace velisara {

ServiceManager::ServiceManager() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    listening_ = socket != nullptr && *socket != '\0';
    std::uint64_t microseconds = 0;
    if (listening_ && sd_watchdog_enabled(0, &microseconds) > 0 && microseconds > 0) {
        watchdogPing_ = std::chrono::milliseconds(std::max<std::uint64_t>(microseconds / 2000, 1));
    }
}

void ServiceManager::Ready(const std::string& status) {
    if (!listening_) {
        return;
    }
    status_ = status;
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ServiceManager::Status(const std::string& status) {
    if (!listening_ || status == status_) {
        return;
    }
    status_ = status;
    sd_notify(0, ("STATUS=" + status).c_str());
}

void ServiceManager::Alive() {
    if (watchdogPing_) {
        sd_notify(0, "WATCHDOG=1");
    }
}

void ServiceManager::Stopping() {
    if (listening_) {
        sd_notify(0, "STOPPING=1\nSTATUS=Завершает работу");
    }
}

std::string ServiceStatusText(Application& app) {
    if (!app.Connection) {
        return "Читает настройки";
    }
    const std::string server = app.Connection->Host() + ":" + std::to_string(app.Connection->Port());
    if (!app.Connection->Connected()) {
        return "Не подключена к " + server + ", пробует снова каждые 5 секунд";
    }
    const TUsers& users = app.State().Users;
    int present = 0;
    for (int number = 1; number <= users.HighestFilled(); ++number) {
        if (users[number].Present && users[number].Nick != app.State().BotNick) {
            ++present;
        }
    }
    return "Подключена к " + server + ", пользователей: " + std::to_string(present);
}

} // namespace velisara
