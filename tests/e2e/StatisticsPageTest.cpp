// The statistics page of a real session: made by `velisarad --report` from the stores of a bot that chat
// users talked to, and shown by a real browser.
#include "BotWorld.h"
#include "core/Cp1251.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>

namespace velisara::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class StatisticsPage : public BotWorld {
protected:
    // velisarad with these arguments after --home, run to its end.
    std::unique_ptr<ChildProcess> Velisarad(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {(Bin / "velisarad").string(), "--home", home.Path().string()});
        auto program = std::make_unique<ChildProcess>("velisarad", std::move(arguments));
        EXPECT_TRUE(program->Wait(30s).has_value()) << program->Everything();
        return program;
    }
    // A chat user says each line in the common channel; the bot has logged them all when this returns.
    void Say(ChildProcess& peer, const std::string& nick, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            peer.WriteLine(line);
            bot->Expect("the line in the log", Contains("<" + nick + "> " + line));
        }
    }
    // The bot, started in a time zone: the chat's posts then fall into the hours of its clock there.
    void StartBotIn(const std::string& timeZone) {
        bot = std::make_unique<ChildProcess>("velisarad",
                                             std::vector<std::string>{"/usr/bin/env", "TZ=" + timeZone,
                                                                      (Bin / "velisarad").string(), "--home",
                                                                      home.Path().string()},
                                             home.Path());
        bot->Expect("the connection", Contains(MadeLine()));
    }
    void Quit() {
        bot->Signal(SIGTERM);
        ASSERT_EQ(bot->Wait(), 0) << bot->Everything();
        bot.reset();
    }
};

TEST_F(StatisticsPage, MadeFromTheCommandLineWhileTheBotRunsFromTheStoresAsTheyAre) {
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    auto ann = Peer("Аня");
    Say(*ann, "Аня", {"всем привет :)", "как дела?"});
    // The counts of a read are saved a moment after it is handled.
    for (int wait = 0; wait < 100 && IniFile(home / "Flooders").ReadInteger(cp1251("Аня"), "Posts", 0) < 2;
         ++wait) {
        std::this_thread::sleep_for(50ms);
    }

    // To standard output, while the bot runs: Activity is not saved before a minute has passed or the bot
    // quits, and the page says so.
    const auto out = Velisarad({"--report", "-"});
    EXPECT_EQ(out->Wait(), 0) << out->Everything();
    const std::string page = Joined(out->Output());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page.substr(0, 200);
    EXPECT_THAT(page, HasSubstr("<td class=\"nick\">Аня</td>"));
    EXPECT_THAT(page, HasSubstr("</html>"));
    EXPECT_THAT(out->Errors(), HasSubstr("Activity»: сообщения по часам и дням ещё не считались"));

    // To a file, given relative to the folder it is run in.
    auto file = std::make_unique<ChildProcess>("velisarad",
                                               std::vector<std::string>{(Bin / "velisarad").string(),
                                                                        "--home", home.Path().string(),
                                                                        "--report", "page.html"},
                                               home.Path() / "Диалоги");
    ASSERT_EQ(file->Wait(), 0) << file->Everything();
    EXPECT_THAT(Joined(file->Output()),
                HasSubstr("Страница статистики: " + (home / "Диалоги" / "page.html").string()));
    EXPECT_THAT(ReadFile(home / "Диалоги" / "page.html"), HasSubstr("<td class=\"nick\">Аня</td>"));

    // After a quit the posts by the hour are there too.
    bot->Signal(SIGTERM);
    ASSERT_EQ(bot->Wait(), 0);
    const auto after = Velisarad({"--report", "-"});
    EXPECT_THAT(after->Errors(), Not(HasSubstr("Activity")));
    EXPECT_THAT(Joined(after->Output()), HasSubstr("<text class=\"value\""));

    // What cannot be done is said, with the status of a usage error or of a problem with the home.
    test::WriteFile(home / "notes.txt", "my notes");
    for (const auto& [arguments, status, said] :
         std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
             {{"--report"}, 2, "после --report нужен файл"},
             {{"--report", ""}, 2, "после --report нужен файл"},
             {{"--report", "-", "--check"}, 2, "не сочетаются"},
             {{"--report", (home / "no" / "page.html").string()}, 1, "страница статистики не сделана"},
             {{"--report", (home / "Flooders").string()},
              1,
              "— файл самого бота, страница статистики не пишется"},
             {{"--report", (home / "Stats").string()},
              1,
              "— файл самого бота, страница статистики не пишется"},
             {{"--report", (home / "notes.txt").string()},
              1,
              "не страница статистики, и она не пишется поверх"},
             {{"--report", "/dev/zero"}, 1, "не обычный файл (FIFO, устройство или папка)"}}) {
        const auto refused = Velisarad(arguments);
        EXPECT_EQ(refused->Wait(), status) << arguments[0];
        EXPECT_THAT(refused->Errors(), HasSubstr(said));
    }
    // A standard output that cannot be written is a failure with its reason, not a page said to be made.
    const std::filesystem::path said = home.Path().parent_path() / (home.Path().filename().string() + "-err");
    const int full = std::system(("'" + (Bin / "velisarad").string() + "' --home '" + home.Path().string() +
                                  "' --report - >/dev/full 2>'" + said.string() + "'")
                                     .c_str());
    EXPECT_EQ(WEXITSTATUS(full), 1);
    EXPECT_THAT(test::ReadFile(said), HasSubstr("не записана в стандартный вывод: нет места на диске"));
    std::filesystem::remove(said);
    std::filesystem::remove(home / "Flooders");
    const auto without = Velisarad({"--report", "-"});
    EXPECT_EQ(without->Wait(), 1);
    EXPECT_THAT(without->Errors(), HasSubstr((home / "Flooders").string()));
    EXPECT_TRUE(without->Output().empty());
    // A target that is one of the bot's own files is refused before any store is read.
    const auto own = Velisarad({"--report", (home / "Stats").string()});
    EXPECT_EQ(own->Wait(), 1);
    EXPECT_THAT(own->Errors(), HasSubstr("— файл самого бота"));
    EXPECT_THAT(own->Errors(), Not(HasSubstr("Flooders")));
}

