// The command line that both programs take: [--home DIR].
#pragma once

#include <filesystem>
#include <optional>

namespace velisara {

// The home folder of the command line (default: the folder of the program), made absolute and checked to
// be a readable folder. Nothing when the program is to end at once; exitCode then holds its status: 0
// after --help, 2 for a bad option or an unusable folder (said on standard error).
std::optional<std::filesystem::path> HomeFromCommandLine(int argc, char** argv, const char* program,
                                                         const char* usage, int& exitCode);

// The folder of the running program.
std::filesystem::path ProgramFolder();

} // namespace velisara
