/*
 * Turns a line typed by the operator into a command run or a message to the common channel, and
 * supplies the words for completion. A line is first stripped of control bytes and then split at
 * its first blank; the command word is looked up in Table, and the row's handler gets the rest and
 * gives back an answer made of a flag and a text. The same Table feeds /help and completion, so a
 * new row shows up in both. Typed text is UTF-8 and is converted to CP1251 on its way to the chat.
 */
#include "app/OperatorCommands.h"

#include "core/Cp1251.h"
#include "session/Presence.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

namespace velisara {
namespace {

// A line without a blank is one word: find gives npos, and substr(0, npos) takes the whole line.
std::string_view CommandWord(std::string_view line) {
    return line.substr(0, line.find(' '));
}

// The text after the first n words.
std::string_view AfterWords(std::string_view line, int words) {
    // Each round drops the text through the first blank only, so a second blank in a row stays in
    // the result: for "/status  1" with two blanks the handler gets " 1" and refuses it.
    for (int i = 0; i < words; ++i) {
        const std::size_t blank = line.find(' ');
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    return line;
}

void Say(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    // Flushed at once because output to a pipe or file is usually buffered, and the answer would
    // come late.
    std::fflush(out);
}

CommandAnswer Done(std::string text) {
    return {true, std::move(text)};
}
CommandAnswer Refused(std::string text) {
    return {false, std::move(text)};
}

// Indexed by the status digit, so the order must follow the numbers 0 to 3 that /status accepts.
const char* const StatusNames[4] = {"в сети", "отошла", "нет на месте", "не беспокоить"};

// Declared ahead because Table names Help and Help reads Table.
CommandAnswer Help(Application&, std::string_view arguments);

// The tray's mode items: it offers only the one that changes the mode.
CommandAnswer ChangeMode(Application& app, bool active) {
    const WindowState& window = app.State().Window();
    const char* mode = active ? "обычный" : "тихий";
    // Asking for the mode already in force is refused without a click, so the click handlers run
    // only for a real change.
    if (!(active ? window.ActiveModeItemEnabled() : window.SilentModeItemEnabled())) {
        return Refused(std::string("Режим уже ") + mode);
    }
    active ? ActiveModeClick(app.State()) : SilentModeClick(app.State());
    return Done(std::string("Режим: ") + mode);
}

// /help prints the rows in this order. A handler gets the text after the command word, which may
// be empty; those that take no arguments ignore it, so "/quit now" still quits.
const OperatorCommand Table[] = {
    {"/help", "/help [КОМАНДА]", "список команд, или что делает одна из них", Help},
    {"/quit", "/quit", "прощается с чатом и завершает бота",
     [](Application& app, std::string_view) {
         app.tbExitClick();
         return Done("Выход: бот прощается с чатом и завершается");
     }},
    {"/clear", "/clear", "очищает журнал",
     [](Application& app, std::string_view) {
         app.ClearLog();
         return Done("Журнал очищен");
     }},
    {"/about", "/about", "выводит в журнал сведения о программе",
     [](Application& app, std::string_view) {
         app.tbAboutClick();
         return Done("Сведения о программе — в журнале");
     }},
    {"/status", "/status N", "статус бота: 0 в сети, 1 отошла, 2 нет на месте, 3 не беспокоить",
     [](Application& app, std::string_view n) {
         // Exactly one digit passes, which keeps the index into StatusNames in range: "2" becomes
         // 2, while "12", "4" or an empty argument is refused before anything changes.
         if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
             return Refused("/status: нужен статус от 0 до 3");
         }
         StatusButtonClick(app.State(), n[0] - '0');
         return Done(std::string("Статус: ") + n[0] + " (" + StatusNames[n[0] - '0'] + ")");
     }},
    {"/active", "/active", "обычный режим: бот отвечает",
     [](Application& app, std::string_view) { return ChangeMode(app, true); }},
    {"/silent", "/silent", "тихий режим: бот только подтверждает получение",
     [](Application& app, std::string_view) { return ChangeMode(app, false); }},
    {"/refresh", "/refresh", "спрашивает чат, кто в нём, и обновляет список пользователей",
     [](Application& app, std::string_view) {
         RefreshCycle(app.State(), true);
         return Done("Чат спрошен, кто в нём; список пользователей обновляется");
     }},
    {"/reload", "/reload", "перечитывает файлы слов и смайлы (как SIGHUP; что не прочиталось — в журнале)",
     [](Application& app, std::string_view) {
         return app.ReloadFiles() ? Done("Файлы слов и смайлы перечитаны")
                                  : Refused("Не все файлы перечитаны, в ходу прежние; почему — в журнале");
     }},
    {"/weather", "/weather", "загружает прогноз погоды (итог — в журнале)",
     [](Application& app, std::string_view) {
         app.LoadWeather();
         return Done("Погода загружается; итог будет в журнале");
     }},
    {"/msg", "/msg НИК ТЕКСТ", "личное сообщение пользователю",
     [](Application& app, std::string_view arguments) {
         const std::string_view nick = CommandWord(arguments);
         // The nick ends at the first blank: "Аня привет всем" gives the nick "Аня" and the text
         // "привет всем".
         if (nick.empty() || AfterWords(arguments, 1).empty()) {
             return Refused("/msg: нужны ник и текст");
         }
         // The nick is converted because the user records hold CP1251. OperatorText runs before
         // the send, so its note on lost characters is logged even when the nick turns out to be
         // unknown.
         if (!app.SendPrivateMessage(Utf8ToCp1251(nick), OperatorText(app, AfterWords(arguments, 1)))) {
             return Refused("/msg: нет пользователя с ником " + std::string(nick));
         }
         return Done("Отправлено: " + std::string(nick));
     }},
    {"/detach", "/detach",
     "отключает консоль, подключённую к боту (velisarad --console); бот работает дальше",
     [](Application&, std::string_view) {
         return Refused("/detach: эта консоль — сам бот, от него не отключиться; выйти — /quit");
     }},
    {"/say", "/say ТЕКСТ", "текст в общий чат (как строка без «/»; «//текст» уходит как «/текст»)",
     [](Application& app, std::string_view text) {
         // The text is not searched for commands again, so "/say /quit" writes "/quit" to the
         // chat.
         app.SendToCommonChannel(OperatorText(app, text));
         return Done("");
     }},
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

CommandAnswer Help(Application&, std::string_view arguments) {
    std::string text;
    if (!arguments.empty()) {
        // The slash is optional here: "/help status" and "/help /status" both look up "/status".
        const std::string name =
            arguments.front() == '/' ? std::string(arguments) : "/" + std::string(arguments);
        const OperatorCommand* command = FindCommand(name);
        if (!command) {
            return Refused("Нет такой команды: " + name + "; /help — список команд");
        }
        return Done(std::string(command->Syntax) + " — " + std::string(command->Help));
    }
    for (const OperatorCommand& command : Table) {
        // The line break goes before each entry but the first, so the list does not start with an
        // empty line.
        text += (text.empty() ? "" : "\n") + std::string(command.Syntax) + " — " + std::string(command.Help);
    }
    return Done(text + "\nСтрока без «/» уходит в общий чат.");
}

// The operator's text without control bytes and terminal escape sequences (an arrow key typed at a
// terminal without line editing arrives as ESC [ D).
std::string WithoutControls(std::string_view text) {
    std::string clean;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Taken as unsigned because the UTF-8 bytes of Cyrillic letters are 0x80 and above; as
        // signed values they would be negative and fall under the < 0x20 test below.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            // ESC [ parameters final, ESC O final, or ESC and one more byte.
            if (i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == 'O')) {
                // Moves to the first parameter byte; the inner loop then stops on the final byte,
                // which the outer ++i skips. For ESC [ 1 ; 5 C x it stops on C, and only "x" is
                // kept. A sequence cut off by the end of the text just ends both loops.
                i += 2;
                while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
                       static_cast<unsigned char>(text[i]) < 0x40) {
                    ++i;
                }
            } else {
                // Steps onto the byte after ESC, which the outer ++i then skips.
                ++i;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        clean += text[i];
    }
    return clean;
}

} // namespace

