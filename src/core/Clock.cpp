#include "core/Clock.h"

#include <chrono>
#include <ctime>

namespace velisara {

double LocalTime::TimeOfDay() const {
    // The floating-point constants prevent integer division: 18:00:00 gives 64800 / 86400 = 0.75.
    return ((Hour * 60.0 + Minute) * 60.0 + Second + Millisecond / 1000.0) / 86400.0;
}

namespace {

// The number with at least width digits, zeros before it (the texts are made for every log line and every
// message a last-seen record notes: by hand, not by a format).
void AppendDigits(std::string& out, long long value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int pad = count; pad < width; ++pad) {
        out += '0';
    }
    while (count > 0) {
        out += digits[--count];
    }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

std::string LocalTime::ShortDate() const {
    std::string text;
    text.reserve(10);
    AppendDigits(text, Day, 2);
    text += '.';
    AppendDigits(text, Month, 2);
    text += '.';
    AppendDigits(text, Year, 4);
    return text;
}

std::string LocalTime::ShortTime() const {
    std::string text;
    text.reserve(5);
    AppendDigits(text, Hour, 2);
    text += ':';
    AppendDigits(text, Minute, 2);
    return text;
}

std::int64_t LocalMinutes(const LocalTime& time) {
    return DaysFromCivil(time.Year, static_cast<unsigned>(time.Month), static_cast<unsigned>(time.Day)) *
               1440 +
           time.Hour * 60 + time.Minute;
}

LocalTime LocalTimeOfMinutes(std::int64_t minutes) {
    const std::int64_t days = FloorDiv(minutes, 1440) + 719468;
    const std::int64_t minute = minutes - FloorDiv(minutes, 1440) * 1440;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    LocalTime time;
    time.Day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    time.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    time.Year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (time.Month <= 2));
    time.Hour = static_cast<int>(minute / 60);
    time.Minute = static_cast<int>(minute % 60);
    time.Second = 0;
    time.Weekday = 0;
    return time;
}

std::string LocalTime::LongTime() const {
    std::string text = ShortTime();
    text += ':';
    AppendDigits(text, Second, 2);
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
