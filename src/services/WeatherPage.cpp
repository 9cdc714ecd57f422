#include "services/WeatherPage.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velisara {
namespace {

constexpr std::string_view CellLine = "pogodaspacer";
constexpr std::string_view CellStart = "pogodacell>";
constexpr std::string_view NightDay = " &nbsp;&frasl;&nbsp; ";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Deletes count characters at the end, nothing when the text is not longer than count.
void DropLast(std::string& text, std::size_t count) {
    if (text.size() > count) {
        text.erase(text.size() - count);
    } else if (text.size() == count) {
        text.clear();
    }
}

// Inserts piece right after the first space, or at the start when there is none.
void InsertAfterFirstSpace(std::string& text, std::string_view piece) {
    const std::size_t space = text.find(' ');
    text.insert(space == std::string::npos ? 0 : space + 1, piece);
}

std::string Cut(std::string text, std::size_t length) {
    if (text.size() > length) {
        text.resize(length);
    }
    return text;
}

// The marked lines of the page (lines end at CR LF, a lone CR or a lone LF), each from its cell's content
// on. The page is searched for the marker and only the lines around it are looked at: most of a page is
// markup around the table.
std::vector<std::string> Items(std::string_view page) {
    std::vector<std::string> items;
    for (std::size_t from = 0, marker; (marker = page.find(CellLine, from)) != std::string_view::npos;) {
        const std::size_t lastEnd = page.find_last_of("\r\n", marker);
        const std::size_t begin = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
        const std::size_t end = std::min(page.find_first_of("\r\n", marker), page.size());
        const std::string_view line = page.substr(begin, end - begin);
        const std::size_t start = line.find(CellStart);
        // A cell's text goes into the store and the chat's packets: no control byte of the page goes along.
        items.push_back(ControlsAsQuestionMarks(line.substr(start == std::string_view::npos
                                                                ? std::min<std::size_t>(10, line.size())
                                                                : start + CellStart.size())));
        from = end;
    }
    return items;
}

std::string DayHeading(std::string s, const std::string& previous) {
    static const std::vector<std::string> weekdays =
        cp1251({"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"});
    std::string day = previous; // a heading without a weekday keeps the one of the last load
    for (const std::string& name : weekdays) {
        if (Contains(s, name)) {
            day = name + " ";
            break;
        }
    }
    const std::size_t nobr = s.find("<nobr>");
    s.erase(0, nobr == std::string::npos ? std::min<std::size_t>(5, s.size()) : nobr + 6);
    DropLast(s, 12);
    return Cut(day + s, 50);
}

std::string Value(std::string s) {
    if (Contains(s, NightDay)) {
        // Twenty characters from the first blank: the blank and the three entities of the separator.
        s.erase(s.find(' '), 20);
    }
    DropLast(s, 5);
    return s;
}

} // namespace

int ParseWeatherPage(std::string_view page, WeatherDays& days) {
    const std::vector<std::string> items = Items(page);
    const std::size_t count = items.size();
    const int d = count > 40 && count < 50 ? 6 : 7;
    const std::size_t needed = 8 * static_cast<std::size_t>(d);
    if (count < needed) {
        throw std::out_of_range("на странице погоды " + std::to_string(count) + " значений из " +
                                std::to_string(needed) + " нужных");
    }
    static const std::string degreeSlash = cp1251("°/ ");
    WeatherDays parsed = days;
    for (int c = 0; c < d; ++c) {
        parsed[static_cast<std::size_t>(c)].day =
            DayHeading(items[static_cast<std::size_t>(c)], days[static_cast<std::size_t>(c)].day);
    }
    for (std::size_t i = static_cast<std::size_t>(d); i < needed; ++i) {
        std::string s = Value(items[i]);
        WeatherDay& day = parsed[i % static_cast<std::size_t>(d)];
        switch (i / static_cast<std::size_t>(d)) {
        case 1:
            InsertAfterFirstSpace(s, "/ ");
            day.press = Cut(std::move(s), 15);
            break;
        case 2:
            InsertAfterFirstSpace(s, degreeSlash);
            day.temp = Cut(std::move(s), 15);
            break;
        case 3:
            day.sign = Cut(std::move(s), 50);
            break;
        case 4:
            day.osad = Cut(std::move(s), 15);
            break;
        case 5:
            day.vlag = Cut(std::move(s), 15);
            break;
        case 6:
            day.vetnapr = Cut(std::move(s), 15);
            break;
        default:
            day.vetsila = Cut(std::move(s), 15);
            break;
        }
    }
    days = parsed;
    return d;
}

std::string WeatherStoreText(const WeatherDays& days, int dayCount) {
    std::string text =
        "[Renewed]\r\nDate=" + days[0].day + "\r\nDCount=" + std::to_string(dayCount) + "\r\n\r\n";
    for (int d = 1; d <= dayCount; ++d) {
        const WeatherDay& day = days[static_cast<std::size_t>(d - 1)];
        text += "[" + std::to_string(d) + "]\r\nday=" + day.day + "\r\npress=" + day.press +
                "\r\ntemp=" + day.temp + "\r\nsign=" + day.sign + "\r\nosad=" + day.osad +
                "\r\nvlag=" + day.vlag + "\r\nvetnapr=" + day.vetnapr + "\r\nvetsila=" + day.vetsila +
                "\r\n\r\n";
    }
    return text;
}

void WriteWeatherStore(const std::filesystem::path& store, const WeatherDays& days, int dayCount) {
    IniDocument(WeatherStoreText(days, dayCount)).Save(store);
}

} // namespace velisara
