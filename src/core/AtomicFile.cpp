#include "core/AtomicFile.h"

#include "core/FileError.h"
#include "core/TextFile.h"
#include "core/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace velisara {
namespace {

// A save writes "<file>.tmp-<process>-<number>" beside the file, and only names of that form are ever
// removed as leftovers.
constexpr const char* TemporaryInfix = ".tmp-";

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what, int error) {
    throw FileError(FileFailureText(what, path, error), error);
}

std::atomic<unsigned> TemporaryCounter{0};

// The permissions that open() with 0666 gives a new file: the process's file mode mask taken off, as the
// kernel reports it. Nothing here changes the mask.
unsigned CreatedMode() {
    static const unsigned mode = [] {
        unsigned mask = 077; // the strictest guess, should the report be missing: then permissions are set
        if (const auto status = ReadFileIfPresent("/proc/self/status")) {
            const std::size_t at = status->find("\nUmask:");
            if (at != std::string::npos) {
                mask = static_cast<unsigned>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
            }
        }
        return 0666u & ~mask;
    }();
    return mode;
}

// The version of a file this program has just written itself: what it holds is known.
FileVersion VersionOf(const struct stat& status) {
    FileVersion version;
    version.device = static_cast<std::uint64_t>(status.st_dev);
    version.inode = static_cast<std::uint64_t>(status.st_ino);
    version.size = static_cast<std::int64_t>(status.st_size);
    version.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    version.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    version.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    version.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    version.mode = static_cast<unsigned>(status.st_mode & 07777);
    return version;
}

} // namespace

FileVersion VersionOfStatus(const struct stat& status) {
    FileVersion version = VersionOf(status);
    // File times advance in steps (a clock tick, or two seconds on some file systems): a write within the
    // same step as the one seen leaves the same times, so a version seen that soon is not trusted.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    version.recent = now.tv_sec - version.modifiedSeconds < 2;
    return version;
}

std::optional<FileVersion> VersionOfFile(const std::filesystem::path& path) {
    struct stat status {};
    // Through a link to the file it leads to, as a read goes and a save writes.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return VersionOfStatus(status);
}

std::filesystem::path FileALinkLeadsTo(const std::filesystem::path& path) {
    // Only links of the bot's own user, to a regular file of its own, are written through: a link that
    // someone else put there, or one to a device or another user's file, is replaced as any file would be,
    // and what it leads to is never touched.
    const uid_t self = ::geteuid();
    std::filesystem::path place = path;
    for (int links = 0; links < 40; ++links) {
        struct stat status {};
        if (::lstat(place.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(place, error);
        if (error || status.st_uid != self) {
            return path;
        }
        place = next.is_absolute() ? next : place.parent_path() / next;
    }
    struct stat target {};
    if (place == path || ::lstat(place.c_str(), &target) != 0 || !S_ISREG(target.st_mode) ||
        target.st_uid != self) {
        return path; // no link, a circle, or not a file of the bot's own to write through
    }
    return place;
}

namespace {

// A new file written whole beside path under a temporary name, not yet in its place.
struct TemporaryFile {
    std::filesystem::path Path;
    struct stat Status {}; // as written: its version once it is under the file's name
};

TemporaryFile WriteTemporary(const std::filesystem::path& path, std::string_view text, bool flush,
                             std::optional<unsigned> oldMode) {
    TemporaryFile written;
    std::filesystem::path& temporary = written.Path;
    int raw = -1;
    // The same name for every save of a file first, "-0" (a new name for each would leave the directory
    // cache one more entry every time, and slow down every later look-up in the folder); the next numbers
    // only when that name is taken (left behind by an earlier process of the same number).
    const std::string own = TemporaryInfix + std::to_string(::getpid()) + "-";
    for (bool first = true; raw < 0; first = false) {
        temporary = path;
        temporary += own + std::to_string(first ? 0U : 1 + TemporaryCounter++);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            Fail(path, "сохранить (временный файл рядом не создаётся)", errno);
        }
    }
    UniqueFd fd(raw);
    const auto discard = [&](const char* what, int error) {
        fd.Close();
        ::unlink(temporary.c_str());
        Fail(path, what, error);
    };
    // The new file has the old one's owner and group: a file of the service's user saved by root (a new
    // password set with sudo) stays the service's to read. Another user's file is not taken over.
    if (struct stat old{}; ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
                           (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(fd.Fd(), old.st_uid, old.st_gid) != 0 && old.st_uid != ::geteuid()) {
            const int error = errno;
            fd.Close();
            ::unlink(temporary.c_str());
            throw FileError("не удаётся сохранить «" + path.lexically_normal().string() +
                                "»: файл принадлежит другому пользователю (uid " +
                                std::to_string(old.st_uid) + "), и сохранение сделало бы его файлом этого (" +
                                SystemErrorText(error) + ")",
                            error);
        }
        // A group the user is not in stays the one a new file gets: the file is still his own.
    }
    if (oldMode && *oldMode != CreatedMode() && ::fchmod(fd.Fd(), *oldMode) != 0) {
        discard("сохранить с прежними правами", errno);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd.Fd(), text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            discard("записать", errno);
        }
        done += static_cast<std::size_t>(put);
    }
    if (flush && ::fsync(fd.Fd()) != 0) {
        discard("записать", errno);
    }
    // A rename keeps the time of the last write (its change time is taken again after it).
    if (::fstat(fd.Fd(), &written.Status) != 0) {
        discard("записать", errno);
    }
    if (!fd.Close()) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "записать", error);
    }
    return written;
}

