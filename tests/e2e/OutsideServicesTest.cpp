// The outside services through the real programs: the operator's weather load from a web server, then
// "!погода" from the store it wrote, and "!скан" of a real SMB server.
#include "BotWorld.h"
#include "core/Cp1251.h"
#include "support/ForecastPage.h"
#include "support/HttpTestServer.h"
#include "support/SambaServer.h"
#include "support/TempDir.h"

namespace velisara::test {
namespace {

class OutsideServices : public BotWorld {
protected:
    // The relay, the bot connected to it, and a chat user who has had the board.
    std::unique_ptr<ChildProcess> StartWithAUser() {
        StartRelay();
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
        auto peer = Peer("Вася");
        peer->Expect("the board", StartsWith("BOARD\t"));
        return peer;
    }
};

TEST_F(OutsideServices, TheOperatorLoadsTheWeatherAndUsersAskForIt) {
    HttpTestServer web;
    web.RespondWith(200, ForecastPage());
    IniFile(home / "Velisara.ini").WriteString("Weather", "URL", web.Url());
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    bot->WriteLine("/weather");
    bot->Expect("the load", Contains("] Погода загружена: дней в прогнозе 7."));
    EXPECT_EQ(Cp1251ToUtf8(IniFile(home / "WEATHER").ReadString("Renewed", "Date", "")),
              "Понедельник 21 декабря");
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("/msg Велисара !погода \"2\"");
    const auto forecast = peer->Expect("the forecast of day 2", IsPrivateText);
    ASSERT_TRUE(forecast);
    const std::string start =
        "Прогноз на Вторник 22 декабря (ночью / днём)\\r\\nДавление: 741 / 750 мм. рт. ст.";
    EXPECT_EQ(SplitTabs(*forecast)[4].substr(0, start.size()), start);
}

TEST_F(OutsideServices, AFailedWeatherLoadSaysSoInTheLog) {
    IniFile(home / "Velisara.ini")
        .WriteString("Weather", "URL", "http://127.0.0.1:" + std::to_string(FreePort()) + "/forecasts");
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    bot->WriteLine("/weather");
    bot->Expect("the message", Contains("] Не получается соединиться!"));
    EXPECT_FALSE(std::filesystem::exists(home / "WEATHER"));
}

TEST_F(OutsideServices, AWeatherPageWithoutEndIsCutWhileTheBotGoesOnAnswering) {
    HttpTestServer web;
    web.RespondWith(200, ForecastPage());
    IniFile(home / "Velisara.ini").WriteString("Weather", "URL", web.Url());
    auto peer = StartWithAUser();
    // A first load brings in the web library, so that the peak below is the endless page's alone.
    bot->WriteLine("/weather");
    bot->Expect("the first load", Contains("] Погода загружена: дней в прогнозе 7."));
    const std::string store = ReadFile(home / "WEATHER");
    const long before = StatusKilobytes(bot->Pid(), "VmHWM");
    web.SendWithoutEnd();
    bot->WriteLine("/weather");
    peer->WriteLine("/msg Велисара !помощь");
    peer->Expect("the help", IsPrivateText);
    bot->Expect("the reason", Contains("страница больше 4096 КБ, загрузка прервана"), 30s);
    bot->Expect("the message", Contains("] Не получается соединиться!"));
    const long bound = SanitizerBuild ? 160 * 1024 : 24 * 1024; // shadow memory grows with what the bot holds
    EXPECT_LT(StatusKilobytes(bot->Pid(), "VmHWM") - before, bound) << "kilobytes more at the peak";
    EXPECT_EQ(ReadFile(home / "WEATHER"), store);
    peer->WriteLine("/msg Велисара !помощь");
    peer->Expect("the help once more", IsPrivateText);
}

TEST_F(OutsideServices, AUserScansTheSharesOfAHost) {
    SambaServer samba;
    ASSERT_TRUE(samba.Running()) << "smbd cannot run here, so the scan cannot be shown to work";
    IniFile(home / "Velisara.ini").WriteInteger("Network", "SmbPort", samba.Port());
    auto peer = StartWithAUser();
    peer->WriteLine("/msg Велисара !скан \"127.0.0.1\"");
    peer->Expect("the receipt", StartsWith("RECEIVED\t"));
    const auto shares = peer->Expect("the shares", IsPrivateText, std::chrono::seconds(15));
    ASSERT_TRUE(shares);
    // The peer shows line ends as \r\n and a backslash as \\.
    EXPECT_EQ(SplitTabs(*shares)[4], R"(По вашему запросу найдены:\r\n\\\\127.0.0.1\\Music\r\n)"
                                     R"(\\\\127.0.0.1\\Docs\r\n\\\\127.0.0.1\\Printer1\r\n)");
}

} // namespace
} // namespace velisara::test
