/*
 * Cuts a nick off the front of a text, and rewrites text by replacing pieces or escaping it for
 * HTML. NickAfterWord hands a quoted nick to LeadingNick but cuts an unquoted one itself, since
 * there tabs and line breaks end the word too. The nick is a copy while the rest is a view, so the
 * text passed in must outlive it.
 */
#include "core/TextHelpers.h"

#include "core/InputLines.h"

#include <algorithm>

namespace velisara {

// Without an opening quote there is always a result: when no space is found, min turns npos into
// the length, so the whole text is the nick and the rest is empty.
std::optional<NickAndRest> LeadingNick(std::string_view text) {
    if (text.empty() || text.front() != '"') {
        const std::size_t blank = std::min(text.find(' '), text.size());
        return NickAndRest{std::string(text.substr(0, blank)), TrimmedBlanks(text.substr(blank))};
    }
    std::string nick;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            return NickAndRest{std::move(nick), TrimmedBlanks(text.substr(i + 1))};
        }
        // Stepping over the backslash makes the append below take the escaped character, so that
        // quote does not close the nick: "a\"b" hi gives a"b and hi.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            ++i;
        }
        nick += text[i];
    }
    return std::nullopt;
}

std::optional<NickAndRest> NickAfterWord(std::string_view text, std::size_t after) {
    const auto trimmed = [](std::string_view part) {
        const std::size_t first = part.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            return std::string_view();
        }
        return part.substr(first, part.find_last_not_of(" \t\r\n") - first + 1);
    };
    // substr throws when its start lies past the end, hence the clamp.
    const std::string_view rest = trimmed(text.substr(std::min(after, text.size())));
    if (!rest.empty() && rest.front() == '"') {
        std::optional<NickAndRest> named = LeadingNick(rest);
        if (named) {
            named->Rest = trimmed(named->Rest);
        }
        return named;
    }
    const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    return NickAndRest{std::string(rest.substr(0, end)), trimmed(rest.substr(end))};
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // find would give pos itself for an empty from, so pos would never advance and the loop would
    // not end.
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(from, pos)) != std::string_view::npos;
         pos = found + from.size()) {
        out.append(text, pos, found - pos);
        out += to;
    }
    out.append(text, pos);
    return out;
}

// Text for the page: & < > " ' as references, control characters (which no HTML may hold) as U+FFFD: C0,
// DEL and C1 (the one CP1251 has, 0x98, comes out of the conversion as U+0098).
std::string HtmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // C2 with a byte from 80 to 9F is one character, U+0080 to U+009F, so both bytes go and a
        // single U+FFFD comes out.
        if (c == '\xC2' && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Tabs and line breaks are replaced too. The cast keeps the bytes of longer UTF-8
            // sequences, negative in a signed char, from counting as below 0x20.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out += "\xEF\xBF\xBD";
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace velisara
