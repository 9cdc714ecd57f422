#include "services/WeatherReplies.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"

#include <vector>

namespace velisara {

std::string ReplyWeather(const std::filesystem::path& store, std::string_view messageText) {
    return ReplyWeather(IniDocument::Load(store), messageText);
}

std::string ReplyWeather(const IniDocument& weather, std::string_view messageText) {
    if (const std::size_t quote = messageText.find('"'); quote != std::string_view::npos) {
        std::string name(messageText.substr(quote + 1));
        if (const std::size_t closing = name.find('"'); closing != std::string::npos) {
            name.erase(closing, 10);
        }
        return name.empty() ? std::string() : ReplyDayForecast(weather, name);
    }
    const int days = weather.ReadInteger("Renewed", "DCount", 6) == 6 ? 6 : 7;
    static const std::string heading = cp1251("Данные РосГидроМет РФ на ");
    static const std::string command = cp1251("!погода \"");
    std::string reply = heading + weather.ReadString("Renewed", "Date", "###");
    for (int k = 1; k <= days; ++k) {
        const std::string number = std::to_string(k);
        reply += "\r\n" + command + number + "\" - " + weather.ReadString(number, "day", "###");
    }
    return reply;
}

std::string ReplyDayForecast(const std::filesystem::path& store, std::string_view section) {
    return ReplyDayForecast(IniDocument::Load(store), section);
}

std::string ReplyDayForecast(const IniDocument& weather, std::string_view section) {
    const auto value = [&](const char* key) { return weather.ReadString(section, key, "###"); };
    static const std::vector<std::string> t =
        cp1251({"Прогноз на ", " (ночью / днём)", "\r\nДавление: ", " мм. рт. ст.", "\r\nТемпература: ", "°",
                "\r\nКомментарий: ", "\r\nКоличество осадков: ", " мм.", "\r\nВлажность воздуха: ", "%",
                "\r\nНаправление ветра: ", "\r\nСкорость ветра: ", " м/с"});
    return t[0] + value("day") + t[1] + t[2] + value("press") + t[3] + t[4] + value("temp") + t[5] + t[6] +
           value("sign") + t[7] + value("osad") + t[8] + t[9] + value("vlag") + t[10] + t[11] +
           value("vetnapr") + t[12] + value("vetsila") + t[13];
}

} // namespace velisara
