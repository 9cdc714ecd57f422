// velisarad: the bot without a window. The log goes to standard output, operator commands come from
// standard input.
#include "app/Application.h"
#include "app/Console.h"
#include "app/HeadlessWindow.h"
#include "app/OperatorCommands.h"
#include "core/Cp1251.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const char* Usage =
    "usage: velisarad [--home DIR]\n"
    "Runs the Velisara chat bot without a window.\n"
    "  --home DIR  the bot's home folder (settings, word files, stores);\n"
    "              default: the folder of this program\n"
    "Operator commands on standard input: /quit, /clear, /about, /status N, /active,\n"
    "/silent, /refresh, /weather, /msg NICK TEXT; any other line goes to the common channel.\n";

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    std::filesystem::path home;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--home" && i + 1 < argc) {
            home = argv[++i];
            continue;
        }
        std::fprintf(stderr, "velisarad: %s: %s (try --help)\n",
                     argument == "--home" ? "--home needs a folder" : "unknown option", argument.c_str());
        return 2;
    }
    if (home.empty()) {
        home = ProgramFolder();
    }
    std::error_code error;
    if (!std::filesystem::is_directory(home, error) || ::access(home.c_str(), R_OK | X_OK) != 0) {
        std::fprintf(stderr, "velisarad: cannot use %s as the home folder: %s\n", home.c_str(),
                     error ? error.message().c_str() : std::strerror(errno));
        return 2;
    }
    home = std::filesystem::absolute(home);

    OperatorConsole::BlockQuitSignals();
    HeadlessLoop loop;
    HeadlessWindow window(stdout, stderr);
    Environment environment;
    environment.ProgramFolder = home;
    environment.CurrentFolder = std::filesystem::current_path();
    Application app(loop, window, environment);
    loop.SetErrorHook([&](const std::exception& failure) { window.ShowError(ErrorPopupText(failure)); });

    try {
        app.Start();
    } catch (const std::exception& failure) {
        window.ShowError(ErrorPopupText(failure));
        return 1;
    }

    OperatorConsole console(
        loop, STDIN_FILENO, [&](const std::string& line) { RunOperatorCommand(app, line, stdout); },
        [&] { app.tbExitClick(); });
    loop.Run();
    console.Stop();
    app.Shutdown();
    return 0;
}
