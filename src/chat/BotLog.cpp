/*
 * Turns events and replies into styled log lines and passes them to the window. Everything goes
 * through Add, which picks the style by kind and stamps the time; Reply first words and masks the
 * text, and ShowMessageBox falls back on Add.
 */
#include "chat/BotLog.h"

#include "chat/BotIdentity.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"

#include <iterator>

namespace velisara {

namespace {

// Every kind's colour and priority, in the order of LogKind.
constexpr LogStyle Styles[] = {
    {"silver", LogSeverity::Info},    // Event
    {"silver", LogSeverity::Warning}, // Trouble
    {"red", LogSeverity::Error},      // Failure
    {"red", LogSeverity::Warning},    // NotSent
    {"red", LogSeverity::Info},       // About
    {"blue", LogSeverity::Info},      // Private
    {"fuchsia", LogSeverity::Info},   // CommonChannel
    {"lime", LogSeverity::Info},      // LeaverKept
    {"yellow", LogSeverity::Info},    // DroppedKept
    {"yellow", LogSeverity::Warning}, // KeyMismatch
};
// The kind is used as an index, so a kind added at the end without a row would read past the
// array. Only the count is checked, not the order.
static_assert(std::size(Styles) == static_cast<std::size_t>(LogKind::KeyMismatch) + 1,
              "a style for every kind of log entry");

} // namespace

LogStyle StyleOf(LogKind kind) {
    return Styles[static_cast<std::size_t>(kind)];
}

void BotLog::Add(const ChatText& text, LogKind kind) {
    const LogStyle style = StyleOf(kind);
    const std::string time = clock_.Now().LongTime();
    LogLine line = MakeLogLine(text.Bytes(), style.Colour, time, Smiles, window_.LogFormsRead());
    line.Severity = style.Severity;
    window_.AppendLogEntry(line);
}

void BotLog::Reply(const BotIdentity& bot, std::string_view addressee, std::string_view nick,
                   const std::string& reply, bool tooLong) {
    // A reply that did not go out is logged by its size alone, without its text.
    if (tooLong) {
        static const std::string parts[3] = {cp1251("Ответ для "),
                                             cp1251(" не отправлен: он длиннее, чем вмещает пакет ("),
                                             cp1251(" байт).")};
        Add(ChatText(parts[0] + std::string(nick) + parts[1] + std::to_string(reply.size()) + parts[2]),
            LogKind::Private);
        return;
    }
    // The whole line is masked, not just the reply, so the phrase is hidden in a nick as well.
    Add(ChatText(bot.MaskSecret("<" + std::string(addressee) + "><" + std::string(nick) + "> " + reply)),
        LogKind::Private);
}

void BotLog::ShowMessageBox(const ChatText& text) {
    // If the window shows no box, the text still reaches the operator as a Failure entry.
    if (!window_.ShowMessageBox(text.Bytes())) {
        Add(text, LogKind::Failure);
    }
}

} // namespace velisara
