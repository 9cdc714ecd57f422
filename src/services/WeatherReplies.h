// "!погода": the days of the weather store, or one day's forecast.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

class IniDocument;

// Without a double quote in the message: the list of the days of the store. With one: the forecast of the
// section named between the quotes (an empty name gives an empty reply). A store that is not there answers
// "###" for every value; one that cannot be read as a file (a FIFO, a folder, a link to a device or in a
// loop) throws FileError.
std::string ReplyWeather(const std::filesystem::path& store, std::string_view messageText);
// The same from the store's text as read (an empty document: as if it were not there).
std::string ReplyWeather(const IniDocument& weather, std::string_view messageText);

// The forecast of one section of the store, "###" for every value it lacks.
std::string ReplyDayForecast(const std::filesystem::path& store, std::string_view section);
std::string ReplyDayForecast(const IniDocument& weather, std::string_view section);

} // namespace velisara