std::span<const OperatorCommand> OperatorCommands() {
    return Table;
}

CommandAnswer RunOperatorLine(Application& app, std::string_view typed) {
    // Owns the characters that line, word and the handler's arguments point into, so it must live
    // until Run returns.
    const std::string clean = WithoutControls(typed);
    const std::string_view line = clean;
    // Tested before the single slash, or "//text" would be looked up as a command and refused.
    if (line.rfind("//", 0) == 0) {
        app.SendToCommonChannel(OperatorText(app, line.substr(1)));
        return Done("");
    }
    // Only a slash in the first position makes a command: " /quit" with a leading blank is sent to
    // the chat.
    if (line.empty() || line.front() != '/') {
        app.SendToCommonChannel(OperatorText(app, line));
        return Done("");
    }
    const std::string_view word = CommandWord(line);
    const OperatorCommand* command = FindCommand(word);
    if (!command) {
        return Refused("Нет такой команды: " + std::string(word) + "; /help — список команд");
    }
    return command->Run(app, AfterWords(line, 1));
}

void RunOperatorCommand(Application& app, const std::string& line, std::FILE* out) {
    const CommandAnswer answer = RunOperatorLine(app, line);
    // An empty answer, as after a message to the common channel, prints no line; a refusal prints
    // like any other answer.
    if (!answer.Text.empty()) {
        Say(out, answer.Text);
    }
}

