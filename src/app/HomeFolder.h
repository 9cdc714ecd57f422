// Where the bot keeps its home folder: settings, word files, stores, and "BOARD.txt" and "OUTERS". The
// programs make it their current folder at start, so every file the bot opens by a bare name is the home's.
#pragma once

#include "core/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace velisara {

struct HomeFolder {
    std::filesystem::path Home;
    // A log line about the choice (UTF-8), or nothing.
    std::string Note;
};

// The sample home folder of an installed program in PREFIX/bin: PREFIX/share/velisara, when it holds the
// settings file.
std::optional<std::filesystem::path> InstalledSample(const std::filesystem::path& programFolder);

// The home folder:
// - the folder given on the command line, always; when it is missing or holds no settings file and an
//   installed sample is there, it is made from the sample first;
// - without one, the program's own folder when it holds the settings file and can be written (a build or a
//   copied program, as always);
// - otherwise, for an installed program, $XDG_DATA_HOME/velisara (~/.local/share/velisara by default), made
//   from the installed sample on the first start;
// - the program's own folder when there is no sample either.
// xdgDataHome and userHome are the environment's values (nullptr when unset). make: whether a missing home
// is made from the sample (a program that only talks to a running bot makes none). Throws
// std::runtime_error, saying why, when the folder cannot be made, or is there but is no folder or may not be
// entered.
HomeFolder ChooseHome(const std::optional<std::filesystem::path>& given,
                      const std::filesystem::path& programFolder, const char* xdgDataHome,
                      const char* userHome, bool make = true);

// The default home of an installed program, $XDG_DATA_HOME/velisara or ~/.local/share/velisara, as
// ChooseHome names it; nothing when neither variable says. Makes nothing.
std::optional<std::filesystem::path> DefaultDataHome(const char* xdgDataHome, const char* userHome);

// The claim of one running bot on its home folder: two bots on one home would mix their stores. Held
// through a lock on the home's "velisara.lock", which holds the bot's process number; the system lets the
// lock go when the process ends, however it ends.
class HomeLock {
public:
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;
    HomeLock(HomeLock&&) noexcept = default;

    // Takes the home. Throws std::runtime_error (UTF-8) when another bot holds it, naming its process, when
    // the lock file is not a regular file of the bot's user (a link, a FIFO, another user's file), or
    // when it cannot be made for another reason than a home that cannot be written to (then nothing is
    // held: no store of it can be written either). The file is the user's alone. A lock file left by an
    // earlier run is not written into: a new one made in this run takes its place (a hard link there, to a
    // file of the user's, is refused and never written).
    // A home that no lock file can be made in (a read-only mount, another user's folder) is locked in the
    // bot's runtime folder instead ($RUNTIME_DIRECTORY, or $XDG_RUNTIME_DIR/velisara), under a name of the
    // home's own (its device and inode), so that a second bot of the user on it is refused all the same;
    // without a runtime folder such a home is refused, saying why.
    static HomeLock Take(const std::filesystem::path& home);
    // Writes in the lock file, after the process number, where the bot's control socket is, so that a
    // console finds it from the home whatever its own environment says.
    void Record(const std::filesystem::path& socket);

private:
    explicit HomeLock(int fd) : fd_(fd) {}
    static HomeLock TakeInRuntimeFolder(const std::filesystem::path& home, int homeError);
    UniqueFd fd_;
    // An earlier run's lock file, held locked until the end, so that a bot that opened it before it was
    // replaced finds it taken too.
    UniqueFd replaced_;
};

// The control socket that the home's lock file names, when it names one and the file is to be believed: a
// regular file of a trusted user (read within a bound).
std::optional<std::filesystem::path> RecordedSocket(const std::filesystem::path& home);

// Whether the operator's side trusts a process of this user with the bot of this home: the operator's own
// user, root, or, for an operator who is root, the owner of the home (the service's user).
bool TrustedUser(uid_t user, const std::filesystem::path& home);

} // namespace velisara
