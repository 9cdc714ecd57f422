// Text from outside (a chat, a file, a socket, what was typed) made harmless for a terminal: nothing in it
// may move the cursor, change colours or the window's title, or reach the terminal as a command.
#pragma once

#include <string>
#include <string_view>

namespace velisara {

// The UTF-8 text without escape sequences, taken out whole (CSI "ESC [ … final", OSC "ESC ] … BEL" or
// "… ESC \", the other string sequences DCS, SOS, PM and APC, and two-byte escapes), and without control
// characters: C0 but for tab and line feed, DEL, and C1 (U+0080 to U+009F, whose CSI and OSC take their
// sequence with them). A string sequence that never ends is none: its introducer becomes "?" and the text
// after it stays. A byte that is not part of well-formed UTF-8 becomes "?".
std::string WithoutTerminalControls(std::string_view utf8);

} // namespace velisara
