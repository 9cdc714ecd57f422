#include "app/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace velisara {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::optional<std::filesystem::path> HomeFromCommandLine(int argc, char** argv, const char* program,
                                                         const char* usage, int& exitCode) {
    std::filesystem::path home;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (argument == "--home" && i + 1 < argc) {
            home = argv[++i];
            continue;
        }
        std::fprintf(stderr, "%s: %s: %s (try --help)\n", program,
                     argument == "--home" ? "--home needs a folder" : "unknown option", argument.c_str());
        exitCode = 2;
        return std::nullopt;
    }
    if (home.empty()) {
        home = ProgramFolder();
    }
    std::error_code error;
    if (!std::filesystem::is_directory(home, error) || ::access(home.c_str(), R_OK | X_OK) != 0) {
        std::fprintf(stderr, "%s: cannot use %s as the home folder: %s\n", program, home.c_str(),
                     error ? error.message().c_str() : std::strerror(errno));
        exitCode = 2;
        return std::nullopt;
    }
    return std::filesystem::absolute(home);
}

} // namespace velisara
