// The forecast page parser on any bytes: it reads a table or throws std::out_of_range, and the store it
// would write has the layout of its number of days.
#include "core/TextFile.h"
#include "services/WeatherPage.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velisara;
    WeatherDays days{};
    int count = 0;
    try {
        count = ParseWeatherPage(std::string_view(reinterpret_cast<const char*>(data), size), days);
    } catch (const std::out_of_range&) {
        return 0;
    }
    if (count != 6 && count != 7) {
        std::abort();
    }
    for (const WeatherDay& day : days) {
        if (day.day.size() > 50 || day.press.size() > 15 || day.temp.size() > 15 || day.sign.size() > 50 ||
            day.osad.size() > 15 || day.vlag.size() > 15 || day.vetnapr.size() > 15 ||
            day.vetsila.size() > 15) {
            std::abort();
        }
    }
    // A value with a line break of its own would add lines to the store.
    if (SplitLines(WeatherStoreText(days, count), false).size() != 4u + 10u * static_cast<unsigned>(count)) {
        std::abort();
    }
    return 0;
}
