#include "core/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velisara {

double LocalTime::TimeOfDay() const {
    return ((Hour * 60.0 + Minute) * 60.0 + Second + Millisecond / 1000.0) / 86400.0;
}

std::string LocalTime::ShortDate() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", Day, Month, Year);
    return text;
}

std::string LocalTime::LongTime() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", Hour, Minute, Second);
    return text;
}

LocalTime SystemClock::Now() const {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The calendar of a second is worked out once: every message asks the time, several times.
    thread_local std::time_t lastSeconds = -1;
    thread_local std::tm parts{};
    if (seconds != lastSeconds) {
        ::localtime_r(&seconds, &parts);
        lastSeconds = seconds;
    }
    LocalTime time;
    time.Year = parts.tm_year + 1900;
    time.Month = parts.tm_mon + 1;
    time.Day = parts.tm_mday;
    time.Hour = parts.tm_hour;
    time.Minute = parts.tm_min;
    time.Second = parts.tm_sec;
    time.Millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    time.Weekday = parts.tm_wday;
    return time;
}

} // namespace velisara
