/*
 * Turns the message store's text into records and back, and keeps a copy in memory that is
 * compared with the file before use. Reading goes from Refresh through RecordsOf to Take, which
 * fills the records and the per-recipient counts together. Keep and Remove hand their change to
 * Commit, which applies it to a copy, saves it, and adopts it in memory once the file is in place.
 * If the save meets someone else's version, the change runs again on that. AnyFor and For answer
 * from memory after such a look at the file, which a batch limits to one successful look.
 */
#include "stats/WaitingMessages.h"

#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/InputLines.h"
#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace velisara {
namespace {

// A value of the store on one line: line breaks and backslashes written as "\r", "\n" and "\\".
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The backslash is doubled so that a typed backslash followed by n is not read back as a
        // line break.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escaped in one pass from the left, so a stored \\n gives a backslash and an n. A lone
// backslash at the end stays as it is.
std::string Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'r') {
            out += '\r';
        } else if (next == 'n') {
            out += '\n';
        } else if (next == '\\') {
            out += '\\';
        } else {
            out += '\\'; // a backslash of a hand edit that escapes nothing stands for itself
            out += next;
        }
    }
    return out;
}

} // namespace

std::string WhenLeft(std::int64_t stamp, std::int64_t now) {
    // Stamps are never before 1970 (a store's are read so): whole days by plain division.
    const std::int64_t days = now / 1440 - stamp / 1440;
    const LocalTime left = LocalTimeOfMinutes(stamp);
    if (days == 0) {
        return cp1251("сегодня в ") + left.ShortTime();
    }
    if (days == 1) {
        return cp1251("вчера в ") + left.ShortTime();
    }
    return left.ShortDate() + cp1251(" в ") + left.ShortTime();
}

std::string StampText(std::int64_t stamp) {
    const LocalTime left = LocalTimeOfMinutes(stamp);
    return left.ShortDate() + " " + left.ShortTime();
}

std::string WaitingMessagesText(const std::vector<WaitingMessage>& messages) {
    std::string text;
    for (const WaitingMessage& message : messages) {
        // "When" is for a person reading the file: ReadWaitingMessages ignores it and takes the
        // time from "Stamp", so an edit of "When" alone is lost at the next save.
        text += "[" + std::to_string(message.Number) + "]\r\nTo=" + Escaped(message.To) +
                "\r\nFrom=" + Escaped(message.From) + "\r\nStamp=" + std::to_string(message.Stamp) +
                "\r\nWhen=" + StampText(message.Stamp) + "\r\nText=" + Escaped(message.Text) + "\r\n";
    }
    return text;
}

std::vector<WaitingMessage> ReadWaitingMessages(std::string_view text) {
    std::vector<WaitingMessage> messages;
    std::optional<WaitingMessage> record;
    const auto keep = [&] {
        // A record is complete only when the next header or the end of the text is reached, so it
        // is judged here. An empty Text does not disqualify it.
        if (record && record->Number > 0 && !record->To.empty() && !record->From.empty()) {
            messages.push_back(std::move(*record));
        }
        record.reset();
    };
    for (const std::string_view raw : SplitLineViews(text, false)) {
        const std::string_view line = TrimmedBlanks(raw);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            keep();
            const std::string name(line.substr(1, line.size() - 2));
            char* end = nullptr;
            const long number = std::strtol(name.c_str(), &end, 10);
            record.emplace();
            // The whole name must be a number: "[12a]" stops strtol at the "a" and gives 0, which
            // keep() drops. The record is opened all the same, so that its lines do not overwrite
            // the fields of the one before.
            record->Number =
                *end == '\0' && number > 0 && number <= 1'000'000'000 ? static_cast<int>(number) : 0;
            continue;
        }
        // Taken from the raw line, not the trimmed one, so blanks around a nick or text survive.
        // Splitting at the first "=" leaves later ones in the value.
        const std::size_t equals = raw.find('=');
        if (!record || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimmedBlanks(raw.substr(0, equals));
        const std::string_view value = raw.substr(equals + 1);
        if (key == "To") {
            record->To = Unescaped(value);
        } else if (key == "From") {
            record->From = Unescaped(value);
        } else if (key == "Stamp") {
            // A time a hand edit spoiled (a sign, letters, a year past 9999) is none: the message counts as
            // older than its 30 days and is let go, with a line in the log.
            constexpr long long Latest = 10000LL * 366 * 1440;
            const long long stamp = std::strtoll(std::string(TrimmedBlanks(value)).c_str(), nullptr, 10);
            record->Stamp = stamp >= 0 && stamp <= Latest ? stamp : 0;
        } else if (key == "Text") {
            record->Text = Unescaped(value);
        }
    }
    keep();
    // A number given twice by a hand edit: the first is the one kept.
    std::set<int> numbers;
    std::erase_if(messages,
                  [&](const WaitingMessage& message) { return !numbers.insert(message.Number).second; });
    return messages;
}

