// The forecast page: its table picked out of the HTML by plain text markers, and the store "WEATHER"
// written from it.
#pragma once

#include "services/WeatherDays.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

// Reads the forecast table of the page (CP1251 bytes as received) into days and returns the number of
// days, 6 or 7. Days keep what the page does not replace (the weekday of a heading that names none). Throws
// std::out_of_range when the page has fewer table cells than its number of days needs; days are then
// unchanged.
int ParseWeatherPage(std::string_view page, WeatherDays& days);

// The store's text for the first dayCount days: "[Renewed]" with the date and the count, then one section
// per day; lines end with CR LF.
std::string WeatherStoreText(const WeatherDays& days, int dayCount);

// Replaces the store with the text for the first dayCount days, atomically. Throws FileError.
void WriteWeatherStore(const std::filesystem::path& store, const WeatherDays& days, int dayCount);

} // namespace velisara
