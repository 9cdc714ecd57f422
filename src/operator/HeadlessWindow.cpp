#include "operator/HeadlessWindow.h"

namespace velisara {

void HeadlessWindow::AppendLogEntry(const LogLine& line) {
    if (line.Plain.empty()) {
        return; // a blank entry shows nothing
    }
    if (output_) {
        output_(line.Plain, false, line.Severity);
    }
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    if (output_) {
        output_(MarkContinuationLines(ConsoleText(text)), true, LogSeverity::Error);
    }
}

} // namespace velisara
