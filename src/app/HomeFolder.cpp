#include "app/HomeFolder.h"

#include "core/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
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
    const auto dataHome = DefaultDataHome(xdgDataHome, userHome);
    if (!dataHome) {
        throw std::runtime_error("ни XDG_DATA_HOME, ни HOME не говорят, где должна быть домашняя папка");
    }
    const std::filesystem::path home = *dataHome;
    HomeFolder chosen{home, "Домашняя папка: " + home.string()};
    if (!HoldsSettings(home)) {
        MakeFromSample(home, *sample);
        chosen.Note += " (заведена из образца " + sample->string() + ")";
    }
    return chosen;
}

std::optional<std::filesystem::path> DefaultDataHome(const char* xdgDataHome, const char* userHome) {
    if (xdgDataHome != nullptr && *xdgDataHome == '/') {
        return std::filesystem::path(xdgDataHome) / "velisara"; // only an absolute path counts
    }
    if (userHome != nullptr && *userHome != '\0') {
        return std::filesystem::path(userHome) / ".local" / "share" / "velisara";
    }
    return std::nullopt;
}

HomeLock::~HomeLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HomeLock HomeLock::Take(const std::filesystem::path& home) {
    const std::filesystem::path path = home / "velisara.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A home the bot cannot write to is not one whose stores two bots could mix; it runs as ever, and
        // its saves say what fails.
        return HomeLock(-1);
    }
    if (fd < 0) {
        throw std::runtime_error(FileFailureText("создать файл блокировки", path, errno));
    }
    HomeLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            throw std::runtime_error(FileFailureText("заблокировать", path, error));
        }
        char holder[32] = {};
        const ssize_t got = ::pread(fd, holder, sizeof holder - 1, 0);
        std::string pid = got > 0 ? std::string(holder, static_cast<std::size_t>(got)) : std::string();
        pid = pid.substr(0, pid.find_first_not_of("0123456789"));
        throw std::runtime_error("с домашней папкой " + home.lexically_normal().string() +
                                 " уже работает другой бот" + (pid.empty() ? "" : " (процесс " + pid + ")") +
                                 "; два бота на одной папке смешали бы её файлы. Остановите его или дайте "
                                 "этому другую папку (--home)");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        throw std::runtime_error(FileFailureText("записать", path, errno));
    }
    return lock;
}

void HomeLock::Record(const std::filesystem::path& socket) {
    if (fd_ < 0) {
        return;
    }
    const std::string text = std::to_string(::getpid()) + "\n" + socket.string() + "\n";
    // Only a help to consoles: when it cannot be written, they look where their environment says.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    }
}

std::optional<std::filesystem::path> RecordedSocket(const std::filesystem::path& home) {
    std::string text;
    try {
        text = ReadWholeFile(home / "velisara.lock");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    if (second == std::string::npos || second == first + 1 || text[first + 1] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(text.substr(first + 1, second - first - 1));
}

} // namespace velisara
