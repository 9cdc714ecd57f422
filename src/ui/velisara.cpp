// velisara: the bot as a tray program. The window stays hidden behind the tray icon until the operator
// opens it; every log entry also goes to standard output.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/OperatorCommands.h"
#include "ui/FormMain.h"
#include "ui/QtMainLoop.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <filesystem>

namespace {

const char* Usage = "usage: velisara [--home DIR]\n"
                    "Runs the Velisara chat bot as a tray program.\n"
                    "  --home DIR  the bot's home folder (settings, word files, stores);\n"
                    "              default: the folder of this program\n";

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    // Before any thread starts, so that only the console's thread takes them.
    OperatorConsole::BlockQuitSignals();
    QApplication qt(argc, argv);
    int exitCode = 0;
    const auto folder = HomeFromCommandLine(argc, argv, "velisara", Usage, exitCode);
    if (!folder) {
        return exitCode;
    }
    QApplication::setApplicationName("Велисара");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(":/icons/velisara.svg"));

    QtMainLoop loop;
    FormMain window(loop, *folder, QSystemTrayIcon::isSystemTrayAvailable());
    Environment environment;
    environment.ProgramFolder = *folder;
    environment.CurrentFolder = std::filesystem::current_path();
    Application app(loop, window, environment);
    window.Attach(app);
    loop.SetErrorHook([&](const std::exception& failure) { window.ShowError(ErrorPopupText(failure)); });
    try {
        app.Start();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", ErrorPopupText(failure).c_str());
        return 1;
    }
    OperatorConsole console(
        loop, -1, [](const std::string&) {}, [&] { app.tbExitClick(); });
    QApplication::exec();
    console.Stop();
    app.Shutdown();
    return 0;
}
