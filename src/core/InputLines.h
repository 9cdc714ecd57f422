// Cutting typed input into lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

// The lines of a stream read piece by piece, each at most Longest bytes: a longer one is let go up to its
// end (tooLong is called once for it), so that input without a line end is never held or scanned whole.
class BoundedLines {
public:
    explicit BoundedLines(std::size_t longest) : longest_(longest) {}

    // What was read: each complete line goes to take (false stops, and the rest stays); false when take
    // said so.
    template <typename Take, typename TooLong>
    bool Add(std::string_view bytes, Take&& take, TooLong&& tooLong) {
        if (skipping_) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                return true;
            }
            skipping_ = false;
            bytes.remove_prefix(end + 1);
        }
        pending_.append(bytes);
        if (!TakeCompleteLines(pending_, take)) {
            return false;
        }
        if (pending_.size() > longest_) {
            pending_.clear();
            skipping_ = true;
            tooLong();
        }
        return true;
    }
    // What is left when the input ends: an unfinished last line, or nothing.
    std::string Rest() { return skipping_ ? std::string() : std::exchange(pending_, std::string()); }
    bool Empty() const { return pending_.empty(); }

private:
    std::size_t longest_;
    std::string pending_;
    bool skipping_ = false;
};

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
