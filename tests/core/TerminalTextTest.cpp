/*
 * Runs a table of inputs through WithoutTerminalControls and compares each result exactly, which
 * pins what is removed, what stays and what turns into a question mark.
 */
#include "core/TerminalText.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

// An ended sequence goes with its payload, but an unended string loses just its introducer,
// replaced by one mark: ESC ]0;never ended gives ?0;never ended. Malformed UTF-8 gives a mark per
// bad byte, so a trailing E2 82 becomes two.
TEST(WithoutTerminalControls, TakesOutEverySequenceWholeAndKeepsTheText) {
    struct Case {
        const char* Label;
        // Carries its own length, because the C0 row has a NUL among its 7 bytes that would cut a
        // C string short.
        std::string Text;
        std::string Clean;
    };
    // Some literals are split after a hex escape, which would otherwise swallow a following hex
    // digit such as b.
    const Case cases[] = {
        {"plain Cyrillic", "Привет, Вася!", "Привет, Вася!"},
        {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
        {"colour", "A\x1b[31mRED\x1b[0mB", "AREDB"},
        {"cursor keys", "x\x1b[D\x1bOAy", "xy"},
        {"OSC title ended by BEL",
         "a\x1b]0;owned\x07"
         "b",
         "ab"},
        {"OSC ended by ESC backslash", "a\x1b]2;title with ; and [\x1b\\b", "ab"},
        {"OSC hyperlink", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"an unfinished OSC is none: the rest stays", "ok\x1b]0;never ended", "ok?0;never ended"},
        {"so is an unfinished C1 string",
         "a\xc2\x90"
         "b \xc2\x98"
         "c \xc2\x9d"
         "d",
         "a?b ?c ?d"},
        {"DCS string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"charset escape", "a\x1b(0b", "ab"},
        {"ESC at the end", "a\x1b", "a"},
        {"C0 and DEL", std::string("a\x07\x08\r\x7f\0b", 7), "ab"},
        {"C1 CSI in UTF-8",
         "a\xc2\x9b"
         "31mb",
         "ab"},
        {"C1 OSC in UTF-8 ended by C1 ST",
         "a\xc2\x9d"
         "0;t\xc2\x9c"
         "b",
         "ab"},
        {"other C1", "a\xc2\x85\xc2\x8dz", "az"},
        {"C1 SOS string", "a\xc2\x98hidden\x1b\\z", "az"},
        {"a raw C1 byte is no UTF-8",
         "a\x9b"
         "31mb",
         "a?31mb"},
        {"malformed UTF-8", "a\xd0\xd0\xb0\xe2\x82", "a?а??"},
        {"overlong slash", "\xc0\xaf", "??"},
    };
    for (const Case& c : cases) {
        // The label tells which row failed, and later rows still run.
        EXPECT_EQ(WithoutTerminalControls(c.Text), c.Clean) << c.Label;
    }
}

} // namespace
} // namespace velisara
