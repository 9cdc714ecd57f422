// Line editing where a person types operator commands at a terminal: the arrow keys, Backspace and the
// usual Emacs keys edit the line, Up and Down recall earlier lines (kept in a history file), and Tab
// completes a word. Lines the program prints meanwhile appear above the line being typed.
#pragma once

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <termios.h>
#include <vector>

struct editline;
struct history;

namespace velisara {

class LineEditor {
public:
    // The words that may stand at the cursor: given the line up to the cursor, every word that fits there
    // (those that start with what was typed of the word are offered).
    using Completion = std::function<std::vector<std::string>(const std::string& lineBefore)>;

    // Edits on standard input and output, which must be a terminal. The terminal's text is UTF-8 whatever
    // the locale says. historyFile: where earlier lines are read from and every new one is saved (none when
    // empty).
    LineEditor(std::string prompt, std::filesystem::path historyFile, Completion complete);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Waits for a line typed at the terminal. Meanwhile, whenever one of fds can be read, calls ready(fd),
    // which may Print. Nothing when the input ended (Ctrl-D on an empty line) or ready returned false.
    std::optional<std::string> ReadLine(std::span<const int> fds, const std::function<bool(int fd)>& ready);
    // Prints text (one line or several) above the line being typed, or as it is between ReadLine calls.
    void Print(const std::string& text, std::FILE* stream = stdout);

    // From another thread, while this one may be stuck in a write to a terminal that takes nothing: the
    // terminal's mode as it was before the editor started, at once (nothing waits for its output).
    void RestoreTerminalNow() const;

    // The history file of a person's lines: $XDG_STATE_HOME/velisara/history (~/.local/state/...), or none.
    static std::filesystem::path DefaultHistoryFile();

    // For the editing library's callbacks.
    int NextCharacter(wchar_t* character);
    unsigned char Complete();

private:
    // Moves the cursor to the start of the prompt's row and clears from there down: what is printed next
    // takes the place of every row of the line being typed.
    void ClearEditedRows();
    // Ctrl-Z or a changed window size, while a line is edited.
    void TerminalSignal();

    std::string prompt_;
    std::filesystem::path historyFile_;
    Completion complete_;
    editline* editor_ = nullptr;
    history* history_ = nullptr;
    bool reading_ = false; // within ReadLine
    bool printed_ = false; // the line being typed has to be drawn again
    bool ended_ = false;   // the terminal's input ended, or ready said to stop
    std::span<const int> fds_;
    termios cooked_{};  // the terminal as it was before the editor made it raw
    termios atStart_{}; // the same, read when the editor was made
    bool atStartSaved_ = false;
    bool cookedSaved_ = false;
    struct sigaction oldStop_ {};
    struct sigaction oldResize_ {};
    const std::function<bool(int)>* ready_ = nullptr;
};

// Whether the descriptor is a terminal that a person types at.
bool IsTerminal(int fd);

} // namespace velisara
