#include "OperatorCommands.h"

#include "core/Cp1251.h"

#include <cxxabi.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace velisara {
namespace {

// Commands whose features the bot does not have yet.
constexpr std::string_view NotYetAvailable[] = {"/status",  "/active",  "/silent",
                                                "/refresh", "/weather", "/msg"};

std::string_view CommandWord(std::string_view line) {
    return line.substr(0, line.find(' '));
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
    for (const std::string_view command : NotYetAvailable) {
        if (word == command) {
            std::fprintf(out, "%s: not available yet\n", std::string(command).c_str());
            std::fflush(out);
            return;
        }
    }
    app.SendToCommonChannel(Utf8ToCp1251(line));
}

std::string ErrorPopupText(const std::exception& error) {
    int status = 0;
    const char* mangled = typeid(error).name();
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    const std::string kind = status == 0 && demangled ? demangled.get() : mangled;
    return cp1251("Возникла ошибка: ") + error.what() + " | " + kind;
}

} // namespace velisara
