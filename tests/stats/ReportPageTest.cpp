#include "stats/ReportPage.h"

#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "support/TempDir.h"

#include <cstdio>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const LocalTime Made{2026, 12, 25, 18, 4, 5, 0, 5};
const std::string Nbsp = "\xC2\xA0";

// A record of the per-user store, its text in UTF-8.
struct Record {
    std::string nick;
    int posts, symbols, quests, excls, good, bad;
};

std::string FloodersText(const std::vector<Record>& records) {
    std::string text = "; preamble\r\n;\r\n;\r\n;\r\n;\r\n";
    for (const Record& r : records) {
        text += "\r\n[" + cp1251(r.nick) + "]\r\nFrom=pc\r\nPosts=" + std::to_string(r.posts) +
                "\r\nSymbols=" + std::to_string(r.symbols) + "\r\nQuests=" + std::to_string(r.quests) +
                "\r\nExcls=" + std::to_string(r.excls) + "\r\nGoodSmiles=" + std::to_string(r.good) +
                "\r\nBadSmiles=" + std::to_string(r.bad) + "\r\n";
    }
    return text;
}

// The part of the page between <section id="ID"> and its end.
std::string SectionOf(const std::string& page, const std::string& id) {
    const std::size_t begin = page.find("<section id=\"" + id + "\">");
    return begin == std::string::npos ? "" : page.substr(begin, page.find("</section>", begin) - begin);
}

// Every match's first group, in order.
std::vector<std::string> All(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto match = std::sregex_iterator(text.begin(), text.end(), expression);
         match != std::sregex_iterator(); ++match) {
        found.push_back((*match)[1]);
    }
    return found;
}

// What an XML parser says about the page: nothing when it is well formed.
std::string XmlParserComplaints(const std::filesystem::path& page) {
    std::FILE* pipe = ::popen(("xmllint --noout '" + page.string() + "' 2>&1").c_str(), "r");
    std::string said;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        said.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    return status == 0 ? said : "status " + std::to_string(status) + ": " + said;
}

class ReportPageTest : public ::testing::Test {
protected:
    TempDir home;
    void SetUp() override {
        WriteFile(home / "Flooders", FloodersText({
                                         {"Аня", 40, 800, 10, 2, 30, 1},
                                         {"<script>alert(1)</script>", 90, 900, 0, 45, 0, 0},
                                         {"\"&\"", 40, 4000, 12, 0, 5, 9},
                                         {"Вася", 7, 70, 7, 0, 0, 9},
                                     }));
        WriteFile(home / "LOXI",
                  cp1251("\r\n[аня]\r\nFrom=pc\r\nPosts=15\r\n\r\n[Вася]\r\nFrom=pc\r\nPosts=3\r\n"
                         "\r\n[Боб]\r\nFrom=pc\r\nPosts=15\r\n"));
        WriteFile(home / "Stats", "[Statistika]\r\nPosts=5123\r\nSymbols=181234\r\nMaxUsers=17\r\n"
                                  "Date=21.12.2026\r\nTime=14:03:27\r\n");
        WriteFile(home / "Activity", "[Hours]\r\n09=30\r\n14=60\r\n[Weekdays]\r\nMon=45\r\nSun=45\r\n");
    }
    std::string Page() { return MakeReportPage(ReportStores::InHome(home.Path()), Made).Html; }
};

