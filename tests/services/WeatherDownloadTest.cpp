#include "services/WeatherDownload.h"

#include "bot/Help.h"
#include "chat/BotIdentity.h"
#include "core/IniFile.h"
#include "support/BotFixture.h"
#include "support/ForecastPage.h"
#include "support/HttpTestServer.h"
#include "support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;
using test::ForecastPage;
using test::ReadFile;
using test::WriteFile;

class WeatherDownload : public test::BotFixture {
protected:
    test::HttpTestServer server;
    // DCount is 6 here while the full test page gives 7, so a store that was rewritten cannot be
    // mistaken for this one.
    const std::string oldStore = "[Renewed]\r\nDate=old\r\nDCount=6\r\n\r\n";

    void SetUp() override {
        BotFixture::SetUp();
        WriteFile(home / "WEATHER", oldStore);
        Start("[Weather]\r\nURL=" + server.Url() + "\r\n");
    }
    WeatherLoader& Weather() { return app->Started().Weather; }
    bool WaitForTheLoad() {
        return loop.RunUntil([&] { return !Weather().Loading; }, 10s);
    }
    bool Logged(const std::string& utf8) const {
        const auto log = Log();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.find(utf8) != std::string::npos; });
    }
};

TEST_F(WeatherDownload, APageFillsTheStoreAndTheDaysAndWeatherAnswersFromIt) {
    server.RespondWith(200, ForecastPage());
    app->LoadWeather();
    EXPECT_TRUE(Weather().Loading);
    ASSERT_TRUE(WaitForTheLoad());
    EXPECT_EQ(IniFile(home / "WEATHER").ReadInteger("Renewed", "DCount", 0), 7);
    // Sections of the store count from 1 and Days from 0: section "3" is the third day, while
    // Days[6] is the seventh.
    EXPECT_EQ(Cp1251ToUtf8(IniFile(home / "WEATHER").ReadString("3", "day", "")), "Среда 23 декабря");
    EXPECT_EQ(Cp1251ToUtf8(Weather().Days[6].day), "Воскресенье 27 декабря");
    EXPECT_TRUE(Logged("Погода загружена: дней в прогнозе 7."));
    EXPECT_TRUE(window.MessageBoxes.empty());
    Join("pc1", "Ann");
    sent.clear();
    Whisper("pc1", cp1251("!погода"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(Cp1251ToUtf8(Data(sent[1], 2)),
                ::testing::StartsWith("Данные РосГидроМет РФ на Понедельник 21 декабря\r\n!погода \"1\" - "));
}

TEST_F(WeatherDownload, AFailedFetchShowsTheMessageAndChangesNothing) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"404", [&] { server.RespondWith(404, ForecastPage()); }},
        {"500", [&] { server.RespondWith(500, ForecastPage()); }},
        {"no answer", [&] { server.StaySilent(); }},
        {"refused",
         [&] {
             app->Started().Identity.WeatherURL =
                 "http://127.0.0.1:" + std::to_string(test::FreePort()) + "/";
         }},
        {"not http", [&] { app->Started().Identity.WeatherURL = "ftp://127.0.0.1/forecasts"; }},
    };
    for (const auto& c : cases) {
        window.MessageBoxes.clear();
        c.arrange();
        app->LoadWeather();
        ASSERT_TRUE(WaitForTheLoad()) << c.name;
        EXPECT_EQ(ReadFile(home / "WEATHER"), oldStore) << c.name;
        EXPECT_EQ(Weather().Days[0], WeatherDay{}) << c.name;
        EXPECT_THAT(window.MessageBoxes, ::testing::ElementsAre(cp1251("Не получается соединиться!")))
            << c.name;
    }
}

TEST_F(WeatherDownload, TheBotGoesOnAnsweringWhileTheServerStallsAndASecondLoadIsRefused) {
    server.StaySilent();
    Join("pc1", "Ann");
    app->LoadWeather();
    // The second call comes while Loading is still true. It is only logged: the server sees one
    // request and the user one message box.
    app->LoadWeather();
    EXPECT_TRUE(Logged("Погода уже загружается: дождитесь конца загрузки."));
    sent.clear();
    Whisper("pc1", cp1251("!помощь")); // answered at once, long before the download gives up
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Data(sent[1], 2), ReplyHelp());
    EXPECT_TRUE(Weather().Loading);
    ASSERT_TRUE(WaitForTheLoad());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(window.MessageBoxes.size(), 1u);
}

TEST_F(WeatherDownload, APageWithTooFewCellsIsAnErrorOfTheEventAndLeavesTheStore) {
    std::vector<std::string> errors;
    loop.SetErrorHook([&](const std::exception& error) { errors.push_back(error.what()); });
    server.RespondWith(200, ForecastPage(55));
    app->LoadWeather();
    ASSERT_TRUE(WaitForTheLoad());
    loop.RunUntil([&] { return !errors.empty(); }, 1s);
    EXPECT_THAT(errors, ::testing::ElementsAre("на странице погоды 55 значений из 56 нужных"));
    EXPECT_TRUE(
        Logged("] Погода не загружена: на странице погоды 55 значений из 56 нужных")); // with its time
    EXPECT_EQ(ReadFile(home / "WEATHER"), oldStore);
    EXPECT_TRUE(window.MessageBoxes.empty());
    // The next load works again.
    server.RespondWith(200, ForecastPage());
    app->LoadWeather();
    ASSERT_TRUE(WaitForTheLoad());
    EXPECT_NE(ReadFile(home / "WEATHER"), oldStore);
}

} // namespace
} // namespace velisara
