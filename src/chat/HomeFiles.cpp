#include "chat/HomeFiles.h"

#include <string_view>
#include <system_error>

namespace velisara {
namespace {

// The folder with its symlinks followed as far as it exists, or the folder as it stands when it cannot be
// looked at.
std::filesystem::path Resolved(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder), error);
    return error ? std::filesystem::absolute(folder).lexically_normal() : resolved;
}

} // namespace

std::optional<std::string> OwnFileOfHome(const std::filesystem::path& home,
                                         const std::filesystem::path& file) {
    static const char* const files[] = {SettingsFileName, StatsFileName,   FloodersFileName, NeloxFileName,
                                        ActivityFileName, WeatherFileName, OutersFileName,   BoardFileName,
                                        FaqFileName,      LockFileName};
    // Folders whose every file is the bot's (the jokes, the smiles, the control socket's), and the one of the
    // dialogue logs, whose word files are.
    static const char* const folders[] = {"Anekdotes", "Smiles", "run"};
    static const char* const dialogues = "Диалоги";
    const std::filesystem::path ownHome = Resolved(home);
    // The file itself is what a rename replaces, so only its folder is followed.
    const std::filesystem::path folder = Resolved(file.has_parent_path() ? file.parent_path() : ".");
    const std::string name = file.filename().string();
    if (folder == ownHome) {
        for (const char* own : files) {
            if (name == own) {
                return name;
            }
        }
        if (name.ends_with(".wrd")) {
            return name;
        }
        for (const char* own : folders) {
            if (name == own) {
                return name;
            }
        }
        return name == dialogues ? std::optional<std::string>(name) : std::nullopt;
    }
    if (folder == ownHome / dialogues && name.ends_with(".wrd")) {
        return std::string(dialogues);
    }
    // Anywhere below one of the home's own folders.
    for (std::filesystem::path below = folder; below.has_relative_path(); below = below.parent_path()) {
        if (below.parent_path() == ownHome) {
            for (const char* own : folders) {
                if (below.filename() == own) {
                    return std::string(own);
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace velisara
