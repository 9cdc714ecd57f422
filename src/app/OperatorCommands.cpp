#include "app/OperatorCommands.h"

#include "chat/BotLog.h"
#include "chat/Window.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/IniFile.h"
#include "core/InputLines.h"
#include "core/NumberText.h"
#include "core/TerminalText.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace velisara {
namespace {

// The first word of a line without blanks around it.
std::string_view CommandWord(std::string_view line) {
    return line.substr(0, std::min(line.find(' '), line.size()));
}

// What follows the first word, without the blanks around it.
std::string_view Arguments(std::string_view line) {
    const std::size_t blank = line.find(' ');
    return blank == std::string_view::npos ? std::string_view() : TrimmedBlanks(line.substr(blank + 1));
}

CommandAnswer Done(std::string text) {
    return {true, std::move(text)};
}
CommandAnswer Refused(std::string text) {
    return {false, std::move(text)};
}

// Nothing when the text fits in one packet that has room for so many bytes; otherwise why it is refused.
std::optional<CommandAnswer> TooLong(std::string_view command, const ChatText& text, std::size_t room) {
    if (text.Bytes().size() <= room) {
        return std::nullopt;
    }
    return Refused(std::string(command) + "слишком длинный текст: " +
                   GroupedDigits(static_cast<std::int64_t>(text.Bytes().size()), " ") +
                   " байт, в пакет входит " + GroupedDigits(static_cast<std::int64_t>(room), " ") +
                   "; ничего не отправлено");
}

// The operator's text for the common channel: sent, or refused with why.
CommandAnswer SayInCommonChannel(OperatorInterface& app, std::string_view command, std::string_view utf8) {
    if (TrimmedBlanks(utf8).empty()) {
        return Refused(command.empty() ? "Пустая строка: в чат ничего не ушло"
                                       : std::string(command) + "нужен текст");
    }
    std::size_t lost = 0;
    const ChatText text = OperatorText(app, utf8, &lost);
    if (auto refused = TooLong(command, text, app.CommonChannelRoom())) {
        return *refused;
    }
    if (const auto why = app.WhyNothingCanBeSent()) {
        return Refused(
            (command.empty() ? std::string("Не отправлено: ") : std::string(command) + "не отправлено: ") +
            *why);
    }
    app.SendToCommonChannel(text);
    // Sent, but not all of it as typed: the operator is told where he reads the answer.
    return Done(lost == 0
                    ? std::string()
                    : "Отправлено; знаков не из кодировки чата (ушли как «?»): " + std::to_string(lost));
}

// A waiting message as the operator's list shows it (UTF-8): its number, who left it for whom and when, and
// its text on one line (a line break as «¶»), without control bytes, cut after 200 characters.
std::string WaitingLine(const WaitingMessage& message) {
    constexpr std::size_t Shown = 200;
    const auto shown = [](const std::string& cp1251Text) {
        return Cp1251ToUtf8(ControlsAsQuestionMarks(ReplaceAll(cp1251Text, "\r\n", cp1251(" ¶ "))));
    };
    std::string text = message.Text.size() > Shown ? message.Text.substr(0, Shown) : message.Text;
    return std::to_string(message.Number) + ". " + shown(message.From) + " → " + shown(message.To) + ", " +
           StampText(message.Stamp) + ": " + shown(text) + (message.Text.size() > Shown ? "…" : "");
}

CommandAnswer ListWaitingMessages(OperatorInterface& app, std::string_view) {
    std::vector<WaitingMessage> waiting;
    try {
        waiting = app.MessagesWaiting();
    } catch (const FileError& failure) {
        return Refused(std::string("/tell: ") + failure.what());
    }
    const std::string off = app.KeepsMessages() ? "" : "«!передай» выключено ([Extras] Tell=1 включает); ";
    if (waiting.empty()) {
        return Done(off + "сообщений для передачи нет");
    }
    std::string text = off + "ждут передачи: " + std::to_string(waiting.size());
    for (const WaitingMessage& message : waiting) {
        text += "\n" + WaitingLine(message);
    }
    return Done(text);
}

CommandAnswer ForgetWaitingMessage(OperatorInterface& app, std::string_view arguments) {
    const std::optional<std::int32_t> number = ParseIniInteger(arguments);
    if (!number || *number <= 0) {
        return Refused("/forget: нужен номер сообщения из списка /tell");
    }
    try {
        if (const auto forgotten = app.ForgetWaitingMessage(*number)) {
            return Done("Забыто, передано не будет: " + WaitingLine(*forgotten));
        }
    } catch (const FileError& failure) {
        return Refused(std::string("/forget: ничего не забыто: ") + failure.what());
    }
    return Refused("/forget: нет сообщения с номером " + std::to_string(*number) + "; /tell — список");
}

// Indexed by the status digit, so the order must follow the numbers 0 to 3 that /status accepts.
const char* const StatusNames[4] = {"в сети", "отошла", "нет на месте", "не беспокоить"};

CommandAnswer Help(OperatorInterface&, std::string_view arguments);

// The tray's mode items: it offers only the one that changes the mode.
CommandAnswer ChangeMode(OperatorInterface& app, bool active) {
    const WindowState& window = app.Window();
    const char* mode = active ? "обычный" : "тихий";
    if (!(active ? window.ActiveModeItemEnabled() : window.SilentModeItemEnabled())) {
        return Refused(std::string("Режим уже ") + mode);
    }
    app.SetMode(active);
    return Done(std::string("Режим: ") + mode);
}

const OperatorCommand Table[] = {
    {"/help", "/help [КОМАНДА]", "список команд, или что делает одна из них", Help},
    {"/quit", "/quit", "прощается с чатом и завершает бота",
     [](OperatorInterface& app, std::string_view) {
         app.Quit();
         return Done("Выход: бот прощается с чатом и завершается");
     }},
    {"/clear", "/clear", "очищает журнал",
     [](OperatorInterface& app, std::string_view) {
         app.ClearLog();
         return Done("Журнал очищен");
     }},
    {"/about", "/about", "выводит в журнал сведения о программе",
     [](OperatorInterface& app, std::string_view) {
         app.ShowAbout();
         return Done("Сведения о программе — в журнале");
     }},
    {"/status", "/status N", "статус бота: 0 в сети, 1 отошла, 2 нет на месте, 3 не беспокоить",
     [](OperatorInterface& app, std::string_view n) {
         if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
             return Refused("/status: нужен статус от 0 до 3");
         }
         app.SetStatus(n[0] - '0');
         return Done(std::string("Статус: ") + n[0] + " (" + StatusNames[n[0] - '0'] + ")");
     }},
    {"/active", "/active", "обычный режим: бот отвечает",
     [](OperatorInterface& app, std::string_view) { return ChangeMode(app, true); }},
    {"/silent", "/silent", "тихий режим: бот только подтверждает получение",
     [](OperatorInterface& app, std::string_view) { return ChangeMode(app, false); }},
    {"/refresh", "/refresh", "спрашивает чат, кто в нём, и обновляет список пользователей",
     [](OperatorInterface& app, std::string_view) {
         app.Refresh();
         return Done("Чат спрошен, кто в нём; список пользователей обновляется");
     }},
    {"/reload", "/reload", "перечитывает файлы слов и смайлы (как SIGHUP; что не прочиталось — в журнале)",
     [](OperatorInterface& app, std::string_view) {
         return app.ReloadFiles() ? Done("Файлы слов и смайлы перечитаны")
                                  : Refused("Не все файлы перечитаны, в ходу прежние; почему — в журнале");
     }},
    {"/weather", "/weather", "загружает прогноз погоды (итог — в журнале)",
     [](OperatorInterface& app, std::string_view) {
         if (app.WeatherLoading()) {
             return Refused("Погода уже загружается: дождитесь конца загрузки");
         }
         app.LoadWeather();
         return Done("Погода загружается; итог будет в журнале");
     }},
    {"/msg", "/msg НИК ТЕКСТ",
     "личное сообщение пользователю (ник с пробелами — в кавычках: \"Вася Пупкин\"; кавычка в нём — \\\")",
     [](OperatorInterface& app, std::string_view arguments) {
         const auto parsed = LeadingNick(arguments);
         if (!parsed) {
             return Refused("/msg: нет закрывающей кавычки после ника");
         }
         if (parsed->Nick.empty() || parsed->Rest.empty()) {
             return Refused("/msg: нужны ник и текст");
         }
         const std::string& nick = parsed->Nick;
         const auto room = app.PrivateRoom(ChatText::FromUtf8(nick));
         if (!room) {
             return Refused("/msg: нет пользователя с ником " + nick);
         }
         std::size_t lost = 0;
         const ChatText text = OperatorText(app, parsed->Rest, &lost);
         if (auto refused = TooLong("/msg: ", text, *room)) {
             return *refused;
         }
         if (const auto why = app.WhyNothingCanBeSent()) {
             return Refused("/msg: не отправлено: " + *why);
         }
         app.SendPrivateMessage(ChatText::FromUtf8(nick), text);
         return Done("Отправлено: " + nick +
                     (lost == 0 ? std::string()
                                : "; знаков не из кодировки чата (ушли как «?»): " + std::to_string(lost)));
     }},
    {"/tell", "/tell", "сообщения, которые ждут передачи («!передай»), с номерами", ListWaitingMessages},
    {"/forget", "/forget N", "забывает сообщение N из списка /tell: оно не будет передано",
     ForgetWaitingMessage},
    {"/detach", "/detach",
     "отключает консоль, подключённую к боту (velisarad --console); бот работает дальше",
     [](OperatorInterface&, std::string_view) {
         return Refused("/detach: эта консоль — сам бот, от него не отключиться; выйти — /quit");
     }},
    {"/say", "/say ТЕКСТ", "текст в общий чат (как строка без «/»; «//текст» уходит как «/текст»)",
     [](OperatorInterface& app, std::string_view text) { return SayInCommonChannel(app, "/say: ", text); }},
};

