#include "app/HomeFolder.h"

#include "chat/HomeFiles.h"
#include "core/FileError.h"
#include "core/TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velisara {
namespace {

bool HoldsSettings(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / SettingsFileName, error);
}

// A home that is there must be a folder the bot may enter and read; the error says which it is not.
void RefuseUnusableHome(const std::filesystem::path& home) {
    struct stat status {};
    // stat follows links, so a link to a folder passes as a folder.
    if (::stat(home.c_str(), &status) != 0) {
        return; // not there (yet)
    }
    if (!S_ISDIR(status.st_mode)) {
        throw std::runtime_error("домашняя папка «" + home.lexically_normal().string() +
                                 "» — не папка, а файл: укажите папку (--home ПАПКА)");
    }
    if (::access(home.c_str(), R_OK | X_OK) != 0) {
        throw std::runtime_error(FileFailureText("открыть домашнюю папку", home, errno));
    }
}

// Copies what the sample has and the folder lacks; files already there stay as they are.
// The home has passed RefuseUnusableHome.
void MakeFromSample(const std::filesystem::path& home, const std::filesystem::path& sample) {
    std::error_code error;
    std::filesystem::create_directories(home, error);
    if (error) {
        throw std::runtime_error(FileFailureText("создать домашнюю папку", home, error.value()));
    }
    // What the copy makes, to be given the permissions the umask asks for: a copy keeps the sample's
    // (0644, 0755), and a service whose files are to be private (UMask=0077) would have its home readable
    // to all.
    std::vector<std::filesystem::path> made;
    // The list is made before the copy, because afterwards new files could not be told from those
    // that were there. symlink_status does not follow links, so even a dangling link in the home
    // counts as present and its target is not listed.
    for (auto entry = std::filesystem::recursive_directory_iterator(sample, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::filesystem::path target = home / std::filesystem::relative(entry->path(), sample);
        if (!std::filesystem::exists(std::filesystem::symlink_status(target))) {
            made.push_back(target);
        }
    }
    std::filesystem::copy(
        sample, home, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
        error);
    if (error) {
        throw std::runtime_error("не удаётся скопировать образец домашней папки «" +
                                 sample.lexically_normal().string() + "» в «" +
                                 home.lexically_normal().string() + "»: " + SystemErrorText(error.value()));
    }
    // The mask can only be read by setting another, so the old one is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const std::filesystem::path& target : made) {
        struct stat status {};
        // chmod follows links, so a link is left out. With a mask of 0077 a copied 0644 becomes
        // 0600 and 0755 becomes 0700.
        if (::lstat(target.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
            ::chmod(target.c_str(), (status.st_mode & 07777) & ~mask);
        }
    }
}

} // namespace

// The folder's last part must be exactly "bin": /usr/bin leads to /usr/share/velisara, while a
// program run from a build folder has no sample.
std::optional<std::filesystem::path> InstalledSample(const std::filesystem::path& programFolder) {
    const std::filesystem::path sample = programFolder.parent_path() / "share" / "velisara";
    if (programFolder.filename() == "bin" && HoldsSettings(sample)) {
        return sample.lexically_normal();
    }
    return std::nullopt;
}

