// The window layer without a window: keeps the state and prints every log entry as plain UTF-8 text.
#pragma once

#include "chat/ChatLog.h"
#include "chat/Window.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace velisara {

class HeadlessWindow : public WindowState {
public:
    // Nothing reads the log back but the tests and the operator's eyes: only the latest lines are kept
    // (and no more than KeptLogBytes of them).
    static constexpr std::size_t KeptLogLines = 1000;

    HeadlessWindow(std::FILE* out, std::FILE* errors) : out_(out), errors_(errors) {}

    void AppendLogHtml(const std::string& line) override;
    // Prints the entry's plain text: as the view would show it, with smile codes as typed, and every line
    // after its first indented. The stream is flushed by FlushOutput, once for all entries of a delivery.
    void AppendLogEntry(const LogLine& line) override;
    void FlushOutput() override { std::fflush(out_); }
    void ShowError(const std::string& text) override;
    // No message boxes here: their texts go to the log.
    bool ShowMessageBox(const std::string&) override { return false; }

    // Where the printed texts go instead of the two streams: each log entry and each error as UTF-8 text,
    // as it would be printed, without the line end.
    using Output = std::function<void(const std::string& text, bool error)>;
    void SetOutput(Output output) { output_ = std::move(output); }

private:
    std::FILE* out_;
    std::FILE* errors_;
    Output output_;
};

} // namespace velisara
