// velisarad: the bot without a window. The log goes to standard output, to the consoles attached through
// the control socket and to the web view's operator's pages; operator commands come from standard input,
// the socket and the web view.
#include "app/Application.h"
#include "app/Bot.h"
#include "app/CommandLine.h"
#include "app/ConfigurationCheck.h"
#include "app/OperatorCommands.h"
#include "app/ServiceManager.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/InputLines.h"
#include "core/StandardDescriptors.h"
#include "core/SystemJournal.h"
#include "core/TextFile.h"
#include "net/BoundedOutput.h"
#include "net/LoopSignals.h"
#include "operator/Console.h"
#include "operator/ControlClient.h"
#include "operator/ControlSocket.h"
#include "operator/HeadlessWindow.h"
#include "programs/StartUp.h"
#include "stats/ReportPage.h"
#include "web/WebAuth.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// One line typed at the terminal without showing it, or nothing at the end of input.
std::optional<std::string> ReadSecretLine(const char* prompt, bool terminal) {
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = false;
    for (char c; ::read(STDIN_FILENO, &c, 1) == 1;) {
        got = true;
        if (c == '\n') {
            break;
        }
        line += c;
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return got ? std::optional<std::string>(line) : std::nullopt;
}

// --web-password: the operator's password for the web view, kept only as its hash in the settings.
int SetWebPassword(const std::filesystem::path& home) {
    using namespace velisara;
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const auto password = ReadSecretLine("Пароль оператора для веб-просмотра: ", terminal);
    if (!password || password->empty()) {
        PrintError("velisarad: пароль не задан: пустой пароль не берётся");
        return 1;
    }
    if (Utf8CharacterCount(*password) < ShortestWebPassword) {
        PrintError("velisarad: пароль короче " + std::to_string(ShortestWebPassword) +
                   " знаков не берётся; ничего не записано");
        return 1;
    }
    if (terminal) {
        const auto again = ReadSecretLine("Ещё раз: ", terminal);
        if (!again || *again != *password) {
            PrintError("velisarad: пароли не совпали; ничего не записано");
            return 1;
        }
    }
    const std::filesystem::path settings = home / SettingsFileName;
    try {
        const std::string hash = HashWebPassword(*password);
        // The settings hold the hash from now on: only their owner may read them, before the hash is
        // written (the save keeps the file's permissions) and after (a file it made has the usual ones).
        ::chmod(settings.c_str(), 0600);
        IniFile(settings).Update([&](IniDocument& ini) { ini.WriteString("Web", "PasswordHash", hash); });
        ::chmod(settings.c_str(), 0600);
    } catch (const std::exception& failure) {
        PrintError(std::string("velisarad: ") + failure.what());
        return 1;
    }
    std::printf(
        "Пароль оператора записан в %s ([Web] PasswordHash, хеш Argon2id); работающий бот возьмёт его "
        "при следующем запуске\n",
        settings.c_str());
    return 0;
}

const char* Usage =
    "usage: velisarad [--home DIR] [--check | --console | --command LINE | --report FILE |\n"
    "                 --web-password] [--version]\n"
    "Runs the Velisara chat bot without a window.\n"
    "  --home DIR  the bot's home folder (settings, word files, stores); default: the\n"
    "              folder of this program, or for an installed program\n"
    "              $XDG_DATA_HOME/velisara (~/.local/share/velisara), made from the\n"
    "              installed sample on the first start\n"
    "  --check     report every problem of the home folder, one line each, and end\n"
    "              (status 0: none, 1: some) without connecting\n"
    "  --console   attach to the bot running with this home: its log, and operator\n"
    "              commands typed there; Ctrl-D or /detach detaches, the bot runs on\n"
    "  --command LINE  send one operator line to the running bot and print its answer\n"
    "              (status 0: done, 1: refused, 3: no bot running with this home)\n"
    "  --report FILE  write the chat's statistics page (HTML) from the home's stores\n"
    "              to FILE, or to standard output for -, and end; the bot may be running\n"
    "  --web-password  set the web view's operator password: asked twice at a terminal,\n"
    "              else one line of standard input; stored as an Argon2id hash\n"
    "  --version   print the version and end\n"
    "Operator commands, typed at the bot's terminal or at an attached console: /help lists them\n"
    "(/quit, /clear, /about, /status N, /active, /silent, /refresh, /reload, /weather,\n"
    "/msg NICK TEXT, /say TEXT, /detach); a line without \"/\" goes to the common channel, \"//TEXT\" sends\n"
    "\"/TEXT\"; an unknown /command is refused.\n"
    "SIGTERM and SIGINT quit (goodbye to the chat); SIGHUP reads the word files and smiles again.\n";

// --report: the page from the stores as they are, without the bot (which may be running meanwhile).
int WriteReport(const std::filesystem::path& home, const std::filesystem::path& file) {
    using namespace velisara;
    try {
        // A target that is no place for a page is refused before the page is made from the stores.
        if (file != "-") {
            CheckReportTarget(home, file);
        }
        const ReportPage page = MakeReportPage(ReportStores::InHome(home), SystemClock().Now());
        for (const std::string& note : page.Notes) {
            PrintError("velisarad: " + note);
        }
        if (file == "-") {
            // A write that fails (a full disk, a closed pipe) is said, with its reason.
            const std::size_t written = std::fwrite(page.Html.data(), 1, page.Html.size(), stdout);
            const bool flushed = std::fflush(stdout) == 0;
            if (written != page.Html.size() || !flushed || std::ferror(stdout) != 0) {
                PrintError(std::string("velisarad: страница статистики не записана в стандартный вывод: ") +
                           SystemErrorText(errno));
                return 1;
            }
            return 0;
        }
        SaveReportPage(home, file, page.Html);
        std::printf("Страница статистики: %s\n", file.lexically_normal().c_str());
        return 0;
    } catch (const std::exception& failure) {
        PrintError(std::string("velisarad: страница статистики не сделана: ") + failure.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace velisara;
    OpenClosedStandardDescriptors();
    // A reader that went away (velisarad | head) is a write that fails, not the end of the bot.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (options->Check) {
        // Which folder was checked, and whether it was made just now.
        std::printf("%s\n", folder->Note.empty() ? ("Домашняя папка: " + home.string()).c_str()
                                                 : folder->Note.c_str());
        const std::vector<std::string> problems = CheckHome(home);
        for (const std::string& problem : problems) {
            std::printf("%s\n", problem.c_str());
        }
        if (problems.empty()) {
            std::printf("%s: замечаний нет\n", home.c_str());
        }
        return problems.empty() ? 0 : 1;
    }

    if (options->Report) {
        return WriteReport(home, *options->Report);
    }
    if (options->WebPassword) {
        return SetWebPassword(home);
    }

    if (options->Console || options->Command) {
        // The running bot says where its socket is; without word from it, the environment does.
        const std::filesystem::path socket =
            RecordedSocket(home).value_or(ControlSocketPathOfEnvironment(home));
        return options->Console ? RunControlConsole(socket, home)
                                : RunControlCommand(socket, home, *options->Command);
    }

    LoopSignals::BlockQuitSignals();
    // The last to go: a console left stuck in a write to a terminal that takes nothing (stopped with
    // Ctrl-S) ends the program here, once everything else is put away, without the flush of standard output
    // at exit, which would wait for that terminal too.
    struct EndWithoutStandardOutput {
        bool Now = false;
        ~EndWithoutStandardOutput() {
            if (Now) {
                std::_Exit(0);
            }
        }
    } endWithoutOutput;
    std::optional<HomeLock> lock;
    try {
        lock.emplace(HomeLock::Take(home));
    } catch (const std::exception& failure) {
        PrintError(std::string("velisarad: ") + failure.what());
        return 1;
    }
    HeadlessLoop loop;
    // The log never holds the bot up: a reader of standard output or error that does not keep up loses
    // lines (counted), and one that has gone is given up.
    BoundedOutput output(STDOUT_FILENO, "стандартный вывод");
    BoundedOutput errors(STDERR_FILENO, "стандартный вывод ошибок");
    HeadlessWindow window;
    Application app(loop, window, ProgramEnvironment(*folder));
    loop.SetErrorHook([&](const std::exception& failure) { window.ShowError(ErrorPopupText(failure)); });

    // Every printed text goes to the terminal (above the line being typed there) and to attached consoles.
    std::unique_ptr<OperatorConsole> console;
    ControlChannel control;
    // Under systemd the journal stamps and ranks every line itself: the lines say how much they matter.
    const bool journalOutput = IsJournalStream(STDOUT_FILENO);
    const bool journalErrors = IsJournalStream(STDERR_FILENO);
    const auto print = [&](const std::string& text, bool error, LogSeverity severity) {
        if (console && console->Editing()) {
            console->Show(text, error);
        } else if (error ? journalErrors : journalOutput) {
            (error ? errors : output).WriteLines(JournalText(text, severity));
        } else {
            (error ? errors : output).WriteLines(text);
        }
    };
    window.SetOutput([&](const std::string& text, bool error, LogSeverity severity) {
        print(text, error, severity);
        if (control.Server) {
            control.Server->Publish(text);
        }
    });
    control = StartControlChannel(loop, app, *lock, home);

    // Under systemd (Type=notify): ready once the settings and files are read, a status line kept up to
    // date, and the watchdog told from the main loop itself that it turns.
    ServiceManager service;
    app.SetReadyHook([&] {
        service.Ready("Подключается к " + app.Started().Identity.ServerHost + ":" +
                      std::to_string(app.Started().Identity.ServerPort));
    });
    if (service.Listening()) {
        const auto ping = std::min<std::chrono::milliseconds>(
            std::chrono::seconds(2), service.WatchdogPing().value_or(std::chrono::hours(1)));
        loop.StartTimer(ping, true, [&] {
            service.Status(ServiceStatusText(app));
            service.Alive();
        });
    }
    // Tab at the bot's own terminal asks the main loop for the chat's nicks.
    const auto nicks = [&] {
        auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
        auto answer = promise->get_future();
        loop.Post([&app, promise] { promise->set_value(ChatNicks(app)); });
        return answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready
                   ? answer.get()
                   : std::vector<std::string>();
    };
    bool consoleEnded = true;
    FrontEnd frontEnd;
    frontEnd.StartFailed = [&](const std::string& text) { window.ShowError(Utf8ToCp1251(text)); };
    frontEnd.WebViewFailed = [&](const std::string& text) {
        app.Log().Add(ChatText(text), LogKind::Failure);
    };
    frontEnd.ListenToHtml = [&](std::function<void(const std::string&)> listener) {
        window.SetHtmlListener(std::move(listener));
    };
    // The console, served by the main loop (an editing terminal has a thread of its own).
    frontEnd.BeforeStart = [&] {
        try {
            console = std::make_unique<OperatorConsole>(
                loop, STDIN_FILENO,
                [&](const std::string& line) {
                    if (IsBlankLine(line)) {
                        return; // Enter on an empty line sends nothing and says nothing
                    }
                    const CommandAnswer answer = RunOperatorLine(app, line);
                    if (!answer.Text.empty()) {
                        print(answer.Text, false, LogSeverity::Info);
                    }
                },
                [&](const std::string& before) { return CompletionWords(before, nicks); });
            return true;
        } catch (const std::exception& failure) {
            window.ShowError(ErrorPopupText(failure));
            return false;
        }
    };
    frontEnd.BeforeShutdown = [&] { consoleEnded = console->Stop(); };
    const int status = RunBot(loop, app, control, home, frontEnd, [&] {
        loop.Run();
        service.Stopping();
    });
    if (status != 0) {
        return status;
    }
    control.Server.reset();
    if (!consoleEnded) {
        // Its thread still writes the terminal: the console stays, and the program ends without waiting.
        (void)console.release();
        endWithoutOutput.Now = true;
    }
    console.reset();
    return 0;
}
