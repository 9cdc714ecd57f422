/*
 * Turns texts into log lines and hands them to the window. The public calls settle colour and
 * severity, and the private Add stamps the time and builds the line. Message boxes that the window
 * cannot show end up here too, in red.
 */
#include "chat/BotLog.h"

#include "chat/BotIdentity.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"

namespace velisara {

void BotLog::Add(std::string_view text, std::string_view colour) {
    Add(text, colour, SeverityOfColour(colour));
}

// The severity is given outright, because a colour yields only Error (for "red") or Info.
void BotLog::Warn(std::string_view text, std::string_view colour) {
    Add(text, colour, LogSeverity::Warning);
}

void BotLog::Add(std::string_view text, std::string_view colour, LogSeverity severity) {
    const std::string time = clock_.Now().LongTime();
    LogLine line = MakeLogLine(text, colour, time, Smiles, window_.LogFormsRead());
    // Overrides the severity that MakeLogLine took from the colour.
    line.Severity = severity;
    window_.AppendLogEntry(line);
}

void BotLog::Reply(std::string_view addressee, std::string_view nick, const std::string& reply,
                   bool tooLong) {
    if (tooLong) {
        static const std::string parts[3] = {cp1251("Ответ для "),
                                             cp1251(" не отправлен: он длиннее, чем вмещает пакет ("),
                                             cp1251(" байт).")};
        Add(parts[0] + std::string(nick) + parts[1] + std::to_string(reply.size()) + parts[2], "blue");
        return;
    }
    // Masking comes after joining, so the phrase is also hidden inside a nick or addressee.
    Add(identity_.MaskSecret("<" + std::string(addressee) + "><" + std::string(nick) + "> " + reply), "blue");
}

void BotLog::ShowMessageBox(const std::string& text) {
    if (!window_.ShowMessageBox(text)) {
        Add(text, "red");
    }
}

} // namespace velisara
