#include "core/IniFile.h"

#include "core/Cp1251.h"
#include "core/InputLines.h"
#include "core/TextFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

// A save writes "<file>.tmp-<process>-<number>" beside the file, and only names of that form are ever
// removed as leftovers.
constexpr const char* TemporaryInfix = ".tmp-";

// The name of a section line ("[name]"), or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimmedBlanks(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    return TrimmedBlanks(line.substr(0, line.find(']')));
}

struct KeyValue {
    std::string_view key;
    std::string_view value; // as it stands after the "=", blanks included
};

std::optional<KeyValue> ParseKeyLine(std::string_view line) {
    const std::string_view trimmed = TrimmedBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') {
        return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{TrimmedBlanks(line.substr(0, equals)), line.substr(equals + 1)};
}

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what, int error) {
    throw IniError(FileFailureText(what, path, error), error);
}

void RefuseLineBreaks(std::string_view what, std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw IniError("в INI-файле " + std::string(what) + " не может содержать перевод строки");
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now and tells whether the close succeeded (a late write error shows up here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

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
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return VersionOfStatus(status);
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    int base = 10;
    if (text.size() > 1 && text.front() == '$') {
        text.remove_prefix(1);
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    bool negative = false;
    if (base == 10 && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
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

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {}

IniDocument IniDocument::Load(const std::filesystem::path& path) {
    try {
        auto text = ReadFileIfPresent(path);
        return text ? IniDocument(std::move(*text)) : IniDocument();
    } catch (const FileError& error) {
        throw IniError(error.what(), error.Code());
    }
}

void IniDocument::Save(const std::filesystem::path& path, bool flush) const {
    struct stat old {};
    SaveOver(path, flush,
             ::stat(path.c_str(), &old) == 0 ? std::optional<unsigned>(old.st_mode & 07777) : std::nullopt);
}

FileVersion IniDocument::SaveOver(const std::filesystem::path& path, bool flush,
                                  std::optional<unsigned> oldMode) const {
    std::filesystem::path temporary;
    int raw = -1;
    while (raw < 0) {
        temporary = path;
        temporary += TemporaryInfix + std::to_string(::getpid()) + "-" + std::to_string(TemporaryCounter++);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            Fail(path, "сохранить (временный файл рядом не создаётся)", errno);
        }
    }
    FileDescriptor fd(raw);
    const auto discard = [&](const char* what, int error) {
        fd.Close();
        ::unlink(temporary.c_str());
        Fail(path, what, error);
    };
    if (oldMode && *oldMode != CreatedMode() && ::fchmod(fd.Get(), *oldMode) != 0) {
        discard("сохранить с прежними правами", errno);
    }
    std::size_t written = 0;
    while (written < text_.size()) {
        const ssize_t put = ::write(fd.Get(), text_.data() + written, text_.size() - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            discard("записать", errno);
        }
        written += static_cast<std::size_t>(put);
    }
    if (flush && ::fsync(fd.Get()) != 0) {
        discard("записать", errno);
    }
    // The new file's version as it will stand under the store's name: a rename keeps the time of the last
    // write (its change time is taken again after it).
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        discard("записать", errno);
    }
    if (!fd.Close()) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "записать", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "заменить", error);
    }
    struct stat renamed {};
    if (::lstat(path.c_str(), &renamed) == 0 && renamed.st_ino == status.st_ino &&
        renamed.st_dev == status.st_dev) {
        status.st_ctim = renamed.st_ctim;
    }
    return VersionOf(status);
}

void IniDocument::Append(std::string_view text) {
    if (text.empty()) {
        return;
    }
    ++revision_;
    AppendLines(text);
}

