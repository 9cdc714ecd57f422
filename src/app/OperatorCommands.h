// The headless operator's commands, one per line of UTF-8 input.
#pragma once

#include "app/OperatorInterface.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// What a command did: whether it was done, and what the operator reads about it (UTF-8; empty for a text
// that went to the chat, which the log shows).
struct CommandAnswer {
    bool Done = true;
    std::string Text;
};

// One operator command of the table every way in shares.
struct OperatorCommand {
    std::string_view Name;   // "/status"
    std::string_view Syntax; // "/status N"
    std::string_view Help;   // one line
    CommandAnswer (*Run)(OperatorInterface& app, std::string_view arguments);
};
std::span<const OperatorCommand> OperatorCommands();

// A line the operator typed (UTF-8): a command of the table, "//TEXT" for a text that starts with "/", or a
// text for the common channel. A line that starts with "/" and names no command is refused and sent nowhere.
// Control bytes and terminal escape sequences (an arrow key without line editing) are taken out first.
CommandAnswer RunOperatorLine(OperatorInterface& app, std::string_view line);

// What the operator typed (UTF-8) as the chat's CP1251 text; characters that CP1251 cannot hold go as "?",
// and the log says how many, once for the text.
// How many characters went as "?" is put in lost when it is given.
ChatText OperatorText(OperatorInterface& app, std::string_view utf8, std::size_t* lost = nullptr);
// What the window's message box sends of the text typed or pasted there (UTF-8): what a console line would
// send, without control bytes and escape sequences, but with its line breaks, as the chat's CR LF.
ChatText MessageBoxText(OperatorInterface& app, std::string_view utf8);
// The most characters a message box (the window's, the web desk's) takes.
inline constexpr std::size_t MessageBoxCharacters = 256;
// Why a message box's text (UTF-8) is not sent at all, in the box's words: it is empty, or longer than the
// box takes; nothing when it may go.
std::optional<std::string> MessageBoxRefusal(std::string_view utf8);
// The message box's text to the common channel, with the answer the box shows (sent, or why not).
CommandAnswer SendMessageBoxToCommonChannel(OperatorInterface& app, std::string_view utf8);
// Whether a line the operator typed (UTF-8) is the quit command, once cleaned as it would be run.
bool IsQuitLine(std::string_view line);

// The words Tab offers for the line up to the cursor: the command names in the first word of a line that
// starts with "/", the nicks of the chat anywhere else.
std::vector<std::string> CompletionWords(const std::string& lineBefore,
                                         const std::function<std::vector<std::string>()>& nicks);
// The nicks of the users present in the chat (UTF-8), in the order of the user table, each once.
std::vector<std::string> ChatNicks(OperatorInterface& app);

// The text the window's error popup shows for an error that escaped an event handler (CP1251): «Возникла
// ошибка: » and the error's own text.
std::string ErrorPopupText(const std::exception& error);

} // namespace velisara
