// The bot's log as the operator reads it: entries in a colour, stamped with the time and with smile codes
// shown as pictures, appended to the window; message boxes; the log line of a reply.
#pragma once

#include "chat/ChatLog.h"

#include <string>
#include <string_view>

namespace velisara {

struct BotIdentity;
class Clock;
class WindowState;

class BotLog {
public:
    BotLog(WindowState& window, const Clock& clock, const BotIdentity& identity)
        : window_(window), clock_(clock), identity_(identity) {}
    BotLog(const BotLog&) = delete;
    BotLog& operator=(const BotLog&) = delete;

    // Logs a CP1251 text in an HTML colour.
    void Add(std::string_view text, std::string_view colour);
    // The same for a log of the system (the journal): something did not work, but the bot goes on.
    void Warn(std::string_view text, std::string_view colour);
    // Logs the bot's reply to nick's private message addressed to addressee (the shutdown phrase blotted
    // out), or that it was too long to go out.
    void Reply(std::string_view addressee, std::string_view nick, const std::string& reply, bool tooLong);
    // A message box, or a log line where the front end has none.
    void ShowMessageBox(const std::string& text);

    WindowState& Window() { return window_; }

    // The pictures of the smile codes in log entries; read at start-up and by a reload.
    SmileTable Smiles;

private:
    void Add(std::string_view text, std::string_view colour, LogSeverity severity);

    WindowState& window_;
    const Clock& clock_;
    const BotIdentity& identity_;
};

} // namespace velisara
