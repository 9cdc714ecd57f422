#include "chat/HomeFiles.h"

#include <algorithm>
#include <iterator>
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
    // The folders whose every file is the bot's; in the dialogue logs' folder only the word files are.
    static const std::string_view ownFolders[] = {JokesFolderName, SmilesFolderName, ControlFolderName};
    static const std::string_view ownNames[] = {
        SettingsFileName, StatsFileName,    FloodersFileName,  NeloxFileName,      ActivityFileName,
        WeatherFileName,  OutersFileName,   BoardFileName,     FaqFileName,        LockFileName,
        JokesFolderName,  SmilesFolderName, ControlFolderName, DialoguesFolderName};
    const auto among = [](const auto& names, std::string_view name) {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    const std::filesystem::path ownHome = Resolved(home);
    // The file itself is what a rename replaces, so only its folder is followed.
    const std::filesystem::path folder = Resolved(file.has_parent_path() ? file.parent_path() : ".");
    const std::string name = file.filename().string();
    if (folder == ownHome) {
        return among(ownNames, name) || name.ends_with(".wrd") ? std::optional<std::string>(name)
                                                               : std::nullopt;
    }
    if (folder == ownHome / DialoguesFolderName && name.ends_with(".wrd")) {
        return std::string(DialoguesFolderName);
    }
    // Anywhere below one of the home's own folders.
    for (std::filesystem::path below = folder; below.has_relative_path(); below = below.parent_path()) {
        if (below.parent_path() == ownHome) {
            const std::string top = below.filename().string();
            return among(ownFolders, top) ? std::optional<std::string>(top) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace velisara