HomeFolder ChooseHome(const std::optional<std::filesystem::path>& given,
                      const std::filesystem::path& programFolder, const char* xdgDataHome,
                      const char* userHome, bool make) {
    const auto sample = InstalledSample(programFolder);
    if (given) {
        // Said and used without "." or ".." steps: "--home ." is the folder itself.
        std::filesystem::path home = std::filesystem::absolute(*given).lexically_normal();
        if (!home.has_filename() && home.has_relative_path()) {
            home = home.parent_path();
        }
        HomeFolder chosen{home, {}};
        RefuseUnusableHome(home);
        if (make && sample && !HoldsSettings(home)) {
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
    RefuseUnusableHome(home);
    if (make && !HoldsSettings(home)) {
        MakeFromSample(home, *sample);
        chosen.Note += " (заведена из образца " + sample->string() + ")";
    }
    return chosen;
}

std::optional<std::filesystem::path> DefaultDataHome(const char* xdgDataHome, const char* userHome) {
    // A relative value is passed over like an unset one, and HOME is asked next.
    if (xdgDataHome != nullptr && *xdgDataHome == '/') {
        return std::filesystem::path(xdgDataHome) / "velisara"; // only an absolute path counts
    }
    if (userHome != nullptr && *userHome != '\0') {
        return std::filesystem::path(userHome) / ".local" / "share" / "velisara";
    }
    return std::nullopt;
}

namespace {

// Locks the lock file open at fd, or refuses the home, naming the bot that holds it.
void LockOrRefuse(int fd, const std::filesystem::path& path, const std::filesystem::path& home) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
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

// The lock file holds the process number of the bot that holds it.
void WriteProcessNumber(int fd, const std::filesystem::path& path) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        throw std::runtime_error(FileFailureText("записать", path, errno));
    }
}

// The bot's runtime folder, where a home that cannot be written is locked; nothing when there is none.
std::optional<std::filesystem::path> RuntimeFolder() {
    if (const char* service = std::getenv("RUNTIME_DIRECTORY"); service != nullptr && *service == '/') {
        const std::string first = std::string(service).substr(0, std::string(service).find(':'));
        return std::filesystem::path(first);
    }
    if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user != nullptr && *user == '/') {
        return std::filesystem::path(user) / "velisara";
    }
    return std::nullopt;
}

} // namespace

HomeLock HomeLock::TakeInRuntimeFolder(const std::filesystem::path& home, int homeError) {
    const std::string refused = "в домашнюю папку " + home.lexically_normal().string() +
                                " нельзя записать файл блокировки (" + SystemErrorText(homeError) + "), ";
    const std::optional<std::filesystem::path> folder = RuntimeFolder();
    struct stat identity {};
    if (!folder) {
        throw std::runtime_error(refused +
                                 "а папки времени выполнения (XDG_RUNTIME_DIR), где взять блокировку "
                                 "вместо неё, нет: два бота на этой папке отвечали бы в чате оба. "
                                 "Дайте боту папку, в которую он может писать");
    }
    if (::stat(home.c_str(), &identity) != 0) {
        throw std::runtime_error(FileFailureText("открыть домашнюю папку", home, errno));
    }
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(refused + FileFailureText("и не создать папку", *folder, errno));
    }
    // The home's own name there: the same folder by any path, another folder by none.
    const std::filesystem::path path = *folder / ("home-" + std::to_string(identity.st_dev) + "-" +
                                                  std::to_string(identity.st_ino) + ".lock");
    HomeLock lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat status {};
    if (!lock.fd_.Valid() || ::fstat(lock.fd_.Fd(), &status) != 0) {
        throw std::runtime_error(refused + FileFailureText("и не взять блокировку", path, errno));
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) {
        throw std::runtime_error("файл блокировки «" + path.string() +
                                 "» — не обычный файл пользователя бота: бот не пишет в него; удалите его");
    }
    LockOrRefuse(lock.fd_.Fd(), path, home);
    WriteProcessNumber(lock.fd_.Fd(), path);
    return lock;
}

