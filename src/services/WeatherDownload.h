// The operator's weather load: the forecast page is fetched off the main loop, then parsed and stored on it.
#pragma once

namespace velisara {

class BotState;

// Starts fetching the page of the setting "URL" of "Weather"; the bot goes on answering meanwhile. When the
// page has come, it is parsed and the store "WEATHER" and the state's WeatherDays are replaced; a page with
// too few table cells throws out of the main loop's task (the error popup), leaving both as they were. A
// failed fetch shows "Не получается соединиться!" and changes nothing. A second load while one runs is
// refused with a log line.
void LoadWeather(BotState& state);

} // namespace velisara
