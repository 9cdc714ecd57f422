#include "services/WeatherPage.h"

#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

// A table cell's line as the forecast page carries it.
std::string Cell(const std::string& utf8Content) {
    return "<td class=\"pogodaspacer\"><span class=pogodacell>" + cp1251(utf8Content);
}

const char* Weekdays[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

// The cells of a table of d days, row by row, day c's values carrying c in them.
std::vector<std::string> Table(int d) {
    std::vector<std::string> cells;
    for (int c = 0; c < d; ++c) {
        cells.push_back(Cell(std::string("<b>") + Weekdays[c] + "</b><nobr>" + std::to_string(21 + c) +
                             " декабря</nobr></td>"));
    }
    // Seven rows follow the row of day names, which makes 8 cells a day. Cell r * d + c holds row
    // r of day c: with seven days, 7 is the first pressure, 14 the first temperature and 28 the
    // first osad.
    const std::vector<std::string> rows = {"74# &nbsp;&frasl;&nbsp; 75#</td>",
                                           "-# &nbsp;&frasl;&nbsp; -1#</td>",
                                           "облачно #</td>",
                                           "0.#</td>",
                                           "8#</td>",
                                           "СЗ#</td>",
                                           "#</td>"};
    for (const std::string& row : rows) {
        for (int c = 0; c < d; ++c) {
            std::string value = row;
            // Replaces every "#" with the column number, so column 3 of the first row reads 743
            // and 753. It ends because a digit never brings in a new "#".
            for (std::size_t at; (at = value.find('#')) != std::string::npos;) {
                value.replace(at, 1, std::to_string(c));
            }
            cells.push_back(Cell(value));
        }
    }
    return cells;
}

std::string Page(const std::vector<std::string>& cells, const std::string& end = "\r\n") {
    std::string page = "<html><body>" + end + "<table>" + end;
    for (const auto& cell : cells) {
        page += cell + end + "<tr>" + end; // lines without the marker are passed over
    }
    return page + "</table></body></html>" + end;
}

// The arguments stand in the order of the members of WeatherDay, which is filled by position, so
// the two must change together.
WeatherDay Day(const std::string& day, const std::string& press, const std::string& temp,
               const std::string& sign, const std::string& osad, const std::string& vlag,
               const std::string& vetnapr, const std::string& vetsila) {
    return {cp1251(day),  cp1251(press), cp1251(temp),    cp1251(sign),
            cp1251(osad), cp1251(vlag),  cp1251(vetnapr), cp1251(vetsila)};
}

TEST(WeatherPage, ASevenDayTableFillsEveryDayAndItsStore) {
    WeatherDays days{};
    ASSERT_EQ(ParseWeatherPage(Page(Table(7)), days), 7);
    EXPECT_EQ(days[0],
              Day("Понедельник 21 декабря", "740 / 750", "-0 °/ -10", "облачно 0", "0.0", "80", "СЗ0", "0"));
    EXPECT_EQ(days[6],
              Day("Воскресенье 27 декабря", "746 / 756", "-6 °/ -16", "облачно 6", "0.6", "86", "СЗ6", "6"));
    test::TempDir dir;
    WriteWeatherStore(dir / "WEATHER", days, 7);
    const std::string store = test::ReadFile(dir / "WEATHER");
    const std::string head = cp1251("[Renewed]\r\nDate=Понедельник 21 декабря\r\nDCount=7\r\n\r\n[1]\r\n");
    EXPECT_EQ(store.substr(0, head.size()), head);
    EXPECT_NE(store.find(cp1251("[7]\r\nday=Воскресенье 27 декабря\r\npress=746 / 756\r\ntemp=-6 °/ -16\r\n"
                                "sign=облачно 6\r\nosad=0.6\r\nvlag=86\r\nvetnapr=СЗ6\r\nvetsila=6\r\n\r\n")),
              std::string::npos);
    EXPECT_EQ(ReadTextLines(dir / "WEATHER").size(), 4u + 10 * 7);
    EXPECT_EQ(store.substr(store.size() - 4), "\r\n\r\n");
}

TEST(WeatherPage, TheNumberOfCellsSetsTheNumberOfDays) {
    const struct {
        std::size_t cells;
        int days; // 0: too few cells for the table
    } cases[] = {{48, 6}, {49, 6}, {56, 7}, {60, 7}, {40, 0}, {41, 0}, {50, 0}, {55, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> cells = Table(7);
        cells.resize(c.cells, Cell("x</td>"));
        WeatherDays days{};
        days[0].day = "before";
        if (c.days == 0) {
            EXPECT_THROW(ParseWeatherPage(Page(cells), days), std::out_of_range) << c.cells;
            EXPECT_EQ(days[0].day, "before") << c.cells; // nothing changes on a failed load
            continue;
        }
        EXPECT_EQ(ParseWeatherPage(Page(cells), days), c.days) << c.cells;
    }
    // Six days: the table is read in rows of six.
    std::vector<std::string> six = Table(6);
    WeatherDays days{};
    ASSERT_EQ(ParseWeatherPage(Page(six), days), 6);
    EXPECT_EQ(days[5].press, "745 / 755");
    EXPECT_EQ(days[6], WeatherDay{});
    EXPECT_NE(WeatherStoreText(days, 6).find("DCount=6\r\n"), std::string::npos);
}

TEST(WeatherPage, CellsAreCutAndReshapedByTheirMarkers) {
    std::vector<std::string> cells = Table(7);
    cells[0] = Cell("<b>Понедельник</b><nobr>" + std::string(60, 'd') + "</nobr></td>"); // cut to 50
    cells[1] = Cell("<b>Завтра</b><nobr>22 декабря</nobr></td>");       // no weekday: the old day text stays
    cells[2] = cp1251("pogodaspacerСреда<nobr>23 декабря</nobr></td>"); // no cell marker: 10 characters go
    cells[7] = Cell("750</td>");                                        // no separator, no blank
    cells[14] = Cell("-123456 &nbsp;&frasl;&nbsp; -1234567890</td>");   // cut to 15
    cells[21] = Cell(std::string(70, 's') + "</td>");                   // cut to 50
    cells[28] = Cell("abc");                                            // shorter than the closing markup
    cells[29] = Cell("</td>");                                          // just as long
    WeatherDays days{};
    days[1].day = cp1251("Вторник 15 декабря");
    ParseWeatherPage(Page(cells), days);
    EXPECT_EQ(Cp1251ToUtf8(days[0].day), "Понедельник " + std::string(38, 'd'));
    EXPECT_EQ(Cp1251ToUtf8(days[1].day), "Вторник 15 декабря22 декабря");
    EXPECT_EQ(Cp1251ToUtf8(days[2].day), "Среда 23 декабря");
    EXPECT_EQ(days[0].press, "/ 750");
    EXPECT_EQ(Cp1251ToUtf8(days[0].temp), "-123456 °/ -123");
    EXPECT_EQ(days[0].sign, std::string(50, 's'));
    EXPECT_EQ(days[0].osad, "abc");
    EXPECT_EQ(days[1].osad, "");
}

TEST(WeatherPage, ControlBytesOfThePageShowAsQuestionMarks) {
    std::vector<std::string> cells = Table(7);
    // The field delimiter, a NUL, a bell and an escape in a cell.
    cells[21] = Cell(std::string("ясно\x13INJECT\x13\0\x07\x1b[31m</td>", 28));
    WeatherDays days{};
    ParseWeatherPage(Page(cells), days);
    EXPECT_EQ(Cp1251ToUtf8(days[0].sign), "ясно?INJECT????[31m");
    EXPECT_EQ(WeatherStoreText(days, 7).find_first_of(std::string("\x13\0\x07\x1b", 4)), std::string::npos);
}

TEST(WeatherPage, EveryKindOfLineEndSplitsTheSame) {
    WeatherDays crlf{}, lf{}, cr{};
    ParseWeatherPage(Page(Table(7), "\r\n"), crlf);
    ParseWeatherPage(Page(Table(7), "\n"), lf);
    ParseWeatherPage(Page(Table(7), "\r"), cr);
    EXPECT_EQ(crlf, lf);
    EXPECT_EQ(crlf, cr);
    EXPECT_EQ(Cp1251ToUtf8(cr[3].day), "Четверг 24 декабря");
}

} // namespace
} // namespace velisara
