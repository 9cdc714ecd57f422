/*
 * Shapes printed text for the system journal. PrintError compares standard error with the stream
 * named in the environment; on a match the text goes through JournalText, otherwise it is printed
 * as given. JournalText works line by line, because each line needs its own priority.
 */
#include "core/SystemJournal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

// Whether line starts with a log line's time as the log writes it: "[hh:mm:ss] ".
bool StartsWithTime(std::string_view line) {
    constexpr std::string_view shape = "[00:00:00] ";
    if (line.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    // The extra %c catches trailing characters: "8:123" converts two fields and passes, "8:123x"
    // converts three and "8" one, so both are refused.
    if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &end) != 2) {
        return false;
    }
    struct stat status {};
    // The variable is inherited even when the stream is redirected, so the descriptor itself is
    // checked; an inode number is unique only within its device.
    return ::fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

bool IsJournalStream(int fd) {
    return IsJournalStream(fd, std::getenv("JOURNAL_STREAM"));
}

std::string JournalText(std::string_view text, LogSeverity severity) {
    const std::string_view prefix = severity == LogSeverity::Error     ? "<3>"
                                    : severity == LogSeverity::Warning ? "<4>"
                                                                       : "<6>";
    std::string out;
    out.reserve(text.size() + 16);
    // Runs once more than there are line feeds: empty text gives a bare prefix, and "a\n" as Info
    // gives "<6>a\n<6>".
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        out += prefix;
        const bool continued = line.starts_with("  ");
        // "  [12:34:56] x" as Info becomes "<6>  x": the indent is kept, the time goes.
        if (StartsWithTime(continued ? line.substr(2) : line)) {
            if (continued) {
                out += "  ";
                line.remove_prefix(2);
            }
            line.remove_prefix(std::string_view("[00:00:00] ").size());
        }
        out += line;
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        text.remove_prefix(end + 1);
    }
}

void PrintError(std::string_view text) {
    const std::string shown =
        IsJournalStream(STDERR_FILENO) ? JournalText(text, LogSeverity::Error) : std::string(text);
    std::fprintf(stderr, "%s\n", shown.c_str());
}

} // namespace velisara
