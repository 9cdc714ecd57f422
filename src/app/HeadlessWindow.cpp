/*
 * Keeps a log entry's html in the window state and prints the same entry as plain text, either to
 * the output_ callback when one is set or to the FILE streams given at construction. Each print is
 * flushed, so a reader at the other end of a pipe sees a line at once.
 */
#include "app/HeadlessWindow.h"

namespace velisara {

std::string MarkContinuationLines(std::string text) {
    // The search goes on past the newline and the two spaces just put in: "a\nb\nc" becomes "a\n
    // b\n  c".
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
        text.insert(at + 1, "  ");
    }
    return text;
}

void HeadlessWindow::AppendLogHtml(const std::string& line) {
    KeepLogLine(line, KeptLogLines);
}

void HeadlessWindow::AppendLogEntry(const std::string& text, const std::string& colour,
                                    const std::string& time, const std::string& html) {
    AppendLogHtml(html);
    if (html.empty()) {
        return; // a blank entry shows nothing
    }
    if (output_) {
        output_(PlainLogEntry(text, colour, time), false);
        return;
    }
    PrintLogEntry(out_, text, colour, time);
}

std::string PlainLogEntry(const std::string& text, const std::string& colour, const std::string& time) {
    return MarkContinuationLines(LogLineAsPlainText(FormatLogLine(text, colour, time, {})));
}

void PrintLogEntry(std::FILE* out, const std::string& text, const std::string& colour,
                   const std::string& time) {
    const std::string plain = PlainLogEntry(text, colour, time);
    std::fprintf(out, "%s\n", plain.c_str());
    std::fflush(out);
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    if (output_) {
        // The second argument tells errors (true) from log entries (false).
        output_(MarkContinuationLines(ConsoleText(text)), true);
        return;
    }
    std::fprintf(errors_, "%s\n", MarkContinuationLines(ConsoleText(text)).c_str());
    std::fflush(errors_);
}

} // namespace velisara
