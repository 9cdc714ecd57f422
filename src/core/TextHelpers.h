// Small text helpers with no knowledge of the bot: replacing a text's pieces, and text made safe for HTML.
#pragma once

#include <string>
#include <string_view>

namespace velisara {

// Replaces every occurrence of from by to, left to right, without overlap and without rescanning what was
// inserted; an empty from replaces nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// UTF-8 text for an HTML page, also inside a quoted attribute: & < > " ' as references, control characters
// (which no HTML may hold) as U+FFFD. The one escaper of the statistics page and the web view.
std::string HtmlText(std::string_view utf8);

} // namespace velisara