// The comparison is exact, case included, and name must carry its slash. The result points into
// the static Table, so it stays valid.
const OperatorCommand* FindCommand(std::string_view name) {
    for (const OperatorCommand& command : Table) {
        if (command.Name == name) {
            return &command;
        }
    }
    return nullptr;
}

CommandAnswer Help(OperatorInterface&, std::string_view arguments) {
    std::string text;
    if (!arguments.empty()) {
        const std::string name =
            arguments.front() == '/' ? std::string(arguments) : "/" + std::string(arguments);
        const OperatorCommand* command = FindCommand(name);
        if (!command) {
            return Refused("Нет такой команды: " + name + "; /help — список команд");
        }
        return Done(std::string(command->Syntax) + " — " + std::string(command->Help));
    }
    for (const OperatorCommand& command : Table) {
        text += (text.empty() ? "" : "\n") + std::string(command.Syntax) + " — " + std::string(command.Help);
    }
    return Done(text + "\nСтрока без «/» уходит в общий чат.");
}

// The operator's text without control bytes and terminal escape sequences (an arrow key typed at a
// terminal without line editing arrives as ESC [ D); a tab or line end would break the packet's fields.
std::string WithoutControls(std::string_view text) {
    std::string clean = WithoutTerminalControls(text);
    std::erase_if(clean, [](char c) { return c == '\t' || c == '\n'; });
    return clean;
}

} // namespace

