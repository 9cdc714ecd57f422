#include "app/CommandLine.h"

#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/SystemJournal.h"
#include "core/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace velisara {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

Environment ProgramEnvironment(const HomeFolder& folder) {
    Environment environment;
    environment.ProgramFolder = folder.Home;
    environment.CurrentFolder = folder.Home;
    environment.HomeNote = Utf8ToCp1251(folder.Note);
    environment.StatsSaveGap = std::chrono::milliseconds(50);
    return environment;
}

std::optional<CommandLineOptions> ReadCommandLine(int argc, char** argv, const char* program,
                                                  const char* usage, bool headless, int& exitCode) {
    CommandLineOptions options;
    const auto fail = [&](const std::string& what,
                          const std::string& argument) -> std::optional<CommandLineOptions> {
        PrintError(std::string(program) + ": " + what + (argument.empty() ? "" : ": ") + argument +
                   " (см. --help)");
        exitCode = 2;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (argument == "--version" || argument == "-V") {
            std::printf("%s (Velisara) %s\n", program, VersionNumber);
            exitCode = 0;
            return std::nullopt;
        }
        if (argument == "--home" && i + 1 < argc) {
            options.Home = std::filesystem::path(argv[++i]);
            continue;
        }
        if (argument == "--check" && headless) {
            options.Check = true;
            continue;
        }
        if (argument == "--console" && headless) {
            options.Console = true;
            continue;
        }
        if (argument == "--web-password" && headless) {
            options.WebPassword = true;
            continue;
        }
        if (argument == "--command" && headless && i + 1 < argc) {
            options.Command = argv[++i];
            if (options.Command->find_first_of("\r\n") != std::string::npos) {
                return fail("--command берёт одну строку", "");
            }
            continue;
        }
        if (argument == "--report" && headless && i + 1 < argc && argv[i + 1][0] != '\0') {
            // Made absolute here: the program works in its home folder from the start on.
            const std::string file = argv[++i];
            options.Report = file == "-" ? std::filesystem::path("-") : std::filesystem::absolute(file);
            continue;
        }
        if (argument == "--home" || (headless && (argument == "--command" || argument == "--report"))) {
            return fail(argument == "--home"      ? "после --home нужна папка"
                        : argument == "--command" ? "после --command нужна команда"
                                                  : "после --report нужен файл (или - для вывода на экран)",
                        argument);
        }
        return fail("неизвестный ключ", argument);
    }
    if (int(options.Check) + int(options.Console) + int(options.Command.has_value()) +
            int(options.Report.has_value()) + int(options.WebPassword) >
        1) {
        return fail("ключи --check, --console, --command, --report и --web-password не сочетаются", "");
    }
    return options;
}

std::optional<HomeFolder> HomeOfCommandLine(const CommandLineOptions& options, const char* program,
                                            int& exitCode, std::string* failure) {
    // Said on standard error, and given to a caller that shows it elsewhere too.
    const auto refuse = [&](const std::string& text, int status) {
        PrintError(std::string(program) + ": " + text);
        if (failure != nullptr) {
            *failure = text;
        }
        exitCode = status;
        return std::nullopt;
    };
    HomeFolder chosen;
    try {
        // A console or a command talks to a running bot, whose home is there: it makes none.
        // --check only looks: it makes no home either.
        chosen = ChooseHome(options.Home, ProgramFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                            !options.Console && !options.Command && !options.WebPassword && !options.Check);
    } catch (const std::exception& refused) {
        return refuse(refused.what(), 1);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(chosen.Home, error)) {
        // A file or a folder that may not be entered was refused above: the folder is not there.
        if ((options.Console || options.Command) && (error.value() == EACCES || error.value() == EPERM)) {
            // The service's home, which only root may enter: no bot this user may operate.
            return refuse("в домашнюю папку " + chosen.Home.lexically_normal().string() +
                              " этому пользователю нет доступа: бот системного сервиса управляется от root "
                              "(sudo velisarad --home " +
                              chosen.Home.lexically_normal().string() + " ...)",
                          3);
        }
        if (options.Console || options.Command) {
            // As for a home whose bot does not run.
            return refuse("с домашней папкой " + chosen.Home.lexically_normal().string() +
                              " не работает ни один бот: такой папки нет",
                          3);
        }
        return refuse(FileFailureText("открыть домашнюю папку", chosen.Home, error ? error.value() : ENOENT),
                      1);
    }
    // A folder without settings is no bot's home: --check says so, and how one is made, instead of checking
    // every file a home would have.
    if (options.Check && !std::filesystem::exists(chosen.Home / SettingsFileName, error)) {
        return refuse(
            "в папке " + chosen.Home.lexically_normal().string() +
                " нет настроек Velisara.ini: это не домашняя папка бота. Домашняя папка заводится из "
                "образца при первом запуске бота с ней: velisarad --home ПАПКА (лучше новая, пустая)",
            1);
    }
    // A build's own folder holds the programs, not a home: the sample home is the source tree's data folder.
    if (!options.Home && chosen.Home == ProgramFolder() &&
        !std::filesystem::exists(chosen.Home / SettingsFileName, error)) {
        return refuse(
            "в папке программы " + chosen.Home.lexically_normal().string() +
                " нет настроек Velisara.ini: укажите домашнюю папку бота (--home ПАПКА; в исходниках "
                "образец — папка data: --home data)",
            1);
    }
    // The home is where the bot works: every file opened by a bare name is the home's.
    if (::chdir(chosen.Home.c_str()) != 0) {
        return refuse(FileFailureText("перейти в домашнюю папку", chosen.Home, errno), 1);
    }
    return chosen;
}

} // namespace velisara
