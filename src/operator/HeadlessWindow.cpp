/*
 * Passes log entries and errors straight to optional callbacks, called synchronously; one that is
 * unset is skipped.
 */
#include "operator/HeadlessWindow.h"

namespace velisara {

void HeadlessWindow::AppendLogEntry(const LogLine& line) {
    // Tested before both callbacks, so an entry with Html but no Plain is dropped too.
    if (line.Plain.empty()) {
        return; // a blank entry shows nothing
    }
    if (htmlListener_) {
        htmlListener_(line.Html);
    }
    if (output_) {
        output_(line.Plain, false, line.Severity);
    }
}

void HeadlessWindow::ClearLog() {
    WindowState::ClearLog();
    if (htmlListener_) {
        htmlListener_({});
    }
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    if (output_) {
        // Unlike an entry's Plain, error text is converted here before output.
        output_(MarkContinuationLines(ConsoleText(text)), true, LogSeverity::Error);
    }
}

} // namespace velisara
