#include "operator/HeadlessWindow.h"

namespace velisara {

void HeadlessWindow::AppendLogHtml(const std::string& line) {
    KeepLogLine(line, KeptLogLines);
}

void HeadlessWindow::AppendLogEntry(const LogLine& line) {
    AppendLogHtml(line.Html);
    if (line.Html.empty()) {
        return; // a blank entry shows nothing
    }
    if (output_) {
        output_(line.Plain, false);
    }
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    if (output_) {
        output_(MarkContinuationLines(ConsoleText(text)), true);
    }
}

} // namespace velisara
