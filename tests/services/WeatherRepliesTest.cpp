/*
 * Checks the answers to the weather command, which are made from the store file alone. Each test
 * writes a store of numbered days, asks through Reply and compares with a text built from the same
 * numbers, so a value taken from the wrong day or field shows at once. Messages go in as CP1251
 * and replies are compared as UTF-8. The file is read anew for each question, so a test may
 * rewrite or remove it between two of them.
 */
#include "services/WeatherReplies.h"

#include "core/Cp1251.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

std::string Section(int d) {
    const std::string n = std::to_string(d);
    // Each value carries the day's number: day 3 has the pressure "743 / 753" and the temperature
    // "-3 °/ -13". The degree sign is written as its CP1251 byte, because this text goes to the
    // file without conversion.
    return "[" + n + "]\r\nday=day" + n + "\r\npress=74" + n + " / 75" + n + "\r\ntemp=-" + n + " \xB0/ -1" +
           n + "\r\nsign=sign" + n + "\r\nosad=0." + n + "\r\nvlag=8" + n + "\r\nvetnapr=N" + n +
           "\r\nvetsila=" + n + "\r\n\r\n";
}

class WeatherReplies : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path store = dir / "WEATHER";
    void Store(int days) {
        std::string text = "[Renewed]\r\nDate=day1\r\nDCount=" + std::to_string(days) + "\r\n\r\n";
        for (int d = 1; d <= days; ++d) {
            text += Section(d);
        }
        test::WriteFile(store, text);
    }
    std::string Reply(const std::string& utf8) { return Cp1251ToUtf8(ReplyWeather(store, cp1251(utf8))); }
};

std::string List(int days, const std::string& date, const std::string& dayPrefix) {
    std::string list = "Данные РосГидроМет РФ на " + date;
    for (int k = 1; k <= days; ++k) {
        // Days count from 1, as the sections do. A missing day shows as a bare "###" with no
        // number after it.
        list += "\r\n!погода \"" + std::to_string(k) + "\" - " +
                (dayPrefix == "###" ? "###" : dayPrefix + std::to_string(k));
    }
    return list;
}

std::string Forecast(const std::string& n) {
    // Built apart from the numbered text because a missing value is replaced whole: the
    // temperature is "###°" and not two halves around a slash.
    if (n == "###") {
        return "Прогноз на ### (ночью / днём)\r\nДавление: ### мм. рт. ст.\r\nТемпература: "
               "###°\r\nКомментарий: "
               "###\r\nКоличество осадков: ### мм.\r\nВлажность воздуха: ###%\r\nНаправление ветра: "
               "###\r\nСкорость ветра: ### м/с";
    }
    return "Прогноз на day" + n + " (ночью / днём)\r\nДавление: 74" + n + " / 75" + n +
           " мм. рт. ст.\r\nТемпература: -" + n + " °/ -1" + n + "°\r\nКомментарий: sign" + n +
           "\r\nКоличество осадков: 0." + n + " мм.\r\nВлажность воздуха: 8" + n +
           "%\r\nНаправление ветра: N" + n + "\r\nСкорость ветра: " + n + " м/с";
}

TEST_F(WeatherReplies, TheListHasAsManyDaysAsTheStore) {
    Store(7);
    EXPECT_EQ(Reply("!погода"), List(7, "day1", "day"));
    EXPECT_EQ(Reply("!погода 3"), List(7, "day1", "day")); // no quotes: the list
    Store(6);
    EXPECT_EQ(Reply("!ПОГОДА"), List(6, "day1", "day"));
    std::filesystem::remove(store);
    // With no store the list still has six lines, so six is the count used when DCount cannot be
    // read.
    EXPECT_EQ(Reply("!погода"), List(6, "###", "###"));
}

TEST_F(WeatherReplies, ADayInQuotesGivesItsForecast) {
    Store(7);
    // The quoted text is used as a section name and not checked as a number. In the last case the
    // ten characters are the quote, a blank, "завтра", a blank and "у"; no section is called
    // "3тром", so each value falls back to "###".
    const struct {
        const char* message;
        std::string reply;
    } cases[] = {
        {"!погода \"3\"", Forecast("3")},
        {"!погода \"3", Forecast("3")},                  // no closing quote
        {"!погода \"9\"", Forecast("###")},              // past the store's days
        {"!погода \"\"", ""},                            // nothing between the quotes
        {"!погода \"3\" завтра утром", Forecast("###")}, // ten characters from the closing quote go: "3тром"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reply(c.message), c.reply) << c.message;
    }
    std::filesystem::remove(store);
    EXPECT_EQ(Reply("!погода \"1\""), Forecast("###"));
}

} // namespace
} // namespace velisara
