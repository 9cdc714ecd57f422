// The bot's log as the operator reads it: entries in a colour, stamped with the time and with smile codes
// shown as pictures, appended to the window; message boxes; the log line of a reply.
#pragma once

#include "chat/LogLines.h"
#include "core/ChatText.h"

#include <string>
#include <string_view>

namespace velisara {

struct BotIdentity;
class Clock;
class WindowState;

// What an entry of the log is. Its colour in the window and its priority in a log of the system (the
// journal) come from its kind, in one table (BotLog.cpp).
enum class LogKind {
    Event,         // what happens in the chat and to the bot (silver)
    Trouble,       // something did not work, and the bot goes on (silver; a warning)
    Failure,       // a failure the operator has to see (red; an error)
    NotSent,       // the operator's text that could not go out (red; a warning)
    About,         // the about text (red, and no error)
    Private,       // private messages and the bot's replies (blue)
    CommonChannel, // the common channel (fuchsia)
    LeaverKept,    // a leaver's record could not be removed (lime)
    DroppedKept,   // the record of a user the refresh dropped could not be removed (yellow)
    KeyMismatch,   // the server's packets do not decipher with the key (yellow; a warning)
};

// The colour and priority of a kind.
struct LogStyle {
    std::string_view Colour;
    LogSeverity Severity;
};
LogStyle StyleOf(LogKind kind);

class BotLog {
public:
    BotLog(WindowState& window, const Clock& clock) : window_(window), clock_(clock) {}
    BotLog(const BotLog&) = delete;
    BotLog& operator=(const BotLog&) = delete;

    // Logs a text as an entry of that kind.
    void Add(const ChatText& text, LogKind kind);
    // Logs the bot's reply to nick's private message addressed to addressee (the bot's shutdown phrase
    // blotted out), or that it was too long to go out.
    void Reply(const BotIdentity& bot, std::string_view addressee, std::string_view nick,
               const std::string& reply, bool tooLong);
    // A message box, or a log line where the front end has none.
    void ShowMessageBox(const ChatText& text);

    // The pictures of the smile codes in log entries; read at start-up and by a reload.
    SmileTable Smiles;

private:
    WindowState& window_;
    const Clock& clock_;
};

} // namespace velisara