// The chat of a day: the bot runs in several time zones in turn, so that the posts fall into several hours
// of its clock, and quits after each (which saves the posts by the hour). A real browser then shows the page.
TEST_F(StatisticsPage, ARealBrowserShowsThePageOfAScriptedSession) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no chromium here (scripts/setup installs it)";
    }
    StartRelay();
    struct Round {
        const char* timeZone;
        std::vector<std::pair<std::string, std::vector<std::string>>> said;
        std::vector<std::string> nelox; // who sends "!нелох" this round
    };
    const std::vector<Round> rounds = {
        {"UTC-9", {{"Аня", {"доброе утро :)", "кто уже проснулся?"}}, {"Боб", {"я!"}}}, {"Аня"}},
        {"UTC-12",
         {{"Аня", {"обед скоро?", "пошли в столовую :)", "ура!"}},
          {"Боб", {"через пять минут", "занято :("}},
          {"<Ёжик>", {"а я с собой принёс"}}},
         {"Аня", "Боб"}},
        {"UTC-14",
         {{"Вася", {"кто-нибудь знает, где отчёт?", "нашёл :)"}},
          {"Аня", {"в общей папке", "lol", "не за что :-)"}},
          {"Кот&Пёс", {"мяу! гав!"}}},
         {"Аня"}},
        {"UTC-17",
         {{"Боб", {"по домам?", "до завтра :)"}},
          {"Оля", {"пока :(", "хорошего вечера!", "не забудьте выключить свет!!"}},
          {"Вася", {"пока"}},
          {"Аня", {"пока-пока :)"}}},
         {}},
        {"UTC-22", {{"Вася", {"кто не спит?", "скучно ((", "ладно, спокойной ночи"}}}, {"Вася"}},
    };
    std::map<std::string, std::unique_ptr<ChildProcess>> peers;
    for (const Round& round : rounds) {
        StartBotIn(round.timeZone);
        // The users already there answer the bot's arrival; a post before that would count for the
        // computer's name, as the chat has it for an unknown sender.
        std::set<std::string> waiting;
        for (const auto& [nick, peer] : peers) {
            waiting.insert("Появляется " + nick + ".");
        }
        while (!waiting.empty()) {
            const auto line = bot->Expect("the users already there", [&](const std::string& text) {
                return std::any_of(waiting.begin(), waiting.end(), [&](const std::string& arrival) {
                    return text.find(arrival) != std::string::npos;
                });
            });
            ASSERT_TRUE(line);
            std::erase_if(waiting, [&](const std::string& arrival) {
                return line->find(arrival) != std::string::npos;
            });
        }
        for (const auto& [nick, lines] : round.said) {
            if (!peers.contains(nick)) {
                peers[nick] = Peer(nick);
            }
            Say(*peers[nick], nick, lines);
        }
        for (const std::string& nick : round.nelox) {
            peers[nick]->WriteLine("/msg Велисара !нелох");
            bot->Expect("the !нелох in the log", Contains("<" + nick + "><Велисара> !нелох"));
        }
        Quit();
    }
    const std::filesystem::path page = home / "page.html";
    ASSERT_EQ(Velisarad({"--report", page.string()})->Wait(), 0);

    TempDir profile;
    const auto browser = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"/usr/bin/env", "HOME=" + profile.Path().string(), "chromium", "--headless",
                          "--no-sandbox", "--disable-gpu", "--user-data-dir=" + (profile / "data").string()});
        arguments.push_back("file://" + page.string());
        auto chromium = std::make_unique<ChildProcess>("chromium", std::move(arguments));
        EXPECT_EQ(chromium->Wait(120s), 0) << chromium->Everything();
        return chromium;
    };
    // The document as the browser built it: its title, every nick, the bars of 6 talkers, 24 hours and 7
    // days, and a nick of markup still a text.
    const std::string dom = Joined(browser({"--dump-dom"})->Output());
    EXPECT_THAT(dom, HasSubstr("<title>Статистика канала Main</title>"));
    EXPECT_EQ(Occurrences(dom, "class=\"bar\""), 7u + 24u + 7u) << dom;
    EXPECT_THAT(dom, HasSubstr("<td class=\"nick\">Велисара</td>"));
    EXPECT_THAT(dom, HasSubstr("<td class=\"nick\">&lt;Ёжик&gt;</td>"));
    EXPECT_THAT(dom, HasSubstr("<td class=\"nick\">Кот&amp;Пёс</td>"));
    EXPECT_THAT(dom, Not(HasSubstr("<Ёжик>")));
    EXPECT_THAT(dom, HasSubstr("НЕлох 3й ступени")); // Аня's, in the talkers' list and the ranks
    EXPECT_GE(Occurrences(dom, "<text class=\"value\""), 5u) << "the posts fell into five hours";

    // The picture: a PNG of the asked size with something drawn on it (a blank page packs into a few
    // hundred bytes). VELISARA_REPORT_SCREENSHOT keeps it, for docs/service.md.
    const std::filesystem::path shot = home / "page.png";
    browser({"--hide-scrollbars", "--window-size=1100,1900", "--screenshot=" + shot.string()});
    const std::string png = ReadFile(shot);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    const auto big = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) |
               (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(big(16), 1100u);
    EXPECT_EQ(big(20), 1900u);
    EXPECT_GT(png.size(), 40000u);
    // And on paper: the browser's print of it.
    const std::filesystem::path pdf = home / "page.pdf";
    browser({"--no-pdf-header-footer", "--print-to-pdf=" + pdf.string()});
    const std::string printed = ReadFile(pdf);
    EXPECT_EQ(printed.rfind("%PDF-", 0), 0u);
    EXPECT_THAT(printed, HasSubstr("/Type /Pages")) << "a document with pages";
    if (const char* keep = std::getenv("VELISARA_REPORT_SCREENSHOT")) {
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
} // namespace velisara::test
