// Files saved whole: a save writes a temporary file beside the file and renames it over the file, so that
// the file on disk is always either the old one or the new one; the sweep of the temporary files that a
// killed save leaves; a file's version, to tell without reading it whether it changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace velisara {

// One version of a file, told from others without reading it: which file it is, its size and when it was
// last written and changed (a save always makes a new file; a write in place changes the change time, also
// when its writer puts the old modification time back, as touch -r, cp -p and rsync -t do).
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    unsigned mode = 0; // the permission bits
    // Taken so soon after the file was written that a second write within the file system's time step
    // would leave every figure above as it is: such a version equals no other, so the file is read again.
    bool recent = false;
    bool operator==(const FileVersion& other) const {
        return !recent && !other.recent && device == other.device && inode == other.inode &&
               size == other.size && modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds && changedSeconds == other.changedSeconds &&
               changedNanoseconds == other.changedNanoseconds && mode == other.mode;
    }
};

// The version of the regular file at path, or nothing when there is none there.
std::optional<FileVersion> VersionOfFile(const std::filesystem::path& path);
// The version of a file from its status, taken now (recent when it was modified less than two seconds ago).
FileVersion VersionOfStatus(const struct stat& status);

// The file that path leads to through a link, or a chain of them, when every link is the bot's own user's and
// the file is a regular file of that user; path itself otherwise (no link, a link someone else made, a link
// to a device or to another user's file). A file of the home that is a link (an administrator's settings
// kept elsewhere) is saved there, beside its target: the link stays, and what it leads to is what changes.
std::filesystem::path FileALinkLeadsTo(const std::filesystem::path& path);

// Writes text over path atomically: a temporary file beside it, then a rename. Throws FileError and leaves
// the old file as it was when the new one cannot be written completely. With flush, the new file is on the
// disk before it replaces the old one; without, the replacement is still all or nothing for the program,
// at a fraction of the cost. oldMode: the permissions the new file gets (nothing: those a new file gets
// from the umask). Gives the version of the new file.
FileVersion SaveFileAtomically(const std::filesystem::path& path, std::string_view text, bool flush,
                               std::optional<unsigned> oldMode);

// What a save found under the file's name as it put the new file there, or instead of putting it there.
struct ReplacingSave {
    // Whether the new file is under the name now. Not when another version than the one expected was found
    // there at the last look before the rename: nothing is replaced then.
    bool Placed = false;
    // Placed: the version of the new file. Otherwise the version found (nothing when there was no file).
    std::optional<FileVersion> Version;
    // The text of another version than the one expected: found at the last look (not placed), or replaced
    // in the very moment after it (placed; then it is given back and nowhere else). An edit by someone else
    // since the file was read, which the caller makes his changes again on and saves. Empty text when the
    // file had been removed. Nothing when the expected version was there.
    std::optional<std::string> Other;
};

// As SaveFileAtomically, for a file that was read as the version expected (nothing: there was no file). The
// file is looked at once more right before the new one takes its place, which it then does in one step that
// also gives back what it replaced (an exchange of the two names, where the file system has one): an edit
// renamed in at any moment after the read is given back, never silently written over. Throws FileError as
// SaveFileAtomically does, also when another version found cannot be read.
ReplacingSave SaveFileReplacing(const std::filesystem::path& path, std::string_view text, bool flush,
                                std::optional<unsigned> oldMode, const std::optional<FileVersion>& expected);

// Removes the temporary files that a save of file left beside it when the program was killed in the
// middle: names of file followed by ".tmp-", a number, "-" and a number, and nothing else.
void RemoveLeftoverTemporaryFiles(const std::filesystem::path& file);
// The same for several files of one folder, with one look at the folder.
void RemoveLeftoverTemporaryFiles(const std::vector<std::filesystem::path>& files);

} // namespace velisara
