// Settings and statistics stores in the INI layout, CP1251.
//
// IniDocument is one file's text held in memory: read any number of keys, change any number, and save once.
// IniFile opens the file for each operation and caches nothing. A save replaces the file atomically
// (temporary file beside it, then rename), so the file on disk is always either the old one or the new one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velisara {

// A failure to read or write an INI file; code is the system's error number when there is one.
class IniError : public std::runtime_error {
public:
    explicit IniError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Reads an INI integer: decimal with an optional sign, or hexadecimal after "0x" or "$"; the value must
// fit into 32 bits with sign. Anything else gives no value.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// A stored count plus an amount. Counts are stored as 32-bit integers with sign: one stops at the largest,
// 2147483647, instead of turning negative.
inline std::int32_t AddToStoredCount(std::int32_t value, std::size_t amount) {
    constexpr std::int64_t Largest = INT32_MAX;
    const std::int64_t sum = static_cast<std::int64_t>(value) +
                             static_cast<std::int64_t>(std::min<std::size_t>(amount, INT32_MAX));
    return static_cast<std::int32_t>(std::min(sum, Largest));
}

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

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string text);

    // The file's text; a missing file gives an empty document. Throws IniError when the file exists but
    // cannot be read.
    static IniDocument Load(const std::filesystem::path& path);
    // Writes the document over path atomically: a temporary file beside it, then a rename. Throws IniError
    // and leaves the old file as it was when the new one cannot be written completely. With flush, the new
    // file is on the disk before it replaces the old one; without, the replacement is still all or nothing
    // for the program, at a fraction of the cost.
    void Save(const std::filesystem::path& path, bool flush = true) const;
    // The same, for a caller that knows the permissions of the file it replaces (nothing: there is no file);
    // gives the version of the new file.
    FileVersion SaveOver(const std::filesystem::path& path, bool flush,
                         std::optional<unsigned> oldMode) const;

    const std::string& Text() const { return text_; }
    // Counts the writes and appends made to the document since it was made: a holder can tell whether
    // anything was written without comparing texts.
    std::uint64_t Revision() const { return revision_; }
    // Appends bytes at the end of the text as they are, for stores that grow by plain text lines.
    void Append(std::string_view text);

    // The value of a key with the blanks around it dropped, or nothing for a missing key.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // True when the section holds at least one key.
    bool SectionExists(std::string_view section) const;

    // Replaces the value of an existing key on its own line, or adds the key at the end of its section, or
    // the section at the end of the text. Every other line stays byte for byte.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
    struct Line {
        std::size_t begin; // first byte of the line
        std::size_t end;   // first byte of its line end (or of the next line when it has none)
        std::size_t next;  // first byte of the next line
    };
    struct KeyLine {
        std::size_t line;
        std::size_t valueBegin;
        std::size_t valueLength;
    };
    // The section's line and the line where its body ends (the next section line or the end).
    struct Section {
        std::size_t line;
        std::size_t bodyEnd;
    };
    // The line index is built on first use and kept up to date by value replacements, so a batch of
    // operations on one document splits the text only once.
    void Index() const;
    // Adds the lines that start at begin, the start of a line, to the index.
    void IndexFrom(std::size_t begin) const;
    // Appends text at the end, indexing only what it adds when it starts a line of its own.
    void AppendLines(std::string_view text);
    std::string_view LineText(std::size_t line) const;
    std::optional<Section> FindSection(std::string_view section) const;
    std::optional<KeyLine> FindKey(const Section& section, std::string_view key) const;

    std::string text_;
    std::uint64_t revision_ = 0;
    mutable bool indexed_ = false;
    mutable std::vector<Line> lines_;
    struct SectionLine {
        std::size_t line;
        std::size_t nameOffset; // from the start of the line
        std::size_t nameLength;
    };
    mutable std::vector<SectionLine> sections_;
    // The first section of each name, by the name's case-folded form: a store of many records finds one
    // without comparing every name.
    mutable std::unordered_map<std::string, std::size_t> sectionsByName_;
    mutable std::string lastSectionName_;
    mutable std::optional<Section> lastSection_;
};

// Removes the temporary files that a save of file left beside it when the program was killed in the
// middle: names of file followed by ".tmp-", a number, "-" and a number, and nothing else.
void RemoveLeftoverTemporaryFiles(const std::filesystem::path& file);
// The same for several files of one folder, with one look at the folder.
void RemoveLeftoverTemporaryFiles(const std::vector<std::filesystem::path>& files);

// The single-operation form: every call reads the file anew; every write reads, changes and saves it.
class IniFile {
public:
    // flush: see IniDocument::Save.
    explicit IniFile(std::filesystem::path path, bool flush = true) : path_(std::move(path)), flush_(flush) {}

    const std::filesystem::path& Path() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    bool SectionExists(std::string_view section) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;

    // Several reads of one file, or several writes, with one read and one write of the file. The change
    // gets the document as loaded and may read and write it; the result is saved once.
    IniDocument Read() const { return IniDocument::Load(path_); }
    template <typename Change>
    void Update(Change&& change) const {
        IniDocument document = IniDocument::Load(path_);
        change(document);
        document.Save(path_, flush_);
    }

private:
    std::filesystem::path path_;
    bool flush_;
};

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
    explicit KeptIniFile(std::filesystem::path path, bool flush = true)
        : path_(std::move(path)), flush_(flush) {}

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
    // cost one save. Throws what the change throws, and then does not keep it. Throws IniError when the file
    // cannot be read: the change then waits, not yet made, for the first read that succeeds. With
    // MostWaitingChanges waiting, the change is saved with them at once, or lost (and counted) when that
    // save fails too.
    void Edit(Change change);
    bool Pending() const { return !changes_.empty(); }
    // Saves what the kept changes made, if they wrote anything (a store that nothing was written to is not
    // made). Throws IniError when the file cannot be read or the save fails; the changes then wait for the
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
