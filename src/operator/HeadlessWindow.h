// The window layer without a window: keeps the state and hands every log entry on as plain UTF-8 text.
#pragma once

#include "chat/ChatLog.h"
#include "chat/Window.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velisara {

class HeadlessWindow : public WindowState {
public:
    // Nothing reads the log back but the tests and the operator's eyes: only the latest lines are kept
    // (and no more than KeptLogBytes of them).
    static constexpr std::size_t KeptLogLines = 1000;

    void AppendLogHtml(const std::string& line) override;
    // Hands the entry's plain text to the output: as the view would show it, with smile codes as typed,
    // and every line after its first indented.
    void AppendLogEntry(const LogLine& line) override;
    void ShowError(const std::string& text) override;
    // No message boxes here: their texts go to the log.
    bool ShowMessageBox(const std::string&) override { return false; }

    // Where the printed texts go (nowhere until one is set): each log entry and each error as UTF-8 text,
    // as it is to be printed, without the line end.
    using Output = std::function<void(const std::string& text, bool error)>;
    void SetOutput(Output output) { output_ = std::move(output); }

private:
    Output output_;
};

} // namespace velisara
