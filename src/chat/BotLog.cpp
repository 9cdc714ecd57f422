#include "chat/BotLog.h"

#include "chat/BotIdentity.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"

namespace velisara {

LogStyle StyleOf(LogKind kind) {
    switch (kind) {
    case LogKind::Event:
        return {"silver", LogSeverity::Info};
    case LogKind::Trouble:
        return {"silver", LogSeverity::Warning};
    case LogKind::Failure:
        return {"red", LogSeverity::Error};
    case LogKind::NotSent:
        return {"red", LogSeverity::Warning};
    case LogKind::About:
        return {"red", LogSeverity::Info};
    case LogKind::Private:
        return {"blue", LogSeverity::Info};
    case LogKind::CommonChannel:
        return {"fuchsia", LogSeverity::Info};
    case LogKind::LeaverKept:
        return {"lime", LogSeverity::Info};
    case LogKind::DroppedKept:
        return {"yellow", LogSeverity::Info};
    case LogKind::KeyMismatch:
        return {"yellow", LogSeverity::Warning};
    }
    return {"silver", LogSeverity::Info};
}

void BotLog::Add(std::string_view text, LogKind kind) {
    const LogStyle style = StyleOf(kind);
    const std::string time = clock_.Now().LongTime();
    LogLine line = MakeLogLine(text, style.Colour, time, Smiles, window_.LogFormsRead());
    line.Severity = style.Severity;
    window_.AppendLogEntry(line);
}

void BotLog::Reply(std::string_view addressee, std::string_view nick, const std::string& reply,
                   bool tooLong) {
    if (tooLong) {
        static const std::string parts[3] = {cp1251("Ответ для "),
                                             cp1251(" не отправлен: он длиннее, чем вмещает пакет ("),
                                             cp1251(" байт).")};
        Add(parts[0] + std::string(nick) + parts[1] + std::to_string(reply.size()) + parts[2],
            LogKind::Private);
        return;
    }
    Add(identity_.MaskSecret("<" + std::string(addressee) + "><" + std::string(nick) + "> " + reply),
        LogKind::Private);
}

void BotLog::ShowMessageBox(const std::string& text) {
    if (!window_.ShowMessageBox(text)) {
        Add(text, LogKind::Failure);
    }
}

} // namespace velisara