TEST_F(ReportPageTest, TheNumbersOfTheStoresInTheOrderOfTheChatsLists) {
    const std::string page = Page();
    EXPECT_THAT(page, HasSubstr("<title>Статистика канала Main</title>"));
    EXPECT_THAT(page, HasSubstr("Страница сделана 25.12.2026 в 18:04:05"));

    const std::string channel = SectionOf(page, "channel");
    EXPECT_THAT(All(channel, "<dd>([^<]*)"),
                ElementsAre("5" + Nbsp + "123", "181" + Nbsp + "234", "17", "4"));
    EXPECT_THAT(channel, HasSubstr("<small>21.12.2026 в 14:03:27</small>"));

    // Most posts first; of equal counts, the later record first, as "!топ10" has it. The bar of the most
    // posts is full; the titles are the "!нелох" ranks of the same nick, whatever its case.
    const std::string talkers = SectionOf(page, "talkers");
    EXPECT_THAT(All(talkers, "<td class=\"nick\">([^<]*)</td>"),
                ElementsAre("&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;&amp;&quot;", "Аня", "Вася"));
    EXPECT_THAT(All(talkers, "<rect class=\"bar\" width=\"([^\"]*)\""),
                ElementsAre("100", "44.44", "44.44", "7.78"));
    EXPECT_THAT(All(talkers, "<td class=\"title\">([^<]*)</td>"),
                ElementsAre("—", "—", "НЕлох 15й ступени", "НЕлох 3й ступени"));
    EXPECT_THAT(talkers, HasSubstr("<td class=\"num\">4" + Nbsp + "000</td><td class=\"num\">100,0</td>"));

    // The rating's leaders (the first in the store of the highest count) and their runners-up.
    const std::string leaders = SectionOf(page, "leaders");
    EXPECT_THAT(All(leaders, "<div class=\"who\">([^<]*)</div>"),
                ElementsAre("&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;&amp;&quot;", "&quot;&amp;&quot;",
                            "&lt;script&gt;alert(1)&lt;/script&gt;", "Аня", "&quot;&amp;&quot;"));
    EXPECT_THAT(All(leaders, "<p class=\"what\">([^<]*)</p>"),
                ElementsAre("90 сообщений в общий чат", "4" + Nbsp + "000 символов во всех сообщениях",
                            "12 сообщений со знаком вопроса (30,0" + Nbsp + "% от его сообщений)",
                            "45 сообщений с восклицательным знаком (50,0" + Nbsp + "% от его сообщений)",
                            "30 улыбок (75,0" + Nbsp + "% от его сообщений)",
                            "9 грустных смайликов (22,5" + Nbsp + "% от его сообщений)"));
    // Аня and "&" tie for the second most posts: the first in the store has it. Вася asks 100 % of the
    // time but fewer questions, which is what the rating counts.
    EXPECT_THAT(All(leaders, "<p class=\"second\">Второе место: ([^,]*),"),
                ElementsAre("Аня", "&lt;script&gt;alert(1)&lt;/script&gt;", "Аня", "Аня", "&quot;&amp;&quot;",
                            "Вася"));

    // Hours and weekdays: 24 and 7 bars, the tallest of each full height, a count above each that is not 0.
    const std::string hours = SectionOf(page, "hours");
    EXPECT_EQ(All(hours, "(<rect class=\"bar\")").size(), 24u);
    EXPECT_THAT(All(hours, "<text class=\"value\"[^>]*>([^<]*)</text>"), ElementsAre("30", "60"));
    EXPECT_THAT(All(hours, "height=\"([^\"]*)\""), testing::Contains("150"));
    EXPECT_THAT(All(hours, "<title>([^<]*)</title>")[14], "14:00–15:00: 60");
    EXPECT_EQ(All(SectionOf(page, "weekdays"), "(<rect class=\"bar\")").size(), 7u);
    EXPECT_THAT(All(SectionOf(page, "weekdays"), "<title>([^<]*)</title>"),
                ElementsAre("Понедельник: 45", "Вторник: 0", "Среда: 0", "Четверг: 0", "Пятница: 0",
                            "Суббота: 0", "Воскресенье: 45"));

    // "!нелох": the highest first, and of equal counts the later record first.
    EXPECT_THAT(All(SectionOf(page, "nelox"), "<td class=\"nick\">([^<]*)</td>"),
                ElementsAre("Боб", "аня", "Вася"));
}

TEST_F(ReportPageTest, TheLeadersCountsAreInTheirRussianForms) {
    WriteFile(home / "Flooders", FloodersText({{"a", 21, 1001, 2, 1, 11, 3}, {"b", 5, 22, 1, 0, 0, 0}}));
    const std::string leaders = SectionOf(Page(), "leaders");
    EXPECT_THAT(All(leaders, "<p class=\"what\">([^(<]*)"),
                ElementsAre("21 сообщение в общий чат", "1" + Nbsp + "001 символ во всех сообщениях",
                            "2 сообщения со знаком вопроса ", "1 сообщение с восклицательным знаком ",
                            "11 улыбок ", "3 грустных смайлика "));
    EXPECT_THAT(All(leaders, "<p class=\"second\">Второе место: b, ([^(<]*)"),
                ElementsAre("5 сообщений в общий чат", "22 символа во всех сообщениях",
                            "1 сообщение со знаком вопроса "));
}

