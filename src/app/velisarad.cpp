// velisarad: the bot without a window. The log goes to standard output, operator commands come from
// standard input.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ConfigurationCheck.h"
#include "app/Console.h"
#include "app/HeadlessWindow.h"
#include "app/OperatorCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* Usage =
    "usage: velisarad [--home DIR] [--check] [--version]\n"
    "Runs the Velisara chat bot without a window.\n"
    "  --home DIR  the bot's home folder (settings, word files, stores); default: the\n"
    "              folder of this program, or for an installed program\n"
    "              $XDG_DATA_HOME/velisara (~/.local/share/velisara), made from the\n"
    "              installed sample on the first start\n"
    "  --check     report every problem of the home folder, one line each, and end\n"
    "              (status 0: none, 1: some) without connecting\n"
    "  --version   print the version and end\n"
    "Operator commands on standard input: /help lists them (/quit, /clear, /about, /status N,\n"
    "/active, /silent, /refresh, /weather, /msg NICK TEXT, /say TEXT); a line without \"/\" goes\n"
    "to the common channel, \"//TEXT\" sends \"/TEXT\"; an unknown /command is refused.\n"
    "SIGTERM and SIGINT quit (goodbye to the chat); SIGHUP reads the word files and smiles again.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    // When ReadCommandLine or HomeOfCommandLine returns nothing, the program ends with the value
    // that call left here.
    int exitCode = 0;
    const auto options = ReadCommandLine(argc, argv, "velisarad", Usage, true, exitCode);
    if (!options) {
        return exitCode;
    }
    const auto folder = HomeOfCommandLine(*options, "velisarad", exitCode);
    if (!folder) {
        return exitCode;
    }
    const std::filesystem::path home = folder->Home;
    // This branch returns before a loop, a window or an application is made.
    if (options->Check) {
        // Which folder was checked, and whether it was made just now.
        std::printf("%s\n", folder->Note.empty() ? ("Домашняя папка: " + home.string()).c_str()
                                                 : folder->Note.c_str());
        const std::vector<std::string> problems = CheckHome(home);
        for (const std::string& problem : problems) {
            std::printf("%s\n", problem.c_str());
        }
        if (problems.empty()) {
            std::printf("%s: no problems found\n", home.c_str());
        }
        return problems.empty() ? 0 : 1;
    }

    // Comes first because a new thread inherits the signal mask of its creator, so a mask set here
    // also covers threads started later.
    OperatorConsole::BlockQuitSignals();
    // app is built on loop and window, so they are declared before it and destroyed after it.
    HeadlessLoop loop;
    HeadlessWindow window(stdout, stderr);
    Application app(loop, window, ProgramEnvironment(*folder));
    // window is captured by reference, so the hook may run only while window lives.
    loop.SetErrorHook([&](const std::exception& failure) { window.ShowError(ErrorPopupText(failure)); });

    // The loop is not running yet, so a failure of Start is caught here; it is shown the same way
    // as in the hook, and the program ends with 1.
    try {
        app.Start();
    } catch (const std::exception& failure) {
        window.ShowError(ErrorPopupText(failure));
        return 1;
    }

    // Made only after Start has succeeded, so no operator line reaches a half-started application.
    // The other two callbacks do what /quit and /reload do, except that the result of the reload
    // is not printed.
    OperatorConsole console(
        loop, STDIN_FILENO, [&](const std::string& line) { RunOperatorCommand(app, line, stdout); },
        [&] { app.tbExitClick(); }, [&] { app.ReloadFiles(); });
    loop.Run();
    // The callbacks hold app by reference, so the console is stopped before app shuts down.
    console.Stop();
    app.Shutdown();
    return 0;
}