WaitingMessages::Records WaitingMessages::RecordsOf(std::string_view text) {
    Records records;
    for (WaitingMessage& message : ReadWaitingMessages(text)) {
        records.emplace(message.Number, std::move(message));
    }
    return records;
}

// The map yields ascending numbers, so a save writes the sections in that order, whatever order a
// hand edit gave them.
std::vector<WaitingMessage> WaitingMessages::ListOf(const Records& records) {
    std::vector<WaitingMessage> list;
    list.reserve(records.size());
    for (const auto& [number, message] : records) {
        list.push_back(message);
    }
    return list;
}

// Both members are replaced here together, so they cannot disagree. A recipient without messages
// has no entry at all, which is what AnyFor tests.
void WaitingMessages::Take(Records records) {
    records_ = std::move(records);
    countFor_.clear();
    for (const auto& [number, message] : records_) {
        ++countFor_[message.To];
    }
}

void WaitingMessages::Refresh() {
    const std::optional<FileVersion> now = files_->Version(path_);
    if (read_ && now && version_) {
        FileVersion settled = *now;
        // The flag is cleared on the fresh look, not on version_: a version kept while marked
        // recent still differs from this one in that flag.
        settled.recent = false;
        if (*version_ == settled) {
            return;
        }
    }
    if (read_ && !now && !version_) {
        return; // missing then, missing now
    }
    std::optional<StoreFiles::Contents> contents;
    if (now) {
        contents = files_->Read(path_);
    }
    Records records;
    if (contents) {
        records = RecordsOf(contents->Text);
        // The version comes from the read itself, not from the earlier look, so it belongs to the
        // text just parsed. If the read throws, the records and version stay as they were.
        version_ = contents->Version;
        mode_ = contents->Version.mode;
    } else {
        // mode_ is left alone, so a store that has vanished is saved again with its former mode.
        version_.reset();
    }
    read_ = true;
    if (records != records_) {
        Take(std::move(records));
    }
}

// The return type is deduced, so this definition must stand before Keep and Remove. The change may
// run up to four times, each time on a fresh copy, and must not carry results over from an earlier
// round.
template <typename Change>
auto WaitingMessages::Commit(Change change) {
    Refresh();
    constexpr int MostRounds = 4;
    for (int round = 1;; ++round) {
        Records changed = records_;
        auto result = change(changed);
        // Nothing to write, as when Remove finds none of its numbers.
        if (changed == records_) {
            return result;
        }
        // The messages are private: a new store is the bot's user's alone.
        constexpr unsigned Private = 0600;
        const ReplacingSave saved = files_->Save(path_, WaitingMessagesText(ListOf(changed)), true,
                                                 mode_ ? mode_ : Private, version_);
        version_ = saved.Version;
        mode_ = saved.Version ? std::optional<unsigned>(saved.Version->mode) : std::nullopt;
        if (saved.Other) {
            // Someone else's version was there, or was renamed in and given back: the change is made again
            // on what it holds.
            Take(RecordsOf(*saved.Other));
        } else if (saved.Placed) {
            Take(std::move(changed));
        }
        if (saved.Placed && !saved.Other) {
            return result;
        }
        if (round == MostRounds) {
            throw FileError(FileFailureText("сохранить", path_, EAGAIN) +
                                " (файл меняют быстрее, чем бот успевает его сохранить)",
                            EAGAIN);
        }
    }
}

