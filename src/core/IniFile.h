// Settings and statistics stores in the INI layout, CP1251.
//
// IniDocument is one file's text held in memory: read any number of keys, change any number, and save once.
// IniFile opens the file for each operation and caches nothing. A save replaces the file atomically
// (core/AtomicFile), so the file on disk is always either the old one or the new one. Failures are
// FileError.
#pragma once

#include "core/AtomicFile.h"
#include "core/FileError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velisara {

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

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string text);

    // The file's text; a missing file gives an empty document. Throws FileError when the file exists but
    // cannot be read.
    static IniDocument Load(const std::filesystem::path& path);
    // Writes the document over path atomically (SaveFileAtomically), keeping the permissions of the file
    // it replaces.
    void Save(const std::filesystem::path& path, bool flush = true) const;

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
    // gets the document as loaded and may read and write it; the result is saved once, and only when it
    // differs from what was read: a program that writes its settings at every quit leaves an administrator's
    // file (its time, its owner, its place) alone when nothing in it changes.
    IniDocument Read() const { return IniDocument::Load(path_); }
    template <typename Change>
    void Update(Change&& change) const {
        IniDocument document = IniDocument::Load(path_);
        const std::string before = document.Text();
        change(document);
        if (document.Text() != before) {
            document.Save(path_, flush_);
        }
    }

private:
    std::filesystem::path path_;
    bool flush_;
};

} // namespace velisara
