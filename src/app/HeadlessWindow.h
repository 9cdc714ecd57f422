// The window layer without a window: keeps the state and prints every log entry as plain UTF-8 text.
#pragma once

#include "chat/ChatLog.h"
#include "chat/Window.h"

#include <cstdio>
#include <string>

namespace velisara {

class HeadlessWindow : public WindowState {
public:
    HeadlessWindow(std::FILE* out, std::FILE* errors) : out_(out), errors_(errors) {}

    // Prints the entry as the view would show it, with smile codes as typed.
    void AppendLogEntry(const std::string& text, const std::string& colour, const std::string& time,
                        const std::string& html) override;
    void ShowError(const std::string& text) override;

private:
    std::FILE* out_;
    std::FILE* errors_;
};

} // namespace velisara
