#include "services/WeatherDownload.h"

#include "chat/BotState.h"
#include "core/Cp1251.h"
#include "net/HttpClient.h"
#include "services/WeatherPage.h"

namespace velisara {
namespace {

void Loaded(BotState& state, const std::string& page) {
    state.WeatherLoading = false;
    TWeatherDays days = state.WeatherDays;
    const int count = ParseWeatherPage(page, days);
    WriteWeatherStore(state.WeatherPath(), days, count);
    state.WeatherDays = days;
    static const std::string loaded = cp1251("Погода загружена: дней в прогнозе ");
    state.Log(loaded + std::to_string(count) + ".", "silver");
}

void Failed(BotState& state, const std::string& why) {
    state.WeatherLoading = false;
    static const std::string cause = cp1251("Погода не загружена: ");
    state.Log(cause + Utf8ToCp1251(why), "silver");
    state.ShowMessageBox(cp1251("Не получается соединиться!"));
}

} // namespace

void LoadWeather(BotState& state) {
    if (state.WeatherLoading) {
        state.Log(cp1251("Погода уже загружается: дождитесь конца загрузки."), "silver");
        return;
    }
    state.WeatherLoading = true;
    static const std::string loading = cp1251("Загрузка погоды: ");
    state.Log(loading + Utf8ToCp1251(state.WeatherURL), "silver");
    const std::string url = state.WeatherURL;
    const HttpLimits timing = state.Env().WeatherLimits;
    BotState* target = &state;
    state.WeatherWorker.Submit(
        [url, timing, target](const std::atomic<bool>& stopping, const WorkerThread::Post& toMainLoop) {
            std::string page;
            try {
                page = HttpGet(url, timing, &stopping);
            } catch (const HttpError& error) {
                toMainLoop([target, why = std::string(error.what())] { Failed(*target, why); });
                return;
            }
            toMainLoop([target, page = std::move(page)] { Loaded(*target, page); });
        });
}

} // namespace velisara
