// Word to the service manager that started the bot as a notify service: ready, stopping, a status line,
// and that the main loop is alive (its watchdog). Started any other way (no NOTIFY_SOCKET in the
// environment), every call does nothing.
#pragma once

#include "app/Application.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velisara {

class ServiceManager {
public:
    ServiceManager();
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Whether a service manager listens.
    bool Listening() const { return systemd_ != nullptr; }
    // How often the watchdog wants to hear from the bot (half its time); nothing when it is off.
    std::optional<std::chrono::milliseconds> WatchdogPing() const { return watchdogPing_; }

    // The settings and files are read: ready, with the first status line.
    void Ready(const std::string& status);
    // The status line (UTF-8), sent only when it differs from the last one.
    void Status(const std::string& status);
    // The main loop still turns.
    void Alive();
    // Quitting has begun.
    void Stopping();

private:
    struct Systemd;
    void Notify(const std::string& message);

    std::unique_ptr<Systemd> systemd_; // while a service manager listens
    std::optional<std::chrono::milliseconds> watchdogPing_;
    std::string status_;
};

// The status line of a running bot (UTF-8): «Подключена к 127.0.0.1:6666, пользователей: 12», or that it is
// not connected and tries again.
std::string ServiceStatusText(Application& app);

} // namespace velisara
