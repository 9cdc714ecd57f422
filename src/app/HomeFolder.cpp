#include "app/HomeFolder.h"

#include "core/TextFile.h"

#include <stdexcept>
#include <unistd.h>

namespace velisara {
namespace {

constexpr const char* SettingsFile = "Velisara.ini";

bool HoldsSettings(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / SettingsFile, error);
}

// Copies what the sample has and the folder lacks; files already there stay as they are.
void MakeFromSample(const std::filesystem::path& home, const std::filesystem::path& sample) {
    std::error_code error;
    std::filesystem::create_directories(home, error);
    if (error) {
        throw std::runtime_error(FileFailureText("создать домашнюю папку", home, error.value()));
    }
    std::filesystem::copy(
        sample, home, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
        error);
    if (error) {
        throw std::runtime_error("не удаётся скопировать образец домашней папки «" +
                                 sample.lexically_normal().string() + "» в «" +
                                 home.lexically_normal().string() + "»: " + SystemErrorText(error.value()));
    }
}

} // namespace

std::optional<std::filesystem::path> InstalledSample(const std::filesystem::path& programFolder) {
    const std::filesystem::path sample = programFolder.parent_path() / "share" / "velisara";
    if (programFolder.filename() == "bin" && HoldsSettings(sample)) {
        return sample.lexically_normal();
    }
    return std::nullopt;
}

HomeFolder ChooseHome(const std::optional<std::filesystem::path>& given,
                      const std::filesystem::path& programFolder, const char* xdgDataHome,
                      const char* userHome) {
    const auto sample = InstalledSample(programFolder);
    if (given) {
        const std::filesystem::path home = std::filesystem::absolute(*given);
        HomeFolder chosen{home, {}};
        if (sample && !HoldsSettings(home)) {
            MakeFromSample(home, *sample);
            chosen.Note = "Домашняя папка " + home.string() + " заведена из образца " + sample->string();
        }
        return chosen;
    }
    if (HoldsSettings(programFolder) && ::access(programFolder.c_str(), W_OK) == 0) {
        return {programFolder, {}};
    }
    if (!sample) {
        return {programFolder, {}};
    }
    std::filesystem::path data;
    if (xdgDataHome != nullptr && *xdgDataHome == '/') {
        data = xdgDataHome; // only an absolute path counts
    } else if (userHome != nullptr && *userHome != '\0') {
        data = std::filesystem::path(userHome) / ".local" / "share";
    } else {
        throw std::runtime_error("ни XDG_DATA_HOME, ни HOME не говорят, где должна быть домашняя папка");
    }
    const std::filesystem::path home = data / "velisara";
    HomeFolder chosen{home, "Домашняя папка: " + home.string()};
    if (!HoldsSettings(home)) {
        MakeFromSample(home, *sample);
        chosen.Note += " (заведена из образца " + sample->string() + ")";
    }
    return chosen;
}

} // namespace velisara
