// The forecast of the days that the last weather load brought, kept for the whole run.
#pragma once

#include <array>
#include <string>

namespace velisara {

// One day's forecast, texts from the page (CP1251), each value night / day where the page gives both.
struct WeatherDay {
    std::string day;     // weekday and date, at most 50 characters
    std::string press;   // air pressure in mm of mercury, at most 15
    std::string temp;    // temperature, at most 15
    std::string sign;    // the page's comment, at most 50
    std::string osad;    // precipitation in mm, at most 15
    std::string vlag;    // humidity in per cent, at most 15
    std::string vetnapr; // wind direction, at most 15
    std::string vetsila; // wind speed in m/s, at most 15
    bool operator==(const WeatherDay&) const = default;
};

using WeatherDays = std::array<WeatherDay, 7>;

} // namespace velisara
