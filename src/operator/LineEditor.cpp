#include "operator/LineEditor.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velisara {
namespace {

// A key that nobody types for anything else, fed to the editor after lines were printed over the line
// being typed: it draws the prompt and the line again below them.
constexpr wchar_t RedrawKey = 0x1D; // Ctrl-]

LineEditor* EditorOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
}

int NextCharacterOf(EditLine* editor, wchar_t* character) {
    return EditorOf(editor)->NextCharacter(character);
}

// The editor's own redisplay first moves up over the rows it believes the line takes, which would draw over
// what was printed there meanwhile: the line is drawn afresh where the cursor is instead.
unsigned char Redraw(EditLine* editor, int) {
    el_set(editor, EL_REFRESH);
    return CC_NORM;
}

// Ctrl-Z and a changed window size, handed from the signal handler to the thread that edits.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t editing = 0;

void OnTerminalSignal(int signal) {
    const int saved = errno;
    if (signal == SIGTSTP && editing == 0) {
        // Nobody edits a line now: stopped as without the handler.
        std::signal(SIGTSTP, SIG_DFL);
        std::raise(SIGTSTP);
        std::signal(SIGTSTP, OnTerminalSignal);
    } else {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    }
    errno = saved;
}

// The columns a UTF-8 text takes on the terminal.
std::size_t DisplayWidth(std::string_view text) {
    std::mbstate_t state{};
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        if (used == 0 || used > text.size() - at) {
            state = {};
            ++at;
            ++width;
            continue;
        }
        at += used;
        const int columns = ::wcwidth(wide);
        width += columns > 0 ? static_cast<std::size_t>(columns) : 0;
    }
    return width;
}

std::size_t TerminalColumns() {
    winsize size{};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

unsigned char CompleteOf(EditLine* editor, int) {
    return EditorOf(editor)->Complete();
}

// The editor reads the terminal's characters through the locale; the terminal's text is UTF-8.
void UseUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// The length of the longest common start of the words, cut back to a whole UTF-8 character.
std::size_t CommonStart(const std::vector<std::string>& words) {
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
    atStartSaved_ = ::tcgetattr(STDIN_FILENO, &atStart_) == 0;
    editor_ = el_init("velisara", stdin, stdout, stderr);
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    if (!historyFile_.empty()) {
        std::error_code error;
        std::filesystem::create_directories(historyFile_.parent_path(), error);
        history(history_, &event, H_LOAD, historyFile_.c_str());
    }
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_HIST, history, history_);
    el_set(
        editor_, EL_PROMPT_ESC,
        +[](EditLine* editor) { return const_cast<char*>(EditorOf(editor)->prompt_.c_str()); }, '\1');
    el_wset(editor_, EL_GETCFN, NextCharacterOf);
    el_set(editor_, EL_ADDFN, "velisara-redraw", "draws the line again", Redraw);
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
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminalSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, &oldStop_);
    ::sigaction(SIGWINCH, &action, &oldResize_);
}

LineEditor::~LineEditor() {
    el_end(editor_);
    history_end(history_);
    ::sigaction(SIGTSTP, &oldStop_, nullptr);
    ::sigaction(SIGWINCH, &oldResize_, nullptr);
}

void LineEditor::RestoreTerminalNow() const {
    if (atStartSaved_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &atStart_);
    }
}

void LineEditor::ClearEditedRows() {
    const LineInfo* info = el_line(editor_);
    const std::size_t before =
        DisplayWidth(prompt_) +
        DisplayWidth(std::string_view(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer)));
    const std::size_t rows = before / TerminalColumns();
    const std::string moves =
        "\r" + (rows > 0 ? "\033[" + std::to_string(rows) + "A" : std::string()) + "\033[J";
    std::fputs(moves.c_str(), stdout);
    std::fflush(stdout);
}

void LineEditor::TerminalSignal() {
    char signal = 0;
    while (::read(signalPipe[0], &signal, 1) == 1) {
        if (signal == SIGWINCH) {
            // The terminal wrapped the rows anew: the line is drawn again from its first row.
            el_resize(editor_);
            ClearEditedRows();
            el_set(editor_, EL_REFRESH);
            continue;
        }
        // Ctrl-Z: the terminal as the shell left it, stopped, and on "fg" line editing again.
        termios editingMode{};
        const bool saved = ::tcgetattr(STDIN_FILENO, &editingMode) == 0;
        if (saved && cookedSaved_) {
            ::tcsetattr(STDIN_FILENO, TCSADRAIN, &cooked_);
        }
        std::fputs("\n", stdout);
        std::fflush(stdout);
        std::signal(SIGTSTP, SIG_DFL);
        std::raise(SIGTSTP);
        std::signal(SIGTSTP, OnTerminalSignal);
        if (saved) {
            ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editingMode);
        }
        el_set(editor_, EL_REFRESH);
    }
}

