// velisara: the bot as a tray program. The window stays hidden behind the tray icon until the operator
// opens it; every log entry also goes to standard output.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HomeFolder.h"
#include "app/OperatorCommands.h"
#include "chat/BotLog.h"
#include "core/Cp1251.h"
#include "core/StandardDescriptors.h"
#include "net/LoopSignals.h"
#include "operator/ControlSocket.h"
#include "programs/StartUp.h"
#include "ui/FormMain.h"
#include "ui/QtMainLoop.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

const char* Usage = "usage: velisara [--home DIR] [--version]\n"
                    "Runs the Velisara chat bot as a tray program.\n"
                    "  --home DIR  the bot's home folder (settings, word files, stores); default: the\n"
                    "              folder of this program, or for an installed program\n"
                    "              $XDG_DATA_HOME/velisara (~/.local/share/velisara), made from the\n"
                    "              installed sample on the first start\n"
                    "  --version   print the version and end\n";

// Qt ends a program without a usable platform with an abort and its own English advice; without any
// display to talk to, say what is wrong instead.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool HasGraphicalSession() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

// Qt ends the program with an abort when its platform cannot start (a DISPLAY with no server behind it):
// while the application is made, such a fatal message ends it with a word of ours and status 1. What Qt
// says before it (in English, about its plugins) waits: it is passed on only once the platform started.
QtMessageHandler qtHandler = nullptr;
std::vector<std::tuple<QtMsgType, std::string, int, std::string, QString>> heldMessages;

// The settings that name the graphical session, as they are set: "DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0".
std::string SessionNamed() {
    std::string named;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            named += (named.empty() ? "" : ", ") + std::string(name) + "=" + value;
        }
    }
    return named;
}

void OnPlatformMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
            // Only the platform is named: there is no display to reach at all.
            std::fprintf(
                stderr,
                "velisara: нет графического сеанса (не заданы DISPLAY и WAYLAND_DISPLAY; %s); бот без "
                "окна — velisarad\n",
                SessionNamed().c_str());
        } else {
            std::fprintf(
                stderr,
                "velisara: графический сеанс не открывается (%s: сервер не отвечает); бот без окна — "
                "velisarad\n",
                SessionNamed().c_str());
        }
        std::_Exit(1);
    }
    heldMessages.emplace_back(type, context.file != nullptr ? context.file : "", context.line,
                              context.category != nullptr ? context.category : "", message);
}

// The platform started: what Qt said meanwhile goes where it would have gone.
void PassOnHeldMessages() {
    for (const auto& [type, file, line, category, message] : heldMessages) {
        const QMessageLogContext context(file.c_str(), line, nullptr, category.c_str());
        qtHandler(type, context, message);
    }
    heldMessages.clear();
}

// What is done when the display goes away: Qt says so (in English) and ends the program with exit() right
// after, past the end of main's road. Set once the bot runs.
std::function<void()> displayLost;

bool SaysTheDisplayWentAway(const QString& message) {
    return message.startsWith("The X11 connection broke") ||
           message.startsWith("The Wayland connection broke");
}

// While the program runs: the display's loss is said in Russian and ends the bot as the end of a session
// does (the counts saved, no goodbye to the chat, the control socket removed); everything else goes where
// Qt would have sent it.
void OnRunningMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!SaysTheDisplayWentAway(message)) {
        qtHandler(type, context, message);
        return;
    }
    std::fprintf(stderr,
                 "velisara: связь с графическим сеансом (%s) прервалась, окна больше нет: бот сохраняет "
                 "счёт и завершает работу; бот без окна — velisarad\n",
                 SessionNamed().c_str());
    if (displayLost) {
        displayLost();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    OpenClosedStandardDescriptors();
    // Before any thread starts, so that only the main loop takes them.
    LoopSignals::BlockQuitSignals();
    // A reader of standard output that went away is a write that fails, not the end of the bot.
    std::signal(SIGPIPE, SIG_IGN);
    int exitCode = 0;
    // The version and the help need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version" || argument == "-V" || argument == "--help" || argument == "-h") {
            ReadCommandLine(argc, argv, "velisara", Usage, false, exitCode);
            return exitCode;
        }
    }
    if (!HasGraphicalSession()) {
        std::fprintf(stderr,
                     "velisara: нет графического сеанса (не заданы DISPLAY и WAYLAND_DISPLAY), а программе "
                     "с окном он нужен; бот без окна — velisarad\n");
        return 1;
    }
    qtHandler = qInstallMessageHandler(OnPlatformMessage);
    QApplication qt(argc, argv);
    qInstallMessageHandler(qtHandler);
    PassOnHeldMessages();
    qInstallMessageHandler(OnRunningMessage);
    // Every box the program shows, those of a home that cannot be used too, has its name and picture.
    QApplication::setApplicationName("Велисара");
    QApplication::setQuitOnLastWindowClosed(false);
    LoadProgramPictures();
    QApplication::setWindowIcon(QIcon(":/icons/velisara.svg"));
    const auto options = ReadCommandLine(argc, argv, "velisara", Usage, false, exitCode);
    if (!options) {
        return exitCode;
    }
    std::string homeFailure;
    const auto folder = HomeOfCommandLine(*options, "velisara", exitCode, &homeFailure);
    if (!folder) {
        if (!homeFailure.empty()) {
            ShowStartUpFailure(homeFailure); // a program started from the menu has no terminal to say it on
        }
        return exitCode;
    }

    std::optional<HomeLock> lock;
    try {
        lock.emplace(HomeLock::Take(folder->Home));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "velisara: %s\n", failure.what());
        ShowStartUpFailure(failure.what());
        return 1;
    }

    QtMainLoop loop;
    FormMain window(loop, folder->Home, [] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    Application app(loop, window, ProgramEnvironment(*folder));
    window.Attach(app);
    loop.SetErrorHook([&](const std::exception& failure) { window.ShowError(ErrorPopupText(failure)); });
    // The same control socket as the bot without a window: consoles and scripts operate this bot too, and
    // see the log the window shows.
    ControlChannel control = StartControlChannel(loop, app, *lock, folder->Home);
    window.SetPlainLogListener([&](const std::string& text) {
        if (control.Server) {
            control.Server->Publish(text);
        }
    });
    FrontEnd frontEnd;
    frontEnd.StartFailed = [&window](const std::string& text) {
        std::fprintf(stderr, "velisara: %s\n", text.c_str());
        window.SetTrayIconVisible(false); // no icon of a bot that is not running beside the box
        ShowStartUpFailure(text);         // a program started from the menu has no terminal to say it on
    };
    frontEnd.WebViewFailed = [&](const std::string& text) { window.ShowError(text); };
    displayLost = [&] {
        try {
            app.Shutdown();
        } catch (const std::exception&) {
            // Ending anyway: what could not be saved is said by the saves themselves.
        }
        control.Server.reset();
    };
    frontEnd.ListenToHtml = [&](std::function<void(const std::string&)> listener) {
        window.SetHtmlLogListener(std::move(listener));
    };
    if (const int status = RunBot(loop, app, control, folder->Home, frontEnd, [] { QApplication::exec(); });
        status != 0) {
        return status;
    }
    displayLost = nullptr;
    window.SetPlainLogListener({});
    control.Server.reset();
    return 0;
}
