#include "app/OperatorCommands.h"

#include "core/Cp1251.h"
#include "session/Presence.h"

#include <memory>
#include <string_view>

namespace velisara {
namespace {

std::string_view CommandWord(std::string_view line) {
    return line.substr(0, line.find(' '));
}

// The text after the first n words.
std::string_view After(std::string_view line, int words) {
    for (int i = 0; i < words; ++i) {
        const std::size_t blank = line.find(' ');
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    return line;
}

void Say(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

} // namespace

void RunOperatorCommand(Application& app, const std::string& line, std::FILE* out) {
    const std::string_view word = CommandWord(line);
    if (word == "/quit") {
        app.tbExitClick();
        return;
    }
    if (word == "/clear") {
        app.ClearLog();
        return;
    }
    if (word == "/about") {
        app.tbAboutClick();
        return;
    }
    if (word == "/status") {
        const std::string_view n = After(line, 1);
        if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
            Say(out, "/status: give a status from 0 to 3");
            return;
        }
        StatusButtonClick(app.State(), n[0] - '0');
        return;
    }
    if (word == "/active" || word == "/silent") {
        const bool active = word == "/active";
        // The tray offers only the item that changes the mode.
        if (active ? !app.State().Window().ActiveModeItemEnabled()
                   : !app.State().Window().SilentModeItemEnabled()) {
            Say(out, std::string(word) + ": the bot is in that mode already");
            return;
        }
        active ? ActiveModeClick(app.State()) : SilentModeClick(app.State());
        return;
    }
    if (word == "/refresh") {
        RefreshCycle(app.State(), true);
        return;
    }
    if (word == "/msg") {
        const std::string nick = Utf8ToCp1251(CommandWord(After(line, 1)));
        if (nick.empty()) {
            Say(out, "/msg: give a nick and a text");
        } else if (!app.SendPrivateMessage(nick, OperatorText(app, After(line, 2)))) {
            Say(out, "/msg: nobody called " + std::string(CommandWord(After(line, 1))) + " is known");
        }
        return;
    }
    if (word == "/weather") {
        app.LoadWeather();
        return;
    }
    app.SendToCommonChannel(OperatorText(app, line));
}

std::string OperatorText(Application& app, std::string_view utf8) {
    std::size_t lost = 0;
    std::string text = Utf8ToCp1251(utf8, lost);
    if (lost > 0) {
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
