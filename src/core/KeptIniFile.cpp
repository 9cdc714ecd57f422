#include "core/KeptIniFile.h"

#include "core/FileError.h"

#include <cerrno>

namespace velisara {

void KeptIniFile::Edit(Change change) {
    if (changes_.size() >= MostWaitingChanges) {
        // The saves have failed for a long time: this change goes out with the waiting ones or is lost.
        try {
            SavePending();
        } catch (...) {
            ++lost_;
            throw;
        }
    }
    IniDocument* document = nullptr;
    try {
        document = &Current();
    } catch (const FileError&) {
        // The file cannot be read now; the change is made to what it holds once it can be.
        changes_.push_back(std::move(change));
        damaged_ = true;
        throw;
    }
    try {
        change(*document);
    } catch (...) {
        damaged_ = true;
        throw;
    }
    changes_.push_back(std::move(change));
}

void KeptIniFile::SavePending() {
    if (changes_.empty()) {
        return;
    }
    std::vector<Change> changes = std::move(changes_);
    changes_.clear();
    // What could not be saved waits for the next save; Read and the save throw before they change the kept
    // document, which is then still the file as last read plus the changes.
    const auto wait = [this, &changes] { changes_ = std::move(changes); };
    try {
        // Someone else's save or edit since the file was read: his text, with our changes on top.
        if (Read(damaged_)) {
            changes = Replay(changes);
        }
    } catch (const FileError&) {
        wait();
        throw;
    } catch (...) {
        damaged_ = true; // a change failed past what it could throw; it is made again from the file
        wait();
        throw;
    }
    if (document_.Revision() == savedRevision_) {
        return; // nothing was written: no file is made or replaced
    }
    // An edit renamed in after the look above is given back by the save, which either left it in place or
    // replaced it in the same moment: the changes are made again on it and saved. Edits that keep coming
    // faster than a save leave the changes waiting for the next save after a few rounds.
    constexpr int MostRounds = 4;
    for (int round = 1;; ++round) {
        ReplacingSave saved;
        try {
            saved = files_->Save(path_, document_.Text(), flush_, mode_, version_);
        } catch (...) {
            wait();
            throw;
        }
        version_ = saved.Version;
        if (saved.Placed) {
            mode_ = version_->mode;
            existed_ = true;
            savedRevision_ = document_.Revision();
        }
        if (!saved.Other) {
            return;
        }
        if (round == MostRounds) {
            if (!saved.Placed) {
                damaged_ = true; // made again on the file at the next save
                wait();
            }
            return;
        }
        document_ = IniDocument(std::move(*saved.Other));
        if (!saved.Placed) {
            existed_ = version_.has_value();
            mode_ = version_ ? std::optional<unsigned>(version_->mode) : std::nullopt;
        }
        changes = Replay(changes);
        damaged_ = false;
    }
}

IniDocument& KeptIniFile::Current() {
    // Until the save, the kept document is the file plus the kept changes; the file is looked at again
    // right before the save.
    if (!changes_.empty() && !damaged_) {
        return document_;
    }
    if (Read(damaged_)) {
        changes_ = Replay(changes_);
    }
    return document_;
}

std::vector<KeptIniFile::Change> KeptIniFile::Replay(const std::vector<Change>& changes) {
    std::vector<Change> made;
    for (const Change& change : changes) {
        try {
            change(document_);
            made.push_back(change);
        } catch (const std::exception&) {
            // A change that no longer fits the store (its record went with the edit) is dropped; the
            // changes of the stores throw before they write.
        }
    }
    return made;
}

bool KeptIniFile::Read(bool evenTheSameVersion) {
    const std::optional<FileVersion> now = files_->Version(path_);
    if (!now) {
        if (!evenTheSameVersion && !version_ && !existed_) {
            return false; // missing then, missing now
        }
        existed_ = false;
        version_.reset();
        mode_.reset();
        document_ = IniDocument();
        savedRevision_ = 0;
        damaged_ = false;
        return true;
    }
    existed_ = true;
    // The version kept is a recent one (see VersionOfStatus) when the file was read just after a write: it
    // equals no other, so the file is read again. The one looked at now is compared without that mark.
    FileVersion settled = *now;
    settled.recent = false;
    if (!evenTheSameVersion && version_ && *version_ == settled) {
        return false;
    }
    // Another version: read it, taking its version from the file that is read. A change in place while it
    // is read gives a later time than the one kept, so it is read again next time.
    std::optional<StoreFiles::Contents> read = files_->Read(path_);
    if (!read) {
        throw FileError(FileFailureText("открыть", path_, ENOENT), ENOENT);
    }
    if (!changes_.empty() || damaged_ || read->Text != document_.Text()) {
        document_ = IniDocument(std::move(read->Text));
    }
    savedRevision_ = document_.Revision();
    version_ = read->Version;
    mode_ = version_->mode;
    damaged_ = false;
    return true;
}

} // namespace velisara
