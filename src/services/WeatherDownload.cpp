#include "services/WeatherDownload.h"

#include "chat/BotLog.h"
#include "core/Cp1251.h"
#include "services/WeatherPage.h"

#include <stdexcept>

namespace velisara {

WeatherLoader::WeatherLoader(MainLoop& loop, BotLog& log, std::filesystem::path store, HttpLimits limits)
    : log_(log), store_(std::move(store)), limits_(limits), worker_(loop, "weather") {}

void WeatherLoader::Loaded(const std::string& page) {
    Loading = false;
    WeatherDays days = Days;
    int count = 0;
    try {
        count = ParseWeatherPage(page, days);
    } catch (const std::out_of_range& shortPage) {
        LogFailure(shortPage.what()); // as every failed load is; the error itself goes to the error popup
        throw;
    }
    WriteWeatherStore(store_, days, count);
    Days = days;
    static const std::string loaded = cp1251("Погода загружена: дней в прогнозе ");
    log_.Add(ChatText(loaded + std::to_string(count) + "."), LogKind::Event);
}

void WeatherLoader::LogFailure(const std::string& why) {
    static const std::string cause = cp1251("Погода не загружена: ");
    log_.Add(ChatText(cause + Utf8ToCp1251(why)), LogKind::Trouble);
}

void WeatherLoader::Failed(const std::string& why) {
    Loading = false;
    LogFailure(why);
    log_.ShowMessageBox(ChatText(cp1251("Не получается соединиться!")));
}

void WeatherLoader::Load(const std::string& url) {
    if (Loading) {
        log_.Add(ChatText(cp1251("Погода уже загружается: дождитесь конца загрузки.")), LogKind::Event);
        return;
    }
    Loading = true;
    static const std::string loading = cp1251("Загрузка погоды: ");
    log_.Add(ChatText(loading + Utf8ToCp1251(url)), LogKind::Event);
    // The worker's results run on the main loop only while it is not stopped, and it stops before this
    // loader goes: they may use it.
    worker_.Submit(
        [this, url, limits = limits_](const std::stop_token& stop, const WorkerThread::Post& toMainLoop) {
            std::string page;
            try {
                page = HttpGet(url, limits, stop);
            } catch (const HttpError& error) {
                toMainLoop([this, why = std::string(error.what())] { Failed(why); });
                return;
            }
            toMainLoop([this, page = std::move(page)] { Loaded(page); });
        });
}

void WeatherLoader::Stop() {
    worker_.Stop();
    // A dropped result reaches neither Loaded nor Failed, so the flag is cleared here.
    Loading = false;
}

} // namespace velisara