std::span<const OperatorCommand> OperatorCommands() {
    return Table;
}

namespace {

// A typed line as it runs: a tab is a blank there (its words stay apart), line ends and escapes go.
std::string CleanOperatorLine(std::string_view typed) {
    std::string clean = WithoutTerminalControls(typed);
    std::erase(clean, '\n');
    std::replace(clean.begin(), clean.end(), '\t', ' ');
    return clean;
}

} // namespace

CommandAnswer RunOperatorLine(OperatorInterface& app, std::string_view typed) {
    const std::string clean = CleanOperatorLine(typed);
    // Blanks before a command do not make it a text.
    const std::string_view line = TrimmedBlanks(clean);
    if (line.rfind("//", 0) == 0) {
        return SayInCommonChannel(app, "", line.substr(1));
    }
    if (line.empty() || line.front() != '/') {
        return SayInCommonChannel(app, "", clean);
    }
    const std::string_view word = CommandWord(line);
    const OperatorCommand* command = FindCommand(word);
    if (!command) {
        return Refused("Нет такой команды: " + std::string(word) + "; /help — список команд");
    }
    return command->Run(app, Arguments(line));
}

namespace {

std::string NickAsTyped(std::string nick) {
    // A nick with blanks, or one that begins with a quote, goes in quotes, its quotes and backslashes
    // escaped.
    if (nick.find(' ') == std::string::npos && (nick.empty() || nick.front() != '"')) {
        return nick;
    }
    std::string quoted = "\"";
    for (const char c : nick) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::vector<std::string> CompletionWords(const std::string& lineBefore,
                                         const std::function<std::vector<std::string>()>& nicks) {
    std::vector<std::string> words;
    const std::string_view before = TrimmedBlanks(lineBefore);
    if (!before.empty() && before.front() == '/' && lineBefore.back() != ' ' &&
        before.find(' ') == std::string::npos) {
        for (const OperatorCommand& command : Table) {
            words.emplace_back(command.Name);
        }
        return words;
    }
    for (std::string& nick : nicks()) {
        words.push_back(NickAsTyped(std::move(nick)));
    }
    return words;
}

std::vector<std::string> ChatNicks(OperatorInterface& app) {
    std::vector<std::string> nicks;
    for (const ChatText& present : app.PresentNicks()) {
        if (present.Empty()) {
            continue;
        }
        std::string nick = WithoutControls(present.Utf8());
        if (std::find(nicks.begin(), nicks.end(), nick) == nicks.end()) {
            nicks.push_back(std::move(nick));
        }
    }
    return nicks;
}

ChatText OperatorText(OperatorInterface& app, std::string_view utf8, std::size_t* lostCount) {
    std::size_t lost = 0;
    ChatText text(Utf8ToCp1251(utf8, lost));
    if (lostCount != nullptr) {
        *lostCount = lost;
    }
    if (lost > 0) {
        static const std::string note = cp1251("В кодировке чата нет знаков, они ушли как «?»: ");
        app.Note(ChatText(note + std::to_string(lost)), LogKind::Trouble);
    }
    return text;
}

ChatText MessageBoxText(OperatorInterface& app, std::string_view utf8) {
    std::string clean;
    for (const char c : WithoutTerminalControls(utf8)) {
        if (c == '\n') {
            clean += "\r\n";
        } else {
            clean += c == '\t' ? ' ' : c; // a tab is a blank, as in a console line
        }
    }
    return OperatorText(app, clean);
}

std::optional<std::string> MessageBoxRefusal(std::string_view utf8) {
    const std::string clean = WithoutTerminalControls(utf8);
    if (clean.find_first_not_of(" \t\r\n") == std::string::npos) {
        return "Пустое сообщение: ничего не отправлено";
    }
    const std::size_t characters = Utf8CharacterCount(utf8);
    if (characters > MessageBoxCharacters) {
        return "Сообщение длиннее " + std::to_string(MessageBoxCharacters) + " знаков (" +
               std::to_string(characters) + "): ничего не отправлено";
    }
    return std::nullopt;
}

CommandAnswer SendMessageBoxToCommonChannel(OperatorInterface& app, std::string_view utf8) {
    if (auto refused = MessageBoxRefusal(utf8)) {
        return Refused(std::move(*refused));
    }
    const ChatText text = MessageBoxText(app, utf8);
    if (auto refused = TooLong("Не отправлено: ", text, app.CommonChannelRoom())) {
        return *refused;
    }
    if (const auto why = app.WhyNothingCanBeSent()) {
        return Refused("Не отправлено: " + *why);
    }
    app.SendToCommonChannel(text);
    return Done("Отправлено в общий чат");
}

bool IsQuitLine(std::string_view line) {
    return CommandWord(TrimmedBlanks(CleanOperatorLine(line))) == "/quit";
}

std::string ErrorPopupText(const std::exception& error) {
    // The error's text is UTF-8 (paths, the system's reasons); the popup's texts are CP1251 like every
    // other text of the window.
    return cp1251("Возникла ошибка: ") + Utf8ToCp1251(error.what());
}

} // namespace velisara
