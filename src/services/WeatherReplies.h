// "!погода": the days of the weather store, or one day's forecast.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

// Without a double quote in the message: the list of the days of the store. With one: the forecast of the
// section named between the quotes (an empty name gives an empty reply).
std::string ReplyWeather(const std::filesystem::path& store, std::string_view messageText);

// The forecast of one section of the store, "###" for every value it lacks.
std::string ReplyDayForecast(const std::filesystem::path& store, std::string_view section);

} // namespace velisara
