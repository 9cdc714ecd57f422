// The window layer without a window: keeps the state and prints every log entry as plain UTF-8 text.
#pragma once

#include "session/ChatLog.h"
#include "session/Window.h"

#include <cstdio>
#include <string>

namespace velisara {

class HeadlessWindow : public WindowState {
public:
    HeadlessWindow(std::FILE* out, std::FILE* errors) : out_(out), errors_(errors) {}

    // The smile table, once loaded, lets a smile picture print as its code.
    void UseSmiles(const SmileTable* smiles) { smiles_ = smiles; }

    void AppendLogHtml(const std::string& line) override;
    void ShowError(const std::string& text) override;

private:
    std::FILE* out_;
    std::FILE* errors_;
    const SmileTable* smiles_ = nullptr;
};

} // namespace velisara