TEST_F(ReportPageTest, ThePageIsWellFormedHoldsNoScriptAndLoadsNothing) {
    // Nicks with a control character (C0, and the byte 0x98 that CP1251 leaves without a letter), and one
    // with every character that HTML gives a meaning to.
    const std::string control = "\x01";
    const std::string unassigned = "\xC2\x98"; // U+0098, which is 0x98 in the store
    WriteFile(home / "Flooders", FloodersText({{control + "ctl", 5, 5, 0, 0, 0, 0},
                                               {"a<b>&c\"d'e", 3, 3, 0, 0, 0, 0},
                                               {unassigned + "c1", 2, 2, 0, 0, 0, 0}}));
    ASSERT_NE(test::ReadFile(home / "Flooders")
                  .find("[\x98"
                        "c1]"),
              std::string::npos);
    const std::string page = Page();
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_THAT(page, HasSubstr("<td class=\"nick\">" + replacement + "ctl</td>"));
    EXPECT_THAT(page, HasSubstr("<td class=\"nick\">" + replacement + "c1</td>"));
    EXPECT_THAT(page, HasSubstr("<td class=\"nick\">a&lt;b&gt;&amp;c&quot;d&#39;e</td>"));
    for (const char* loads : {"<script", "src=", "href=", "url(", "@import", "http:", "https:", "<link"}) {
        EXPECT_THAT(page, Not(HasSubstr(loads))) << loads;
    }
    EXPECT_THAT(page, HasSubstr("<meta charset=\"utf-8\"/>"));
    SaveReportPage(home.Path(), home / "page.html", page);
    EXPECT_EQ(test::ReadFile(home / "page.html"), page);
    SaveReportPage(home.Path(), home / "page.html", page); // over an earlier page
    // Never over another file, such as a store named by mistake; an empty file is taken.
    const std::string flooders = test::ReadFile(home / "Flooders");
    EXPECT_THROW(SaveReportPage(home.Path(), home / "Flooders", page), FileError);
    EXPECT_EQ(test::ReadFile(home / "Flooders"), flooders);
    WriteFile(home / "empty.html", "");
    SaveReportPage(home.Path(), home / "empty.html", page);
    if (std::system("command -v xmllint >/dev/null") != 0) {
        GTEST_SKIP() << "no xmllint here (scripts/setup installs libxml2-utils)";
    }
    EXPECT_EQ(XmlParserComplaints(home / "page.html"), "");
    // The parser does complain about a page that is not well formed.
    WriteFile(home / "broken.html", page.substr(0, page.size() / 2));
    EXPECT_NE(XmlParserComplaints(home / "broken.html"), "");
}

TEST_F(ReportPageTest, MissingStoresShowAsEmptyAndAreToldButWithoutFloodersThereIsNoPage) {
    std::filesystem::remove(home / "LOXI");
    std::filesystem::remove(home / "Stats");
    std::filesystem::remove(home / "Activity");
    WriteFile(home / "Flooders", FloodersText({}));
    const ReportPage page = MakeReportPage(ReportStores::InHome(home.Path()), Made);
    ASSERT_EQ(page.Notes.size(), 3u);
    EXPECT_THAT(page.Notes[0], HasSubstr("LOXI»: званий «!нелох» на странице нет"));
    EXPECT_THAT(page.Notes[1], HasSubstr("Stats»: итоги канала — нули"));
    EXPECT_THAT(page.Notes[2], HasSubstr("Activity»: сообщения по часам и дням ещё не считались"));
    EXPECT_THAT(SectionOf(page.Html, "channel"), HasSubstr("—<small>ещё не поставлен</small>"));
    EXPECT_THAT(SectionOf(page.Html, "talkers"), HasSubstr("В общий чат ещё никто не писал."));
    EXPECT_THAT(SectionOf(page.Html, "leaders"), HasSubstr("Пока никто"));
    EXPECT_THAT(SectionOf(page.Html, "nelox"), HasSubstr("Файла LOXI нет"));
    EXPECT_EQ(All(page.Html, "(<rect class=\"bar\")").size(), 31u);

    std::filesystem::remove(home / "Flooders");
    try {
        MakeReportPage(ReportStores::InHome(home.Path()), Made);
        ADD_FAILURE() << "a page without Flooders";
    } catch (const FileError& error) {
        EXPECT_THAT(error.what(), HasSubstr((home / "Flooders").string()));
    }
}

