// The running bot writes its statistics page itself when the settings ask for it.
#include "core/TextFile.h"
#include "stats/BotStores.h"
#include "support/BotFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using ::testing::HasSubstr;

// The page is watched from outside, through the file on disk and the lines of the log, because it
// is written while the loop runs and a test can't know the moment.
class ReportWriting : public BotFixture {
protected:
    std::filesystem::path page() const { return home / "www" / "stats.html"; }
    // A missing page reads as an empty string, so a wait can poll this before the first write. A
    // missing page and an empty one look the same here.
    std::string PageText() const {
        const auto text = ReadFileIfPresent(page());
        return text ? *text : "";
    }
    // Counts the log lines that hold the text anywhere, so a message can be given without its time
    // stamp or its tail. The log is kept in a local because both ends of the range must come from
    // the same container.
    long Told(const std::string& text) const {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_F(ReportWriting, ThePageIsWrittenAtTheStartAndAgainEveryMinuteOfTheSetting) {
    // A minute of the setting lasts 100 ms here, so ReportEvery=2 asks for a page every 200 ms.
    reportMinute = std::chrono::milliseconds(100);
    // The folder has to be there first: a page whose folder is missing is not written, as the next
    // test shows.
    std::filesystem::create_directory(home / "www");
    // A page that a kill left half-written goes at the start.
    test::WriteFile(home / "www" / "stats.html.tmp-123-0", "<!DOCTYPE");
    Start("[Report]\r\nReportFile=www/stats.html\r\nReportEvery=2\r\n");
    // Looked at before the test runs the loop, so the leftover goes during start-up and not with
    // the first rewrite.
    EXPECT_FALSE(std::filesystem::exists(home / "www" / "stats.html.tmp-123-0"));
    // Waits for the closing tag, not just for the file. It is an ASSERT because the checks below
    // read this first page.
    ASSERT_TRUE(loop.RunUntil([&] { return PageText().find("</html>") != std::string::npos; },
                              std::chrono::seconds(5)));
    EXPECT_THAT(PageText(), HasSubstr("В общий чат ещё никто не писал."));
    Join("pc1", cp1251("Вася"));
    Say("pc1", cp1251("привет"));
    // The nick joined after the first page was seen, so it can appear only through a later
    // rewrite. Five seconds is a generous limit against the 200 ms between pages.
    EXPECT_TRUE(
        loop.RunUntil([&] { return PageText().find("<td class=\"nick\">Вася</td>") != std::string::npos; },
                      std::chrono::seconds(5)));
    // Activity is saved only by the minute, but the bot's page shows the posts by the hour that wait.
    EXPECT_FALSE(std::filesystem::exists(home / "Activity"));
    EXPECT_THAT(PageText(), HasSubstr("<title>14:00–15:00: 1</title>"));
}

TEST_F(ReportWriting, APageThatCannotBeWrittenIsToldOnceUntilItCanBe) {
    reportMinute = std::chrono::milliseconds(50);
    Start("[Report]\r\nReportFile=www/stats.html\r\nReportEvery=1\r\n");
    // The text stops at the colon before the reason, so it counts this failure whatever its cause.
    const std::string failed = "Не удаётся записать страницу статистики " + page().string() + ":";
    EXPECT_TRUE(loop.RunUntil([&] { return Told(failed) == 1; }, std::chrono::seconds(5)));
    // The condition is never true, so the loop runs the whole 300 ms, about six tries at 50 ms
    // each.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300)); // several more tries
    EXPECT_EQ(Told(failed), 1);
    EXPECT_EQ(Told(failed + " нет такого файла или папки"), 1);
    // Making the folder is enough to mend it: the bot keeps trying and needs no restart.
    std::filesystem::create_directory(home / "www");
    ASSERT_TRUE(loop.RunUntil([&] { return !PageText().empty(); }, std::chrono::seconds(5)));
    // The page is there once it is renamed; the worker's word that it is reaches the loop just after.
    EXPECT_TRUE(
        loop.RunUntil([&] { return app->Started().Stores.FailingStores.empty(); }, std::chrono::seconds(5)));
    // Broken again only after FailingStores is seen empty. A failure that came while the old one
    // was still noted there would count as the same one and not be told a second time.
    std::filesystem::remove_all(home / "www");
    EXPECT_TRUE(loop.RunUntil([&] { return Told(failed) == 2; }, std::chrono::seconds(5)));
}

TEST_F(ReportWriting, AFileOfTheBotNamedByMistakeIsNeitherWrittenOverNorMade) {
    reportMinute = std::chrono::milliseconds(20);
    // The bytes before the runs, to show at the end that the file was left as it was.
    const std::string flooders = test::ReadFile(home / "Flooders");
    // The folder exists, so a missing folder cannot be what keeps the third file from being made.
    std::filesystem::create_directory(home / "Диалоги");
    for (const std::string name : {"Flooders", "Stats", "Диалоги/Вася.wrd"}) {
        SCOPED_TRACE(name);
        // The old bot goes and the log is emptied before the next name, so the counts below belong
        // to this name alone.
        app.reset();
        window.LogLines.clear();
        // The settings file is in CP1251, so the Russian name is converted, while the log is
        // compared in UTF-8.
        test::WriteFile(home / "Velisara.ini", "[Report]\r\nReportFile=" + cp1251(name) + "\r\n");
        Environment environment = test::RecordingEnvironment(home.Path(), clock, random, sent);
        environment.ReportMinute = reportMinute;
        app = std::make_unique<Application>(loop, window, environment);
        app->Start();
        // A page is due right at the start, so 100 ms gives a wrongly accepted name time to do its
        // harm.
        loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(Told("Страница статистики не пишется: \"ReportFile\" (раздел \"Report\" в " +
                       (home / "Velisara.ini").string() + ") называет " + (home / name).string()),
                  1);
        // With the colon this is the line that announces an accepted page, so none may appear
        // beside the refusal.
        EXPECT_EQ(Told("Страница статистики: "), 0);
    }
    EXPECT_EQ(test::ReadFile(home / "Flooders"), flooders);
    EXPECT_FALSE(std::filesystem::exists(home / "Stats"));
    EXPECT_FALSE(std::filesystem::exists(home / "Диалоги" / "Вася.wrd"));
}

TEST_F(ReportWriting, AnotherFileIsNotWrittenOver) {
    reportMinute = std::chrono::milliseconds(50);
    test::WriteFile(home / "notes.txt", "my notes");
    Start("[Report]\r\nReportFile=notes.txt\r\n");
    // The name itself is accepted at the start. The refusal comes when the page is to be written,
    // because the file there holds something other than a statistics page, so it is told in the
    // same words as any failed write.
    EXPECT_TRUE(loop.RunUntil(
        [&] {
            return Told("Не удаётся записать страницу статистики " + (home / "notes.txt").string() + ": «" +
                        (home / "notes.txt").string() + "» — не страница статистики") == 1;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(test::ReadFile(home / "notes.txt"), "my notes");
}

TEST_F(ReportWriting, MinutesOutOfRangeAreRefused) {
    reportMinute = std::chrono::milliseconds(20);
    for (const char* every : {"0", "10081", "x"}) {
        app.reset();
        window.LogLines.clear();
        test::WriteFile(home / "Velisara.ini",
                        "[Report]\r\nReportFile=stats.html\r\nReportEvery=" + std::string(every) + "\r\n");
        Environment environment = test::RecordingEnvironment(home.Path(), clock, random, sent);
        environment.ReportMinute = reportMinute;
        app = std::make_unique<Application>(loop, window, environment);
        app->Start();
        // Read straight after the start, without running the loop: a number outside the range is
        // refused during start-up. The value is made a std::string so that the texts are compared
        // and not the pointers.
        EXPECT_EQ(Told("Страница статистики не пишется: \"ReportEvery\" (раздел \"Report\""),
                  every == std::string("x") ? 0 : 1)
            << every;
    }
    // The bot still running is the one of the last value, "x", and its page is what the checks
    // below look for.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    // "x" reads as the default, 10 minutes: the page is written at the start.
    EXPECT_EQ(Told("Страница статистики: " + (home / "stats.html").string() + ", каждые 10 мин."), 1);
    EXPECT_TRUE(std::filesystem::exists(home / "stats.html"));
}

TEST_F(ReportWriting, TheSampleSettingsWriteNoPage) {
    reportMinute = std::chrono::milliseconds(20);
    std::filesystem::copy_file(std::filesystem::path(VELISARA_DATA_DIR) / "Velisara.ini",
                               home / "Velisara.ini");
    Environment environment = test::RecordingEnvironment(home.Path(), clock, random, sent);
    environment.ReportMinute = reportMinute;
    app = std::make_unique<Application>(loop, window, environment);
    app->Start();
    // Counted after the start, so files that start-up itself makes are already in the number.
    // Subfolders count as one entry and are not entered.
    const auto before = std::distance(std::filesystem::directory_iterator(home.Path()), {});
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()), {}), before);
    // Without a colon the text matches both the announcement of a page and its refusal, so neither
    // may be in the log.
    EXPECT_EQ(Told("Страница статистики"), 0);
}

} // namespace
} // namespace velisara
