// Cutting typed input into lines.
#pragma once

#include <string>
#include <string_view>

namespace velisara {

// Calls take(line) for every complete line in pending (without its LF or CR LF) and keeps the unfinished
// rest in pending. take returns false to stop early; the result tells whether it ran to the end.
template <typename Take>
bool TakeCompleteLines(std::string& pending, Take&& take) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!take(std::move(line))) {
            return false;
        }
    }
    return true;
}

// The text without the blanks (spaces and tabs) at its start and end.
inline std::string_view TrimmedBlanks(std::string_view text) {
    // Plain loops: find_first_not_of would look each byte up in the set of two with a call of its own, and
    // the stores' keys are trimmed for every line they look at.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && blank(text[first])) {
        ++first;
    }
    while (end > first && blank(text[end - 1])) {
        --end;
    }
    return text.substr(first, end - first);
}

// Whether a typed line holds nothing but blanks: it sends nothing.
inline bool IsBlankLine(std::string_view line) {
    return TrimmedBlanks(line).empty();
}

} // namespace velisara
