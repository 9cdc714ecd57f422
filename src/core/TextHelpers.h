// Small text helpers with no knowledge of the bot: replacing a text's pieces, and text made safe for HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velisara {

// A nick at the start of a text: its first word (up to a space), or a nick in double quotes, inside which \"
// is a quote and \\ a backslash (any other backslash is itself); the rest without the blanks around it.
// Nothing when a quote is not closed.
struct NickAndRest {
    std::string Nick;
    std::string_view Rest;
};
std::optional<NickAndRest> LeadingNick(std::string_view text);
// The nick after a command word that ends at position after of a chat's text: blanks and line breaks
// skipped, then the nick as LeadingNick takes it, a word ending also at a tab or a line break; the rest
// without the blanks and line breaks around it. Nothing when a quote is not closed.
std::optional<NickAndRest> NickAfterWord(std::string_view text, std::size_t after);

// Replaces every occurrence of from by to, left to right, without overlap and without rescanning what was
// inserted; an empty from replaces nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// UTF-8 text for an HTML page, also inside a quoted attribute: & < > " ' as references, control characters
// (which no HTML may hold) as U+FFFD. The one escaper of the statistics page and the web view.
std::string HtmlText(std::string_view utf8);

} // namespace velisara
