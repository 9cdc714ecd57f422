#include "HeadlessWindow.h"

namespace velisara {

void HeadlessWindow::AppendLogHtml(const std::string& line) {
    WindowState::AppendLogHtml(line);
    if (line.empty()) {
        return; // a blank entry shows nothing
    }
    static const SmileTable noSmiles;
    const std::string text = LogLineAsPlainText(line, smiles_ ? *smiles_ : noSmiles);
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void HeadlessWindow::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    std::fprintf(errors_, "%s\n", ConsoleText(text).c_str());
    std::fflush(errors_);
}

} // namespace velisara
