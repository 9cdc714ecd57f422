// The command line that both programs take: [--home DIR] [--version] [--help], and --check, --console,
// --command, --report and --web-password for velisarad.
#pragma once

#include "app/Environment.h"
#include "app/HomeFolder.h"
#include "core/Version.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velisara {

struct CommandLineOptions {
    std::optional<std::filesystem::path> Home;
    bool Check = false;
    bool Console = false;               // attach to the running bot
    std::optional<std::string> Command; // send it to the running bot
    bool WebPassword = false;           // set the web view's operator password
    // Write the statistics page there ("-": standard output); a path as given, made absolute.
    std::optional<std::filesystem::path> Report;
};

// The options, or nothing when the program is to end at once; exitCode then holds its status: 0 after
// --help or --version (printed on standard output), 2 for a bad option (said on standard error). headless:
// the headless program's own options (--check, --console, --command LINE, --report FILE) are taken;
// at most one of them.
std::optional<CommandLineOptions> ReadCommandLine(int argc, char** argv, const char* program,
                                                  const char* usage, bool headless, int& exitCode);

// The home folder of the options (see ChooseHome), checked to be a readable folder; nothing when it cannot
// be used, said on standard error (and in failure, when given, without the program's name), with exitCode 1
// (3 for a console or a command, which need a running bot's home).
std::optional<HomeFolder> HomeOfCommandLine(const CommandLineOptions& options, const char* program,
                                            int& exitCode, std::string* failure = nullptr);

// What both programs run the bot in: the home folder, the folder of "BOARD.txt" and "OUTERS", the note
// about the home for the log, and the statistics saved at most 20 times a second under a stream of
// messages; the system's clock and random draws.
Environment ProgramEnvironment(const HomeFolder& folder);

// The folder of the running program.
std::filesystem::path ProgramFolder();

} // namespace velisara