HomeLock HomeLock::Take(const std::filesystem::path& home) {
    const std::filesystem::path path = home / LockFileName;
    // A lock file made now is the bot's own from the start.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    const int openError = errno;
    struct stat status {};
    const bool there = ::lstat(path.c_str(), &status) == 0;
    if (fd < 0 && (openError == EACCES || openError == EROFS) && !(there && status.st_uid != ::geteuid())) {
        // A home the bot cannot write to still must not have two bots answering the chat from it.
        return TakeInRuntimeFolder(home, openError);
    }
    if (fd < 0 && !(there && (S_ISLNK(status.st_mode) || status.st_uid != ::geteuid()))) {
        throw std::runtime_error(FileFailureText("создать файл блокировки", path, openError));
    }
    HomeLock lock(fd);
    // Only a regular file of the bot's own user is its lock: what another user put there (a link to a file
    // of root's, a FIFO) is neither written nor believed.
    if (fd >= 0 && ::fstat(fd, &status) != 0) {
        throw std::runtime_error(FileFailureText("открыть файл блокировки", path, errno));
    }
    const std::string shown = "файл блокировки «" + path.lexically_normal().string() + "» — ";
    if (S_ISLNK(status.st_mode) || !S_ISREG(status.st_mode)) {
        throw std::runtime_error(shown +
                                 (S_ISLNK(status.st_mode) ? "символическая ссылка" : "не обычный файл") +
                                 ": бот не пишет в него; удалите его");
    }
    if (status.st_uid != ::geteuid()) {
        throw std::runtime_error(shown + "файл другого пользователя (uid " + std::to_string(status.st_uid) +
                                 "): бот ему не верит и не пишет в него; удалите его");
    }
    if (status.st_nlink != 1) {
        // Another name of some other file (a settings file, a key): writing the lock would overwrite it.
        throw std::runtime_error(shown + "жёсткая ссылка на другой файл (имён у него: " +
                                 std::to_string(status.st_nlink) + "): бот не пишет в него; удалите его");
    }
    LockOrRefuse(fd, path, home);
    if (!made) {
        // An earlier run's file: a new one, locked before it gets the name, takes its place, and the old one
        // stays locked while the bot runs.
        const std::filesystem::path fresh =
            home / (std::string(LockFileName) + ".new-" + std::to_string(::getpid()));
        ::unlink(fresh.c_str());
        UniqueFd replacement(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!replacement.Valid() && (errno == EROFS || errno == EACCES)) {
            // A home that cannot be written: the earlier run's file, locked, is the lock as it stands; it
            // is not written.
            return lock;
        }
        if (!replacement.Valid() || ::flock(replacement.Fd(), LOCK_EX | LOCK_NB) != 0 ||
            ::rename(fresh.c_str(), path.c_str()) != 0) {
            const int error = errno;
            ::unlink(fresh.c_str());
            throw std::runtime_error(FileFailureText("заменить", path, error));
        }
        lock.replaced_ = std::move(lock.fd_);
        lock.fd_ = std::move(replacement);
    }
    WriteProcessNumber(lock.fd_.Fd(), path);
    return lock;
}

// Does nothing when Take returned without a lock. Otherwise it writes through the locked
// descriptor, since replacing the file would leave the lock on one that no longer has the name.
void HomeLock::Record(const std::filesystem::path& socket) {
    if (!fd_.Valid()) {
        return;
    }
    const std::string text = std::to_string(::getpid()) + "\n" + socket.string() + "\n";
    // Only a help to consoles: when it cannot be written, they look where their environment says.
    if (::ftruncate(fd_.Fd(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_.Fd(), text.data(), text.size(), 0);
    }
}

std::optional<uid_t> OwnerOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_uid;
}

bool TrustedUser(uid_t user, const std::filesystem::path& home) {
    // The bot admits its own user and root only: for a client that is neither root nor the home's owner, a
    // process of the home's owner can only be an impostor (whoever owns a shared home could make its lock
    // file name a socket of his own). Root operating the service's home trusts the service's user.
    return user == ::geteuid() || user == 0 || (::geteuid() == 0 && OwnerOf(home) == user);
}

std::optional<std::filesystem::path> RecordedSocket(const std::filesystem::path& home) {
    // Far more than a process number and a socket's path.
    constexpr std::size_t Longest = 4096;
    const std::filesystem::path path = home / LockFileName;
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the fstat below
    // then turns it down as not a regular file.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.Valid()) {
        return std::nullopt;
    }
    const int fd = file.Fd();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !TrustedUser(status.st_uid, home)) {
        return std::nullopt;
    }
    std::string text(Longest, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    // Both line ends are required, so a path cut off in the writing or by the read limit is not
    // taken. In "1234\n/run/x.sock\n" the ends are at 4 and 16, and the 11 characters from 5 are
    // the path. An empty or relative path is refused.
    if (second == std::string::npos || second == first + 1 || text[first + 1] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(text.substr(first + 1, second - first - 1));
}

} // namespace velisara
