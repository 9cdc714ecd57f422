#include "app/HeadlessWindow.h"

namespace velisara {

void HeadlessWindow::AppendLogEntry(const std::string& text, const std::string& colour,
                                    const std::string& time, const std::string& html) {
    AppendLogHtml(html);
    if (html.empty()) {
        return; // a blank entry shows nothing
    }
    const std::string plain = LogLineAsPlainText(FormatLogLine(text, colour, time, {}));
    std::fprintf(out_, "%s\n", plain.c_str());
    std::fflush(out_);
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    std::fprintf(errors_, "%s\n", ConsoleText(text).c_str());
    std::fflush(errors_);
}

} // namespace velisara