// Offers command names while the first word of a slash line is being typed, and nicks otherwise:
// "/st" gives the whole command list, "/msg А" the nicks. Nothing is filtered by what was typed,
// and nicks is called only when its result is needed.
std::vector<std::string> CompletionWords(const std::string& lineBefore,
                                         const std::function<std::vector<std::string>()>& nicks) {
    std::vector<std::string> words;
    if (!lineBefore.empty() && lineBefore.front() == '/' && lineBefore.find(' ') == std::string::npos) {
        for (const OperatorCommand& command : Table) {
            words.emplace_back(command.Name);
        }
        return words;
    }
    return nicks();
}

std::vector<std::string> ChatNicks(Application& app) {
    std::vector<std::string> nicks;
    const TUsers& users = app.State().Users;
    // Record numbers start at 1, and HighestFilled itself is included.
    for (int number = 1; number <= users.HighestFilled(); ++number) {
        const User& user = users[number];
        if (!user.Present || user.Nick.empty()) {
            continue;
        }
        std::string nick = WithoutControls(Cp1251ToUtf8(user.Nick));
        // Compared after cleaning, so nicks that differ only in control bytes are offered once.
        if (std::find(nicks.begin(), nicks.end(), nick) == nicks.end()) {
            nicks.push_back(std::move(nick));
        }
    }
    return nicks;
}

std::string OperatorText(Application& app, std::string_view utf8) {
    std::size_t lost = 0;
    std::string text = Utf8ToCp1251(utf8, lost);
    if (lost > 0) {
        // Static, so the conversion is done once; the digits appended to it are the same bytes in
        // CP1251.
        static const std::string note = cp1251("В кодировке чата нет знаков, они ушли как «?»: ");
        app.State().Log(note + std::to_string(lost), "silver");
    }
    return text;
}

std::string ErrorPopupText(const std::exception& error) {
    // The error's text is UTF-8 (paths, the system's reasons); the popup's texts are CP1251 like every
    // other text of the window.
    return cp1251("Возникла ошибка: ") + Utf8ToCp1251(error.what());
}

} // namespace velisara