void IniDocument::AppendLines(std::string_view text) {
    // Text after a complete last line only adds lines: they are indexed on their own. Text that would
    // continue the last line, or finish its CR LF, needs the whole index made anew.
    const std::size_t oldSize = text_.size();
    const bool lineComplete =
        oldSize == 0 || text_.back() == '\n' || (text_.back() == '\r' && text.front() != '\n');
    text_ += text;
    if (!indexed_) {
        return;
    }
    if (!lineComplete) {
        indexed_ = false;
        return;
    }
    // The section found last may have been the last one, whose body now goes on.
    lastSection_.reset();
    IndexFrom(oldSize);
}

void IniDocument::Index() const {
    if (indexed_) {
        return;
    }
    lines_.clear();
    sections_.clear();
    sectionsByName_.clear();
    lastSection_.reset();
    lines_.reserve(text_.size() / 8 + 8); // about one line per 8 bytes in the stores
    IndexFrom(0);
    indexed_ = true;
}

void IniDocument::IndexFrom(std::size_t begin) const {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    while (begin < size) {
        std::size_t end = begin;
        while (end < size && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        const std::size_t next =
            end == size ? end : end + (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? 2 : 1);
        lines_.push_back({begin, end, next});
        const std::string_view line(text + begin, end - begin);
        if (const auto name = SectionName(line)) {
            // The name's place within its line does not move when other lines change length.
            sections_.push_back(
                {lines_.size() - 1, static_cast<std::size_t>(name->data() - line.data()), name->size()});
            sectionsByName_.try_emplace(FoldCaseCp1251(*name), sections_.size() - 1);
        }
        begin = next;
    }
}

std::string_view IniDocument::LineText(std::size_t line) const {
    return std::string_view(text_).substr(lines_[line].begin, lines_[line].end - lines_[line].begin);
}

std::optional<IniDocument::Section> IniDocument::FindSection(std::string_view section) const {
    // Names in the file are read without the blanks around them, so the name asked for is taken the same
    // way: "[Вася ]" is the section of "Вася " and of "Вася".
    section = TrimmedBlanks(section);
    Index();
    // A batch works on one section many times over; its place stays valid until lines are added.
    if (lastSection_ && lastSectionName_ == section) {
        return lastSection_;
    }
    const auto found = sectionsByName_.find(FoldCaseCp1251(section));
    if (found == sectionsByName_.end()) {
        return std::nullopt;
    }
    const std::size_t k = found->second;
    lastSectionName_ = std::string(section);
    lastSection_ =
        Section{sections_[k].line, k + 1 < sections_.size() ? sections_[k + 1].line : lines_.size()};
    return lastSection_;
}

std::optional<IniDocument::KeyLine> IniDocument::FindKey(const Section& section, std::string_view key) const {
    for (std::size_t i = section.line + 1; i < section.bodyEnd; ++i) {
        const std::string_view line = LineText(i);
        const auto keyValue = ParseKeyLine(line);
        if (keyValue && (key.empty() ? !keyValue->key.empty()
                                     : EqualsIgnoreCaseCp1251(keyValue->key, TrimmedBlanks(key)))) {
            return KeyLine{i, static_cast<std::size_t>(keyValue->value.data() - text_.data()),
                           keyValue->value.size()};
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    const auto found = key.empty() ? std::nullopt : FindSection(section);
    const auto keyLine = found ? FindKey(*found, key) : std::nullopt;
    if (!keyLine) {
        return std::nullopt;
    }
    return std::string(
        TrimmedBlanks(std::string_view(text_).substr(keyLine->valueBegin, keyLine->valueLength)));
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    auto value = Find(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

std::int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t fallback) const {
    const auto value = Find(section, key);
    const auto number = value ? ParseIniInteger(*value) : std::nullopt;
    return number.value_or(fallback);
}

bool IniDocument::SectionExists(std::string_view section) const {
    const auto found = FindSection(section);
    // An empty key name stands for "any key" in FindKey.
    return found && FindKey(*found, {}).has_value();
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    RefuseLineBreaks("имя раздела", section);
    RefuseLineBreaks("ключ", key);
    RefuseLineBreaks("значение", value);
    ++revision_;
    const auto found = FindSection(section);
    const auto keyLine = [&] { return std::string(key) + "=" + std::string(value); };
    if (!found) {
        // A new record goes at the end, and only its own lines are indexed (a store of thousands of records
        // gains one without being split again).
        std::string record;
        if (!text_.empty() && text_.back() != '\n' && text_.back() != '\r') {
            record += "\r\n";
        }
        record += "[" + std::string(section) + "]\r\n" + keyLine() + "\r\n";
        AppendLines(record);
        return;
    }
    if (const auto existing = FindKey(*found, key)) {
        text_.replace(existing->valueBegin, existing->valueLength, value);
        // Only this line changed length: move the lines after it instead of splitting the text again.
        // Offsets move by the difference in lengths, modulo the size type when the value got shorter.
        // A count that keeps its number of digits, the common case, moves nothing.
        const std::size_t delta = value.size() - existing->valueLength;
        if (delta == 0) {
            return;
        }
        lines_[existing->line].end += delta;
        lines_[existing->line].next += delta;
        for (std::size_t i = existing->line + 1; i < lines_.size(); ++i) {
            lines_[i].begin += delta;
            lines_[i].end += delta;
            lines_[i].next += delta;
        }
        return;
    }
    // The new key goes after the last line of the section that is not blank, so blank lines that
    // separate it from the next section stay where they are.
    std::size_t last = found->line;
    for (std::size_t i = found->line + 1; i < found->bodyEnd; ++i) {
        if (!TrimmedBlanks(LineText(i)).empty()) {
            last = i;
        }
    }
    std::string insertion = keyLine() + "\r\n";
    if (lines_[last].end == lines_[last].next) {
        insertion.insert(0, "\r\n");
    }
    if (lines_[last].next == text_.size()) {
        AppendLines(insertion); // the last record, the one a new user's keys are written to one by one
        return;
    }
    text_.insert(lines_[last].next, insertion);
    indexed_ = false;
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    return Read().ReadString(section, key, fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    return Read().ReadInteger(section, key, fallback);
}

bool IniFile::SectionExists(std::string_view section) const {
    return Read().SectionExists(section);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    Update([&](IniDocument& document) { document.WriteString(section, key, value); });
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const {
    Update([&](IniDocument& document) { document.WriteInteger(section, key, value); });
}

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
    } catch (const IniError&) {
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
    // What could not be saved waits for the next save; Read and SaveOver throw before they change the kept
    // document, which is then still the file as last read plus the changes.
    const auto wait = [this, &changes] { changes_ = std::move(changes); };
    try {
        // Someone else's save or edit since the file was read: his text, with our changes on top.
        if (Read(damaged_)) {
            changes = Replay(changes);
        }
    } catch (const IniError&) {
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
    try {
        version_ = document_.SaveOver(path_, flush_, mode_);
    } catch (...) {
        wait();
        throw;
    }
    mode_ = version_->mode;
    existed_ = true;
    savedRevision_ = document_.Revision();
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
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw IniError(FileFailureText("открыть", path_, errno), errno);
        }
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
    // The version kept is a recent one (see VersionOfStatus) when the file was read just after a write.
    if (!evenTheSameVersion && version_ && *version_ == VersionOf(status)) {
        return false;
    }
    // Another version: read it, taking its version from the file that is read. A change in place while it
    // is read gives a later time than the one kept, so it is read again next time.
    std::optional<std::string> text;
    try {
        text = ReadFileIfPresent(path_, &status);
    } catch (const FileError& error) {
        throw IniError(error.what(), error.Code());
    }
    if (!text) {
        throw IniError(FileFailureText("открыть", path_, ENOENT), ENOENT);
    }
    if (!changes_.empty() || damaged_ || *text != document_.Text()) {
        document_ = IniDocument(std::move(*text));
    }
    savedRevision_ = document_.Revision();
    version_ = VersionOfStatus(status);
    mode_ = version_->mode;
    damaged_ = false;
    return true;
}

} // namespace velisara