std::optional<std::string> LineEditor::ReadLine(std::span<const int> fds,
                                                const std::function<bool(int)>& ready) {
    fds_ = fds;
    ready_ = &ready;
    reading_ = true;
    printed_ = false;
    ended_ = false;
    cookedSaved_ = ::tcgetattr(STDIN_FILENO, &cooked_) == 0;
    editing = 1;
    int count = 0;
    const char* line = el_gets(editor_, &count);
    editing = 0;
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
        // In place of the line being typed, all its rows: it is drawn again below.
        ClearEditedRows();
        printed_ = true;
    }
    std::fputs(text.c_str(), stream);
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

int LineEditor::NextCharacter(wchar_t* character) {
    std::mbstate_t state{};
    for (;;) {
        if (printed_) {
            printed_ = false;
            *character = RedrawKey;
            return 1;
        }
        std::vector<pollfd> entries{{STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        for (const int fd : fds_) {
            entries.push_back({fd, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (entries[1].revents != 0) {
            TerminalSignal();
        }
        for (std::size_t i = 2; i < entries.size(); ++i) {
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
            const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state);
            if (used == static_cast<std::size_t>(-2)) {
                continue; // more bytes of the same character
            }
            if (used == static_cast<std::size_t>(-1)) {
                state = {};
                wide = L'?';
            }
            *character = wide;
            return 1;
        }
    }
}

unsigned char LineEditor::Complete() {
    const LineInfo* info = el_line(editor_);
    const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
    // The word at the cursor: after the last blank, or from an open quote (a nick with blanks).
    const std::size_t quotes = static_cast<std::size_t>(std::count(before.begin(), before.end(), '"'));
    const std::size_t blank = before.find_last_of(' ');
    const std::size_t start = quotes % 2 == 1              ? before.rfind('"')
                              : blank == std::string::npos ? 0
                                                           : blank + 1;
    const std::string word = before.substr(start);
    std::vector<std::string> candidates = complete_(before);
    // Lines printed while the words were asked for: the line is drawn again after the change.
    const bool redraw = printed_;
    printed_ = false;
    std::vector<std::string> fitting;
    bool quote = false; // the word fits a quoted nick without its quote: the quote goes in front
    for (std::string& candidate : candidates) {
        const bool fits = candidate.rfind(word, 0) == 0;
        const bool fitsQuoted =
            !fits && !word.empty() && word.front() != '"' && candidate.rfind("\"" + word, 0) == 0;
        if ((fits || fitsQuoted) && std::find(fitting.begin(), fitting.end(), candidate) == fitting.end()) {
            quote = quote || fitsQuoted;
            fitting.push_back(std::move(candidate));
        }
    }
    const auto done = [&](unsigned char otherwise) {
        if (redraw) {
            el_set(editor_, EL_REFRESH);
            return static_cast<unsigned char>(CC_NORM);
        }
        return otherwise;
    };
    if (fitting.empty()) {
        return done(CC_REFRESH_BEEP);
    }
    std::string typed = word;
    if (quote) {
        // Every fitting word then has its quote, the one that fits bare too.
        for (std::string& candidate : fitting) {
            candidate = candidate.front() == '"' ? candidate : "\"" + candidate;
        }
        el_deletestr(editor_, static_cast<int>(Utf8CharacterCount(word)));
        typed = "\"" + word;
        el_insertstr(editor_, typed.c_str());
    }
    std::string added = fitting.front().substr(typed.size(), CommonStart(fitting) - typed.size());
    if (fitting.size() == 1) {
        added += ' ';
    }
    if (!added.empty() || quote) {
        el_insertstr(editor_, added.c_str());
        return done(CC_REFRESH);
    }
    // Nothing more in common: the choices are shown in place of the line, and the line again below them.
    std::string choices;
    for (const std::string& candidate : fitting) {
        choices += (choices.empty() ? "" : "  ") + candidate;
    }
    ClearEditedRows();
    std::fputs((choices + "\n").c_str(), stdout);
    std::fflush(stdout);
    el_set(editor_, EL_REFRESH);
    return CC_NORM;
}

} // namespace velisara