WaitingMessages::Refusal WaitingMessages::Keep(std::string_view to, std::string_view from,
                                               std::string_view text, std::int64_t now,
                                               std::vector<WaitingMessage>* expired) {
    return Commit([&](Records& records) {
        // A repeated round would otherwise list the same expired messages twice.
        if (expired != nullptr) {
            expired->clear();
        }
        std::erase_if(records, [&](const auto& record) {
            // A message exactly 30 days old (43200 minutes) still stays.
            if (now - record.second.Stamp <= LongestWaitMinutes) {
                return false;
            }
            if (expired != nullptr) {
                expired->push_back(record.second);
            }
            return true;
        });
        const auto forOne = std::count_if(records.begin(), records.end(),
                                          [&](const auto& record) { return record.second.To == to; });
        // With nine waiting the tenth is accepted; with ten it is refused. A refusal still lets
        // Commit save the removal of expired messages.
        if (static_cast<std::size_t>(forOne) >= MostForOne) {
            return Refusal::TooManyForOne;
        }
        if (records.size() >= MostInAll) {
            return Refusal::TooManyInAll;
        }
        // Gaps are not filled: 1, 2 and 5 are followed by 6. Once the highest is removed, its
        // number can be given again.
        const int number = records.empty() ? 1 : records.rbegin()->first + 1;
        records.emplace(number,
                        WaitingMessage{number, std::string(to), std::string(from), now, std::string(text)});
        return Refusal::None;
    });
}

bool WaitingMessages::AnyFor(std::string_view nick) {
    if (!batch_ || !lookedInBatch_) {
        try {
            Refresh();
            readFailing_ = false;
        } catch (const FileError&) {
            // Must come before readFailing_ is set: of three failures in a row the first gives
            // true and the others false, until a look here succeeds.
            firstReadFailure_ = !readFailing_;
            readFailing_ = true;
            throw;
        }
        // Reached only after a successful look, so a failed one is tried again for the next nick
        // of the batch.
        lookedInBatch_ = batch_;
    }
    return countFor_.find(nick) != countFor_.end();
}

std::vector<WaitingMessage> WaitingMessages::For(std::string_view nick, std::int64_t now,
                                                 std::vector<WaitingMessage>* expired) {
    std::vector<WaitingMessage> found;
    if (!AnyFor(nick)) {
        return found;
    }
    for (const auto& [number, message] : records_) {
        if (message.To != nick) {
            continue;
        }
        // Expired messages are reported but stay in the store; taking any out is left to Remove.
        if (now - message.Stamp > LongestWaitMinutes) {
            if (expired != nullptr) {
                expired->push_back(message);
            }
        } else {
            found.push_back(message);
        }
    }
    // Messages of the same minute keep the order of their numbers.
    std::stable_sort(found.begin(), found.end(),
                     [](const WaitingMessage& a, const WaitingMessage& b) { return a.Stamp < b.Stamp; });
    return found;
}

std::vector<WaitingMessage> WaitingMessages::All() {
    Refresh();
    return ListOf(records_);
}

std::vector<WaitingMessage> WaitingMessages::Remove(const std::vector<int>& numbers) {
    return Commit([&](Records& records) {
        std::vector<WaitingMessage> removed;
        for (const int number : numbers) {
            if (const auto found = records.find(number); found != records.end()) {
                // Moving is harmless to the kept records, since this is Commit's working copy. A
                // number given twice is found once.
                removed.push_back(std::move(found->second));
                records.erase(found);
            }
        }
        return removed;
    });
}

} // namespace velisara