TEST_F(ReportPageTest, TheListsStopAtTwentyFiveAndAStoreCutShortCountsWhatItHolds) {
    std::vector<Record> records;
    for (int k = 1; k <= 30; ++k) {
        records.push_back({"user" + std::to_string(k), k, k, 0, 0, 0, 0});
    }
    std::string text = FloodersText(records);
    text += "\r\n[cut]\r\nFrom=pc\r\nPosts=x\r\n"; // a record cut short, and a counter that is not a number
    WriteFile(home / "Flooders", text);
    const std::vector<std::string> nicks =
        All(SectionOf(Page(), "talkers"), "<td class=\"nick\">([^<]*)</td>");
    ASSERT_EQ(nicks.size(), 25u);
    EXPECT_EQ(nicks.front(), "user30");
    EXPECT_EQ(nicks.back(), "user6");
}

TEST_F(ReportPageTest, StrayEmptyLinesAtTheEndOfFloodersAreNoWriter) {
    WriteFile(home / "Flooders", FloodersText({{"Вася", 3, 30, 0, 0, 0, 0}}) + "\r\n\r\n");
    const std::string page = Page();
    EXPECT_THAT(All(SectionOf(page, "talkers"), "<td class=\"nick\">([^<]*)</td>"),
                ::testing::ElementsAre("Вася"));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("без имени")));
    EXPECT_THAT(page, HasSubstr("<dt>Писавших в общий чат</dt><dd>1</dd>"));
}

// The page's file is named by the operator: a name of the home's own files is never taken, made or not yet,
// nor anything at the name that is not a regular file (read no further than tells a page); a new page has
// the permissions of the umask, one over an earlier page keeps those it had.
TEST(ReportPageTarget, NeverAFileOfTheHomeNorAnythingButARegularFile) {
    TempDir home;
    TempDir elsewhere;
    WriteFile(home / "LOXI", "");
    std::filesystem::create_directory(home / "Диалоги");
    std::filesystem::create_directory_symlink(home.Path(), elsewhere / "home");
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(elsewhere / "folder");
    std::filesystem::create_symlink("/dev/zero", elsewhere / "zero");
    std::filesystem::create_symlink("/dev/null", elsewhere / "null");
    const std::string page = "<!DOCTYPE html>\n<meta name=\"generator\" content=\"Velisara 1\"/>\n";
    const std::filesystem::path refused[] = {
        home / "LOXI",
        home / "Stats",
        home / "Velisara.ini",
        home / "OUTERS",
        home / "BOARD.txt",
        home / "FAQ.txt",
        home / "velisara.lock",
        home / "main.wrd",
        home / "new.wrd",
        home / "WEATHER",
        home / "Диалоги" / "Вася.wrd",
        home / "Smiles" / "x.html",
        home / "Activity",
        elsewhere / "home" / "Stats",
        elsewhere / "fifo",
        elsewhere / "folder",
        elsewhere / "zero",
        elsewhere / "null",
    };
    for (const auto& file : refused) {
        SCOPED_TRACE(file.string());
        struct stat before {};
        const bool existed = ::lstat(file.c_str(), &before) == 0;
        EXPECT_THROW(SaveReportPage(home.Path(), file, page), FileError);
        struct stat after {};
        EXPECT_EQ(::lstat(file.c_str(), &after) == 0, existed);
        if (existed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
        }
    }
    EXPECT_EQ(test::ReadFile(home / "LOXI"), "");
    // A large file that is no page: refused after its first bytes.
    WriteFile(elsewhere / "big.txt", std::string(1 << 20, 'x'));
    EXPECT_THROW(SaveReportPage(home.Path(), elsewhere / "big.txt", page), FileError);
    const mode_t umask = ::umask(022);
    // A symlink to an empty file open to all is replaced by a page of the umask's permissions.
    WriteFile(elsewhere / "open", "");
    ::chmod((elsewhere / "open").c_str(), 0666);
    std::filesystem::create_symlink(elsewhere / "open", elsewhere / "link.html");
    SaveReportPage(home.Path(), elsewhere / "link.html", page);
    struct stat made {};
    ASSERT_EQ(::lstat((elsewhere / "link.html").c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0644u);
    EXPECT_EQ(test::ReadFile(elsewhere / "open"), "");
    // An earlier page keeps its permissions.
    ::chmod((elsewhere / "link.html").c_str(), 0640);
    SaveReportPage(home.Path(), elsewhere / "link.html", page + "again");
    ASSERT_EQ(::lstat((elsewhere / "link.html").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    ::umask(umask);
}

} // namespace
} // namespace velisara