// The version of the new file now that it is under the name: its change time is the rename's.
FileVersion PlacedVersion(const std::filesystem::path& path, TemporaryFile& written) {
    struct stat renamed {};
    if (::lstat(path.c_str(), &renamed) == 0 && renamed.st_ino == written.Status.st_ino &&
        renamed.st_dev == written.Status.st_dev) {
        written.Status.st_ctim = renamed.st_ctim;
    }
    return VersionOf(written.Status);
}

void PlaceByRename(const std::filesystem::path& path, const TemporaryFile& written) {
    if (::rename(written.Path.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(written.Path.c_str());
        Fail(path, "заменить", error);
    }
}

bool SameVersion(FileVersion a, FileVersion b) {
    a.recent = b.recent = false; // the figures, however soon after a write they were taken
    return a == b;
}

// The text of the file an exchange took the place of. One that cannot be read is given up (nothing): the new
// file stays in its place.
std::optional<std::string> ReplacedText(const std::filesystem::path& at) {
    try {
        return ReadFileIfPresent(at).value_or(std::string());
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// Whether the file an exchange put at the temporary name is the one looked at right before it, unchanged:
// the exchange itself gives it a new change time, so its figures are compared without that.
bool SameFileAsLookedAt(const struct stat& before, const struct stat& after) {
    return S_ISREG(after.st_mode) && after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
           after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

} // namespace

FileVersion SaveFileAtomically(const std::filesystem::path& path, std::string_view text, bool flush,
                               std::optional<unsigned> oldMode) {
    TemporaryFile written = WriteTemporary(path, text, flush, oldMode);
    PlaceByRename(path, written);
    return PlacedVersion(path, written);
}

ReplacingSave SaveFileReplacing(const std::filesystem::path& path, std::string_view text, bool flush,
                                std::optional<unsigned> oldMode, const std::optional<FileVersion>& expected) {
    TemporaryFile written = WriteTemporary(path, text, flush, oldMode);
    ReplacingSave saved;
    const auto placed = [&] {
        saved.Placed = true;
        saved.Version = PlacedVersion(path, written);
        return saved;
    };
    // Another version under the name: nothing replaced, what is there given back.
    const auto notPlaced = [&] {
        ::unlink(written.Path.c_str());
        struct stat status {};
        std::optional<std::string> found = ReadFileIfPresent(path, &status);
        if (found) {
            saved.Version = VersionOfStatus(status);
        }
        saved.Other = std::move(found).value_or(std::string());
        return saved;
    };
    struct stat there {};
    const bool present = ::lstat(path.c_str(), &there) == 0;
    if (present && !S_ISREG(there.st_mode)) {
        PlaceByRename(path, written); // no file to exchange with: replaced as ever, or refused by the rename
        return placed();
    }
    if (present != expected.has_value() || (present && !SameVersion(VersionOf(there), *expected))) {
        return notPlaced();
    }
    if (present) {
        if (::renameat2(AT_FDCWD, written.Path.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            // What was under the name is now at the temporary name: the file looked at, or an edit renamed in
            // since the look. An edit goes back at once (the new file is seen for no longer than the two
            // steps take) and is given back as one found at the look.
            struct stat replaced {};
            if (::lstat(written.Path.c_str(), &replaced) == 0 && SameFileAsLookedAt(there, replaced)) {
                ::unlink(written.Path.c_str());
                return placed();
            }
            if (::rename(written.Path.c_str(), path.c_str()) == 0) {
                return notPlaced();
            }
            saved.Other = ReplacedText(written.Path); // it cannot go back: its text is given back instead
            ::unlink(written.Path.c_str());
            return placed();
        }
        if (errno != ENOENT) {
            PlaceByRename(path, written); // EINVAL: no exchange on this file system
            return placed();
        }
        saved.Other = std::string(); // removed since the look: the store starts again
    }
    if (::renameat2(AT_FDCWD, written.Path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return placed();
    }
    if (errno == EEXIST) {
        return notPlaced(); // made by someone else since the look
    }
    PlaceByRename(path, written);
    return placed();
}

void RemoveLeftoverTemporaryFiles(const std::filesystem::path& file) {
    RemoveLeftoverTemporaryFiles(std::vector<std::filesystem::path>{file});
}

void RemoveLeftoverTemporaryFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) {
        return;
    }
    std::vector<std::string> prefixes;
    for (const std::filesystem::path& file : files) {
        prefixes.push_back(file.filename().string() + TemporaryInfix);
    }
    const auto isNumber = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto leftover = [&](std::string_view name) {
        for (const std::string& prefix : prefixes) {
            if (name.starts_with(prefix)) {
                const std::string_view rest = name.substr(prefix.size());
                const std::size_t dash = rest.find('-');
                return dash != std::string_view::npos && isNumber(rest.substr(0, dash)) &&
                       isNumber(rest.substr(dash + 1));
            }
        }
        return false;
    };
    // The folder's entries as the system gives them: no path is made for the names that are no leftover.
    const std::filesystem::path& first = files.front();
    const std::filesystem::path folder = first.has_parent_path() ? first.parent_path() : ".";
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!leftover(entry->d_name)) {
            continue;
        }
        const std::filesystem::path path = folder / entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace velisara
