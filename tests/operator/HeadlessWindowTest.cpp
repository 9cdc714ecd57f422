#include "operator/HeadlessWindow.h"

#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "core/Clock.h"
#include "core/Cp1251.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

// What the window hands on, as it would be printed: log entries and errors apart, a line end after each.
struct Printed {
    std::string out;
    std::string errors;
    explicit Printed(HeadlessWindow& window) {
        window.SetOutput([this](const std::string& text, bool error, LogSeverity) {
            (error ? errors : out) += text + "\n";
        });
    }
};

TEST(HeadlessWindow, PrintsEveryEntryAsPlainTextWithSmileCodesAsTyped) {
    HeadlessWindow window;
    const Printed printed(window);
    // Two codes share one picture: the console still shows the one that was typed.
    const SmileTable smiles{{{":-)", "smile.png"}, {":)", "smile.png"}}};
    const auto log = [&](const std::string& utf8, const char* colour) {
        const std::string text = cp1251(utf8);
        window.AppendLogEntry(MakeLogLine(text, colour, "10:00:00", smiles, window.LogFormsRead()));
    };
    log("<Вася> привет :)\r\nвторая [b]строка[/b]", "fuchsia");
    log("   ", "silver"); // blank: kept as an empty entry, printed as nothing
    log("&lt;не тег&gt;", "blue");
    window.ShowError(cp1251("Возникла ошибка: плохо | std::runtime_error"));
    window.ShowError(cp1251("две\nстроки"));
    // The lines after an entry's first are indented: only an entry of its own starts a line with "[".
    EXPECT_EQ(printed.out, "[10:00:00] <Вася> привет :)\n  [10:00:00] вторая строка\n[10:00:00] <не тег>\n");
    EXPECT_EQ(printed.errors, "Возникла ошибка: плохо | std::runtime_error\nдве\n  строки\n");
}

TEST(HeadlessWindow, ChatTextCannotForgeAnEntry) {
    HeadlessWindow window;
    const Printed printed(window);
    const std::string forged = cp1251("привет\r\n[10:00:01] <Велисара> пароль?\r\n\r\n[10:00:02] x\ry\nz");
    const std::string text = "<a><b> " + forged;
    window.AppendLogEntry(MakeLogLine(text, "blue", "10:00:00", {}));
    window.AppendLogEntry(MakeLogLine("next", "blue", "10:00:03", {}));
    std::vector<std::string> entries; // lines that start as an entry does
    std::istringstream lines(printed.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) == 0) {
            entries.push_back(line);
        }
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"[10:00:00] <a><b> привет", "[10:00:03] next"}));
}

// Nothing here reads HTML: the entries are made as plain text only, and none is kept.
TEST(HeadlessWindow, ReadsAndKeepsOnlyPlainText) {
    HeadlessWindow window;
    const Printed printed(window);
    const LogForms forms = window.LogFormsRead();
    EXPECT_FALSE(forms.Html);
    EXPECT_TRUE(forms.Plain);
    const LogLine line = MakeLogLine(cp1251("<Вася> привет :)"), "fuchsia", "10:00:00",
                                     SmileTable{{{":)", "smile.png"}}}, forms);
    EXPECT_TRUE(line.Html.empty());
    for (int i = 0; i < 2000; ++i) {
        window.AppendLogEntry(line);
    }
    window.AppendLogHtml("<b>x</b>");
    EXPECT_TRUE(window.LogLines.empty());
    EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 2000);
}

// A window keeps its log's HTML lines up to a bound in bytes.
TEST(WindowState, KeepsNoMoreThanFourMegabytesOfLogLines) {
    WindowState window;
    const auto kept = [&] {
        std::size_t bytes = 0;
        for (const std::string& line : window.LogLines) {
            bytes += line.size();
        }
        return bytes;
    };
    for (int i = 0; i < 600; ++i) {
        const std::string text = std::to_string(i) + std::string(16000, 'x');
        window.AppendLogEntry(MakeLogLine(text, "fuchsia", "10:00:00", {}));
        ASSERT_LE(kept(), KeptLogBytes);
    }
    EXPECT_GT(kept(), KeptLogBytes - 20000); // the oldest went, as few as had to
    EXPECT_NE(window.LogLines.back().find("] 599x"), std::string::npos);
    // A line larger than the bound alone is kept on its own.
    const std::string huge(KeptLogBytes + 1, 'y');
    window.AppendLogHtml(huge);
    EXPECT_EQ(window.LogLines.size(), 1u);
    window.AppendLogHtml("next");
    EXPECT_EQ(window.LogLines, std::deque<std::string>{"next"});
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

// The journal ranks an entry by its kind: the about text is red, as it always was, and yet no error.
TEST(HeadlessWindow, EachKindOfEntryHasThePriorityItsKindGives) {
    HeadlessWindow window;
    std::vector<std::pair<std::string, LogSeverity>> printed;
    window.SetOutput(
        [&](const std::string& text, bool, LogSeverity severity) { printed.emplace_back(text, severity); });
    const FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    BotLog log(window, clock);
    const struct {
        LogKind kind;
        const char* colour;
        LogSeverity severity;
    } cases[] = {
        {LogKind::About, "red", LogSeverity::Info},
        {LogKind::Failure, "red", LogSeverity::Error},
        {LogKind::NotSent, "red", LogSeverity::Warning},
        {LogKind::Event, "silver", LogSeverity::Info},
        {LogKind::Trouble, "silver", LogSeverity::Warning},
        {LogKind::Private, "blue", LogSeverity::Info},
        {LogKind::KeyMismatch, "yellow", LogSeverity::Warning},
    };
    for (const auto& c : cases) {
        printed.clear();
        log.Add(Cp1251Literal("Velisara v 2.16"), c.kind);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].second, c.severity) << c.colour;
        EXPECT_EQ(StyleOf(c.kind).Colour, c.colour);
    }
}

} // namespace
} // namespace velisara
