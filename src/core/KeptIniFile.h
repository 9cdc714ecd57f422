// A store kept in memory between the changes that every message makes to it.
#pragma once

#include "core/IniFile.h"
#include "core/StoreFiles.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velisara {

// A store that is changed for every message: the document is kept in memory with its line index between
// updates, and the file is read again only when it is no longer the version that was last read or written
// (a save by anyone makes a new file; a change in place changes its time). The changes made since the last
// save are kept as changes: when the file turns out to be another version right before the save, it is read
// again and the changes are made once more to what it now holds, so an edit by someone else is never
// written over. Changes that could not be saved (a full disk, a store that cannot be read) wait for the next
// save that succeeds, up to MostWaitingChanges of them.
class KeptIniFile {
public:
    // A change reads and writes the document it is given. It may be made more than once, each time to the
    // store's latest text, so it holds what it needs by value.
    using Change = std::function<void(IniDocument&)>;

    // How many changes wait at most for a save: a message's counts are one change, so a store that cannot
    // be written holds back the counts of this many messages before it loses any.
    static constexpr std::size_t MostWaitingChanges = 10000;

    // flush: see IniDocument::Save.
    // files: where the file is read and saved (the disk unless a test says otherwise).
    explicit KeptIniFile(std::filesystem::path path, bool flush = true, StoreFiles& files = DiskFiles())
        : path_(std::move(path)), flush_(flush), files_(&files) {}

    const std::filesystem::path& Path() const { return path_; }

    // Whether the file was there when the kept document was last read (a missing file gives an empty
    // document).
    bool Existed() const { return existed_; }

    // As IniFile::Update, on the kept document; the changes still waiting are saved with it.
    void Update(Change change) {
        Edit(std::move(change));
        SavePending();
    }
    // Makes the change to the kept document and keeps it for the next save: several changes in a row then
    // cost one save. Throws what the change throws, and then does not keep it. Throws FileError when the file
    // cannot be read: the change then waits, not yet made, for the first read that succeeds. With
    // MostWaitingChanges waiting, the change is saved with them at once, or lost (and counted) when that
    // save fails too.
    void Edit(Change change);
    bool Pending() const { return !changes_.empty(); }
    std::size_t WaitingChanges() const { return changes_.size(); }
    // Saves what the kept changes made, if they wrote anything (a store that nothing was written to is not
    // made). Throws FileError when the file cannot be read or the save fails; the changes then wait for the
    // next save.
    void SavePending();
    // How many changes were lost since the last call because too many were waiting.
    std::uint64_t TakeLostChanges() { return std::exchange(lost_, 0); }

private:
    // The kept document, read again when the file is another version than the one it holds (or when a
    // change failed half way through it), with the kept changes made again to the new text.
    IniDocument& Current();
    // Reads the file into the kept document; false when it is the version already held.
    bool Read(bool evenTheSameVersion);
    // Makes the changes to the kept document again; gives those that went through.
    std::vector<Change> Replay(const std::vector<Change>& changes);

    std::filesystem::path path_;
    bool flush_;
    StoreFiles* files_;
    IniDocument document_;
    std::optional<FileVersion> version_; // of the file that document_ was read from or saved as
    std::optional<unsigned> mode_;       // the permissions of that file; nothing when there was none
    std::uint64_t savedRevision_ = 0;    // document_'s revision when it was what the file holds
    bool existed_ = false;
    bool damaged_ = false; // document_ is not the file plus the kept changes (one failed half way or waits)
    std::vector<Change> changes_;
    std::uint64_t lost_ = 0;
};

} // namespace velisara
