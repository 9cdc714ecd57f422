// The window layer without a window: keeps the state and hands every log entry on as plain UTF-8 text.
// Nothing here shows HTML: the log's entries are made as plain text only, and none is kept (the control
// socket keeps the last lines for a console that attaches).
#pragma once

#include "chat/LogLines.h"
#include "chat/Window.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velisara {

class HeadlessWindow : public WindowState {
public:
    // An HTML line has no reader here: it is dropped.
    void AppendLogHtml(const std::string&) override {}
    // Hands the entry's plain text to the output: as the view would show it, with smile codes as typed,
    // and every line after its first indented.
    void AppendLogEntry(const LogLine& line) override;
    LogForms LogFormsRead() const override { return {static_cast<bool>(htmlListener_), true}; }
    void ShowError(const std::string& text) override;
    // No message boxes here: their texts go to the log.
    bool ShowMessageBox(const std::string&) override { return false; }

    // Where the printed texts go (nowhere until one is set): each log entry and each error (error: for
    // standard error) as UTF-8 text, as it is to be printed, without the line end, with how much it matters.
    using Output = std::function<void(const std::string& text, bool error, LogSeverity severity)>;
    void SetOutput(Output output) { output_ = std::move(output); }
    // Where each entry's HTML line goes too (a web view's live log), and that the log was cleared (an empty
    // line); the lines are made only while one is set.
    void SetHtmlListener(std::function<void(const std::string& html)> listener) {
        htmlListener_ = std::move(listener);
    }
    void ClearLog() override;

private:
    Output output_;
    std::function<void(const std::string& html)> htmlListener_;
};

} // namespace velisara
