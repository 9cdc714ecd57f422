// Parsing a seven-day forecast page of realistic size: about 100 KB of HTML around the table.
#include "core/Cp1251.h"
#include "services/WeatherPage.h"

#include <string>

#include <benchmark/benchmark.h>

namespace {

using namespace velisara;

// Builds the table of eight rows by seven columns between 500 and 150 filler paragraphs. At about
// 140 bytes each in CP1251, those 650 paragraphs make some 92 KB of the page.
std::string ForecastPage() {
    const char* weekdays[7] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                               "Пятница",     "Суббота", "Воскресенье"};
    const std::string filler =
        cp1251("<p>Погода в городе и области: наблюдения, прогнозы, предупреждения о "
               "неблагоприятных явлениях. Данные обновляются несколько раз в сутки.</p>\n");
    std::string page = "<!DOCTYPE html>\n<html><head><title>forecast</title></head>\n<body>\n";
    for (int i = 0; i < 500; ++i) {
        page += filler;
    }
    page += "<table class=forecast>\n<tr>\n";
    // Appends straight to the page, so cells must be made in reading order. The content brings its
    // own closing td tag.
    const auto cell = [&](const std::string& content) {
        page += "<td class=\"pogodaspacer\" align=\"center\"><span class=\"pogodacell>" + content + "\n";
    };
    for (int d = 0; d < 7; ++d) {
        cell(cp1251(std::string("<b>") + weekdays[d] + "</b><nobr>" + std::to_string(21 + d) +
                    " декабря</nobr></td>"));
    }
    // Each row first closes the one before it, the heading row included; the last is closed after
    // the loop. A cell's numbers tell its place: column 2 of row 3 holds 742 and 3.
    for (int row = 1; row < 8; ++row) {
        page += "</tr>\n<tr>\n";
        for (int d = 0; d < 7; ++d) {
            cell(std::to_string(740 + d) + " &nbsp;&frasl;&nbsp; " + std::to_string(row) + "</td>");
        }
    }
    page += "</tr>\n</table>\n";
    for (int i = 0; i < 150; ++i) {
        page += filler;
    }
    return page + "</body></html>\n";
}

void BM_ParseWeatherPage(benchmark::State& state) {
    const std::string page = ForecastPage();
    WeatherDays days{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseWeatherPage(page, days));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ParseWeatherPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
