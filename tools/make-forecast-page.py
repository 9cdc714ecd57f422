#!/usr/bin/env python3
"""Writes a sample forecast page (CP1251 HTML, about 100 KB) in the shape that the weather load reads: one
table cell per line, each marked with "pogodaspacer" and holding its content after "pogodacell>".

Usage: make-forecast-page.py [FIRST-DAY-NUMBER] > forecasts"""
import sys

WEEKDAYS = ["Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"]
SIGNS = ["облачно, небольшой снег", "ясно", "переменная облачность", "снег", "пасмурно", "метель",
         "облачно с прояснениями"]
WINDS = ["С", "СВ", "В", "ЮВ", "Ю", "ЮЗ", "З"]


def cell(content):
    return '<td class="pogodaspacer" align="center"><span class="pogodacell>' + content + "\n"


def page(first_day):
    out = ['<!DOCTYPE html>\n<html><head><meta charset="windows-1251"><title>Прогноз погоды</title></head>\n',
           "<body>\n<div class=menu>"]
    filler = ("<p>Погода в городе и области: наблюдения, прогнозы, предупреждения о неблагоприятных явлениях. "
              "Данные обновляются несколько раз в сутки.</p>\n")
    out.append(filler * 500)  # the page around the table
    out.append("</div>\n<table class=forecast>\n<tr>\n")
    rows = [[cell("<b>%s</b><nobr>%d декабря</nobr></td>" % (WEEKDAYS[d], first_day + d)) for d in range(7)]]
    rows.append([cell("%d &nbsp;&frasl;&nbsp; %d</td>" % (745 + d, 747 + d)) for d in range(7)])
    rows.append([cell("%d &nbsp;&frasl;&nbsp; %d</td>" % (-5 - d, -3 - d)) for d in range(7)])
    rows.append([cell(SIGNS[d] + "</td>") for d in range(7)])
    rows.append([cell("%.1f</td>" % (0.3 * d)) for d in range(7)])
    rows.append([cell("%d</td>" % (80 + d)) for d in range(7)])
    rows.append([cell(WINDS[d] + "</td>") for d in range(7)])
    rows.append([cell("%d</td>" % (2 + d % 4)) for d in range(7)])
    for row in rows:
        out.extend(row)
        out.append("</tr>\n<tr>\n")
    out.append("</tr>\n</table>\n")
    out.append(filler * 150)
    out.append("</body></html>\n")
    return "".join(out)


if __name__ == "__main__":
    first = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    sys.stdout.buffer.write(page(first).encode("cp1251"))
