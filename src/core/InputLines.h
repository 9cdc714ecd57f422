// Cutting typed input into lines.
#pragma once

#include <string>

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

} // namespace velisara
