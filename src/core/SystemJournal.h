// Standard output or error that is the system journal: under systemd, JOURNAL_STREAM names the stream
// ("device:inode") that its standard output and error were connected to. The journal stamps every line with
// its own time and takes a syslog priority from a prefix ("<3>"), so what the bot prints there has no time
// of its own and says how much it matters: `journalctl -p err -u velisarad` shows the errors.
#pragma once

#include <string>
#include <string_view>

namespace velisara {

// How much a printed text matters to whoever reads a log of the system.
enum class LogSeverity { Info, Warning, Error };

// Whether fd is the stream that journalStream (the value of JOURNAL_STREAM; none: not under systemd) names.
bool IsJournalStream(int fd, const char* journalStream);
// The same with the environment's JOURNAL_STREAM.
bool IsJournalStream(int fd);

// text (one line or several) as the journal takes it: every line starts with the priority of severity
// ("<3>" errors, "<4>" warnings, "<6>" the rest), and a log line's own time ("[hh:mm:ss] ", after the two
// blanks of a continued entry) is left out.
std::string JournalText(std::string_view text, LogSeverity severity);

// Prints one error (a line or several, UTF-8) on standard error, as the journal takes it when it is one.
void PrintError(std::string_view text);

} // namespace velisara
