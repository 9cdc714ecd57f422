// The texts the web view serves: its pages' frames, its one style sheet and its one script. The pages
// carry no script of their own: everything they do is in the script, which the pages' policy allows alone.
#pragma once

#include <string>
#include <string_view>

namespace velisara {

// UTF-8 text as a JSON string, quotes included; control characters escaped.
std::string JsonString(std::string_view text);

// A whole page: the title, what the page is for the script ("public", "login", "operator"), attributes for
// its body (already escaped), and its main part (already HTML).
std::string WebPage(std::string_view title, std::string_view kind, std::string_view bodyAttributes,
                    std::string_view main);
extern const char* const WebStyleSheet;
extern const char* const WebScript;
// The picture of a chat user's status 0 to 3 (anything else is 0).
std::string StatusPicture(int status);

} // namespace velisara
