/*
 * Reads lines from the terminal with libedit while also watching the caller's descriptors. During
 * ReadLine, libedit asks NextCharacter for each key; that polls standard input together with those
 * descriptors and calls the caller's function for the ready ones. Output made meanwhile goes
 * through Print, which wipes the line being typed and sets printed_, and NextCharacter answers
 * that flag with a key that makes libedit draw the line again. ended_ marks an end of input, so
 * that a half-typed line is not taken for an entered one.
 */
#include "app/LineEditor.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

namespace velisara {
namespace {

// A key that nobody types for anything else, fed to the editor after lines were printed over the line
// being typed: it draws the prompt and the line again below them.
constexpr wchar_t RedrawKey = 0x1D; // Ctrl-]

// The constructor stores the object's own address as client data, so a LineEditor must stay at one
// address while its editor lives.
LineEditor* EditorOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
}

int NextCharacterOf(EditLine* editor, wchar_t* character) {
    return EditorOf(editor)->NextCharacter(character);
}

unsigned char Redraw(EditLine*, int) {
    return CC_REDISPLAY;
}

unsigned char CompleteOf(EditLine* editor, int) {
    return EditorOf(editor)->Complete();
}

// The editor reads the terminal's characters through the locale; the terminal's text is UTF-8.
void UseUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    // Under the plain "C" locale, for example, the codeset is not UTF-8, and multibyte characters
    // would not be decoded.
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// The length of the longest common start of the words, cut back to a whole UTF-8 character.
std::size_t CommonStart(const std::vector<std::string>& words) {
    // The list must not be empty. The common length only shrinks, and each comparison stops at it,
    // so it runs past the end of neither word.
    std::size_t common = words.front().size();
    for (const std::string& word : words) {
        common = std::min(
            common,
            static_cast<std::size_t>(std::mismatch(word.begin(), word.begin() + std::min(common, word.size()),
                                                   words.front().begin())
                                         .first -
                                     word.begin()));
    }
    const std::string& first = words.front();
    // Bytes of the form 10xxxxxx continue a character. "б" (D0 B1) and "в" (D0 B2) share one byte,
    // but the next is a continuation, so the length goes back from 1 to 0.
    while (common > 0 && common < first.size() &&
           (static_cast<unsigned char>(first[common]) & 0xC0) == 0x80) {
        --common;
    }
    return common;
}

} // namespace

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

// Returns an empty path when neither variable is absolute; the editor then keeps its history in
// memory only.
std::filesystem::path LineEditor::DefaultHistoryFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && *state == '/') {
        return std::filesystem::path(state) / "velisara" / "history";
    }
    if (home != nullptr && *home == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "velisara" / "history";
    }
    return {};
}

LineEditor::LineEditor(std::string prompt, std::filesystem::path historyFile, Completion complete)
    : prompt_(std::move(prompt)), historyFile_(std::move(historyFile)), complete_(std::move(complete)) {
    UseUtf8();
    editor_ = el_init("velisara", stdin, stdout, stderr);
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    // A line equal to the one just before it is not entered again.
    history(history_, &event, H_SETUNIQUE, 1);
    if (!historyFile_.empty()) {
        std::error_code error;
        // Failures here and in loading are ignored: without its file the editor starts with an
        // empty history.
        std::filesystem::create_directories(historyFile_.parent_path(), error);
        history(history_, &event, H_LOAD, historyFile_.c_str());
    }
    // Set before the callbacks are registered, as they find their object through it.
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_HIST, history, history_);
    // The '\1' marks off parts of the prompt, such as colour codes, that take no width on the
    // screen. The plus sign turns the lambda into the function pointer that a variadic call needs.
    el_set(
        editor_, EL_PROMPT_ESC,
        +[](EditLine* editor) { return const_cast<char*>(EditorOf(editor)->prompt_.c_str()); }, '\1');
    el_wset(editor_, EL_GETCFN, NextCharacterOf);
    el_set(editor_, EL_ADDFN, "velisara-redraw", "draws the line again", Redraw);
    // "^]" is the character 0x1D, the value of RedrawKey; the two must change together.
    el_set(editor_, EL_BIND, "^]", "velisara-redraw", nullptr);
    el_set(editor_, EL_ADDFN, "velisara-complete", "completes a command or a nick", CompleteOf);
    el_set(editor_, EL_BIND, "^I", "velisara-complete", nullptr);
    // The arrow keys as both cursor modes of terminals send them.
    for (const char* mode : {"[", "O"}) {
        const std::string prefix = std::string("\033") + mode;
        el_set(editor_, EL_BIND, (prefix + "A").c_str(), "ed-prev-history", nullptr);
        el_set(editor_, EL_BIND, (prefix + "B").c_str(), "ed-next-history", nullptr);
        el_set(editor_, EL_BIND, (prefix + "C").c_str(), "ed-next-char", nullptr);
        el_set(editor_, EL_BIND, (prefix + "D").c_str(), "ed-prev-char", nullptr);
        el_set(editor_, EL_BIND, (prefix + "H").c_str(), "ed-move-to-beg", nullptr);
        el_set(editor_, EL_BIND, (prefix + "F").c_str(), "ed-move-to-end", nullptr);
    }
    el_set(editor_, EL_BIND, "\033[3~", "ed-delete-next-char", nullptr);
}

