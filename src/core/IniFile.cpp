#include "core/IniFile.h"

#include "core/Cp1251.h"
#include "core/InputLines.h"
#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace velisara {
namespace {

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

// The value of line when it is the key line of key (without blanks around it, not empty, without "="), as
// ParseKeyLine and a comparison of the names would find: the name after any blanks, then blanks and "=".
std::optional<std::string_view> ValueOfNamedKey(std::string_view line, std::string_view key) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    while (at < line.size() && blank(line[at])) {
        ++at;
    }
    // A name that starts as a comment or section line does (";", "[") is that line's, not a key's.
    if (line.size() - at <= key.size() || line[at] == ';' || line[at] == '[' ||
        !EqualsIgnoreCaseCp1251(line.substr(at, key.size()), key)) {
        return std::nullopt;
    }
    at += key.size();
    while (at < line.size() && blank(line[at])) {
        ++at;
    }
    if (at == line.size() || line[at] != '=') {
        return std::nullopt;
    }
    return line.substr(at + 1);
}

void RefuseLineBreaks(std::string_view what, std::string_view text) {
    // A plain scan: find_first_of would look each byte up in the set of three with a call of its own.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
        throw FileError("в INI-файле " + std::string(what) + " не может содержать перевод строки");
    }
}

} // namespace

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

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {}

IniDocument IniDocument::Load(const std::filesystem::path& path) {
    auto text = ReadFileIfPresent(path);
    return text ? IniDocument(std::move(*text)) : IniDocument();
}

void IniDocument::Save(const std::filesystem::path& path, bool flush) const {
    struct stat old {};
    SaveFileAtomically(FileALinkLeadsTo(path), text_, flush,
                       ::stat(path.c_str(), &old) == 0 ? std::optional<unsigned>(old.st_mode & 07777)
                                                       : std::nullopt);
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
    key = TrimmedBlanks(key);
    const bool plainName = !key.empty() && key.find('=') == std::string_view::npos;
    for (std::size_t i = section.line + 1; i < section.bodyEnd; ++i) {
        const std::string_view line = LineText(i);
        if (plainName) {
            // The common case, looked at without taking each line apart: the stores look at every line of
            // a record for each of its counts.
            if (const auto value = ValueOfNamedKey(line, key)) {
                return KeyLine{i, static_cast<std::size_t>(value->data() - text_.data()), value->size()};
            }
            continue;
        }
        const auto keyValue = ParseKeyLine(line);
        if (keyValue && (key.empty() ? !keyValue->key.empty() : EqualsIgnoreCaseCp1251(keyValue->key, key))) {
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

} // namespace velisara
