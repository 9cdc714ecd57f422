// The texts the web view serves: its pages' frames, its one style sheet and its one script. The pages
// carry no script of their own: everything they do is in the script, which the pages' policy allows alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// UTF-8 text as a JSON string, quotes included; control characters escaped.
std::string JsonString(std::string_view text);
// The strings of a JSON list of strings (["a","b\u0001"]), as UTF-8; what is not such a list gives those
// strings that came whole before it went wrong.
std::vector<std::string> JsonStrings(std::string_view list);

// A whole page: the title, what the page is for the script ("public", "login", "operator"), attributes for
// its body (already escaped), and its main part (already HTML).
std::string WebPage(std::string_view title, std::string_view kind, std::string_view bodyAttributes,
                    std::string_view main);
extern const char* const WebStyleSheet;
extern const char* const WebScript;
// The picture of a chat user's status 0 to 3, or 4 for the bot cut off from the chat (anything else is 0).
std::string StatusPicture(int status);
// The program's own picture (SVG), for the browsers' tabs.
std::string ProgramIcon();
// What the statistics page's style sheet gains in the web view: at a phone's width, its wide tables scroll
// on their own instead of the page.
extern const char* const NarrowReportStyle;

} // namespace velisara
