// Local time as the bot shows it, behind an interface so that tests can fix it.
#pragma once

#include <cstdint>
#include <string>

namespace velisara {

struct LocalTime {
    int Year = 2000, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    int Weekday = 6; // 0 = Sunday ... 6 = Saturday

    // Time of day as a fraction of a day, 0 <= value < 1.
    double TimeOfDay() const;
    // The short date and the time texts: day.month.year, hours:minutes:seconds and hours:minutes, such as
    // 22.12.2026, 14:03:27 and 14:03.
    std::string ShortDate() const;
    std::string LongTime() const;
    std::string ShortTime() const;
    bool operator==(const LocalTime&) const = default;
};

// The local clock's time as minutes since 1970-01-01 00:00 of the same clock: a count that days and months
// add up in, to tell ages and days apart; and the date and minute of such a count back (seconds, weekday and
// milliseconds left at zero).
std::int64_t LocalMinutes(const LocalTime& time);
LocalTime LocalTimeOfMinutes(std::int64_t minutes);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
};

class SystemClock : public Clock {
public:
    LocalTime Now() const override;
};

// A clock that stays where it is set.
class FixedClock : public Clock {
public:
    explicit FixedClock(LocalTime time = {}) : time_(time) {}
    LocalTime Now() const override { return time_; }
    void Set(const LocalTime& time) { time_ = time; }

private:
    LocalTime time_;
};

} // namespace velisara
