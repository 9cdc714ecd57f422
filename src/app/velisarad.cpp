// velisarad: the bot without a window. The log goes to standard output, operator commands come from
// standard input.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/HeadlessWindow.h"
#include "app/OperatorCommands.h"
#include "core/Cp1251.h"

#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    int exitCode = 0;
    const auto folder = HomeFromCommandLine(argc, argv, "velisarad", Usage, exitCode);
    if (!folder) {
        return exitCode;
    }
    const std::filesystem::path home = *folder;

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
