/*
 * Feeds entries and an error to a HeadlessWindow that writes to two temporary files, then checks
 * the UTF-8 text printed there and the HTML kept in LogLines.
 */
#include "app/HeadlessWindow.h"

#include "core/Cp1251.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace velisara {
namespace {

std::string Printed(std::FILE* file) {
    // The rewind flushes what was written and lets the same stream be read from its start.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(HeadlessWindow, PrintsEveryEntryAsPlainTextWithSmileCodesAsTyped) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    HeadlessWindow window(out, errors);
    // Two codes share one picture: the console still shows the one that was typed.
    const SmileTable smiles{{{":-)", "smile.png"}, {":)", "smile.png"}}};
    const auto log = [&](const std::string& utf8, const char* colour) {
        const std::string text = cp1251(utf8);
        window.AppendLogEntry(text, colour, "10:00:00", FormatLogLine(text, colour, "10:00:00", smiles));
    };
    log("<Вася> привет :)\r\nвторая [b]строка[/b]", "fuchsia");
    log("   ", "silver"); // blank: kept as an empty entry, printed as nothing
    log("&lt;не тег&gt;", "blue");
    window.ShowError(cp1251("Возникла ошибка: плохо | std::runtime_error"));
    // The two-line entry prints its time on both lines, tags are dropped and entities decoded. The
    // blank entry leaves no line here, though LogLines still counts it.
    EXPECT_EQ(Printed(out), "[10:00:00] <Вася> привет :)\n[10:00:00] вторая строка\n[10:00:00] <не тег>\n");
    EXPECT_EQ(Printed(errors), "Возникла ошибка: плохо | std::runtime_error\n");
    ASSERT_EQ(window.LogLines.size(), 3u);
    EXPECT_NE(window.LogLines[0].find("<img src=\"Smiles/smile.png\" align=\"Middle\">"), std::string::npos);
    EXPECT_EQ(window.LogLines[1], "");
    std::fclose(out);
    std::fclose(errors);
}

} // namespace
} // namespace velisara
