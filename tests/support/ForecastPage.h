// A small forecast page of seven days in the shape the weather load reads: one marked line per table cell.
#pragma once

#include "core/Cp1251.h"

#include <string>

namespace velisara::test {

// Day headings «Понедельник 21 декабря» ... «Воскресенье 27 декабря», then values "74D &nbsp;&frasl;&nbsp;
// 750</td>" (D the day's column); cells: how many marked lines the page has.
inline std::string ForecastPage(std::size_t cells = 56) {
    const char* weekdays[7] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                               "Пятница",     "Суббота", "Воскресенье"};
    std::string page = "<html>\r\n";
    for (std::size_t i = 0; i < cells; ++i) {
        const std::string content = i < 7 ? std::string("<b>") + weekdays[i] + "</b><nobr>" +
                                                std::to_string(21 + i) + " декабря</nobr></td>"
                                          : "74" + std::to_string(i % 7) + " &nbsp;&frasl;&nbsp; 750</td>";
        page += "<td class=pogodaspacer><i class=pogodacell>" + cp1251(content) + "\r\n";
    }
    return page + "</html>\r\n";
}

} // namespace velisara::test