LineEditor::~LineEditor() {
    // The editor goes first, since it was given the history to use.
    el_end(editor_);
    history_end(history_);
}

std::optional<std::string> LineEditor::ReadLine(std::span<const int> fds,
                                                const std::function<bool(int)>& ready) {
    // Both are borrowed for the length of this call: NextCharacter uses them from within el_gets.
    fds_ = fds;
    ready_ = &ready;
    reading_ = true;
    printed_ = false;
    ended_ = false;
    int count = 0;
    const char* line = el_gets(editor_, &count);
    reading_ = false;
    ready_ = nullptr;
    // The editor hands back what was typed when its input ends within a line: that is no line.
    if (line == nullptr || count <= 0 || ended_) {
        std::fputs("\n", stdout); // what is printed next starts a line of its own
        std::fflush(stdout);
        return std::nullopt;
    }
    std::string text(line, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // Empty lines stay out of the history. The file is saved after each line, so an abrupt end
    // loses none entered before it.
    if (!text.empty()) {
        HistEvent event;
        history(history_, &event, H_ENTER, text.c_str());
        if (!historyFile_.empty()) {
            history(history_, &event, H_SAVE, historyFile_.c_str());
        }
    }
    return text;
}

void LineEditor::Print(const std::string& text, std::FILE* stream) {
    if (reading_ && !printed_) {
        // Over the line being typed: it is drawn again below.
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        printed_ = true;
    }
    std::fputs(text.c_str(), stream);
    // The text must end its line, or the redrawn prompt would begin in the middle of it.
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

// Gives libedit 1 for a character, 0 for the end of input and -1 for an error.
int LineEditor::NextCharacter(wchar_t* character) {
    std::mbstate_t state{};
    for (;;) {
        // Looked at on every round, so that what the caller's function printed leads to a redraw
        // before the next wait.
        if (printed_) {
            printed_ = false;
            *character = RedrawKey;
            return 1;
        }
        std::vector<pollfd> entries{{STDIN_FILENO, POLLIN, 0}};
        for (const int fd : fds_) {
            entries.push_back({fd, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        for (std::size_t i = 1; i < entries.size(); ++i) {
            // Any event counts, a hang-up or an error too, so the caller learns of a closed
            // connection. A false answer ends the reading as an end of input would.
            if (entries[i].revents != 0 && !(*ready_)(entries[i].fd)) {
                ended_ = true;
                return 0;
            }
        }
        if (entries[0].revents == 0) {
            continue;
        }
        // One character, byte by byte.
        for (;;) {
            // Nothing past the wanted character is taken: bytes held back in a buffer here would
            // be invisible to poll, and typed text would wait for the next key.
            char byte = 0;
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ended_ = true;
                return got == 0 ? 0 : -1;
            }
            wchar_t wide = 0;
            // The state carries a begun character from byte to byte: for "я" (D1 8F) the first
            // byte gives -2 and the second completes it.
            const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state);
            if (used == static_cast<std::size_t>(-2)) {
                continue; // more bytes of the same character
            }
            if (used == static_cast<std::size_t>(-1)) {
                // The state is unspecified after a bad sequence, so it is cleared, and a question
                // mark stands in for the bytes.
                state = {};
                wide = L'?';
            }
            *character = wide;
            return 1;
        }
    }
}

// Completes the word between the last space and the cursor. For "say ve" with "vera" and "verona"
// the common start is "ver", so "r" is inserted; with "vera" alone it is "ra" and a space.
unsigned char LineEditor::Complete() {
    const LineInfo* info = el_line(editor_);
    const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
    const std::size_t blank = before.find_last_of(' ');
    const std::string word = blank == std::string::npos ? before : before.substr(blank + 1);
    std::vector<std::string> fitting;
    std::vector<std::string> candidates = complete_(before);
    // Lines printed while the words were asked for: everything is drawn again.
    const unsigned char redraw = printed_ ? CC_REDISPLAY : CC_REFRESH;
    // Cleared because the returned code does the redraw; otherwise NextCharacter would ask for a
    // second one.
    printed_ = false;
    for (std::string& candidate : candidates) {
        // A repeated candidate is dropped, as it would make a single choice look like two and lose
        // the space after it.
        if (candidate.rfind(word, 0) == 0 &&
            std::find(fitting.begin(), fitting.end(), candidate) == fitting.end()) {
            fitting.push_back(std::move(candidate));
        }
    }
    if (fitting.empty()) {
        return redraw == CC_REDISPLAY ? CC_REDISPLAY : CC_REFRESH_BEEP;
    }
    std::string added = fitting.front().substr(word.size(), CommonStart(fitting) - word.size());
    if (fitting.size() == 1) {
        added += ' ';
    }
    if (!added.empty()) {
        el_insertstr(editor_, added.c_str());
        return redraw;
    }
    // Nothing more in common: the choices are shown, and the line again below them.
    std::string choices;
    for (const std::string& candidate : fitting) {
        choices += (choices.empty() ? "" : "  ") + candidate;
    }
    std::fputs(("\n" + choices + "\n").c_str(), stdout);
    std::fflush(stdout);
    return CC_REDISPLAY;
}

} // namespace velisara
