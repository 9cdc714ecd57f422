/*
 * Keeps one last-seen record per nick in memory, backed by a text file, and words the reply about
 * a nick. The file is parsed at the first use of Note, Find or Size; Note then updates the
 * records, and SavePending writes them back when something changed. Two containers are kept in
 * step: records_ finds a record by nick, and byAge_ points into it in order of (stamp, order),
 * which gives both the order of forgetting and the order in the file. A change to one must be
 * matched in the other, or byAge_ is left with dangling or misplaced entries.
 */
#include "stats/SeenStore.h"

#include "core/AtomicFile.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/InputLines.h"
#include "core/TextFile.h"

#include <algorithm>

namespace velisara {
namespace {

// The deeds as the store writes them.
constexpr std::pair<SeenRecord::Deed, std::string_view> DeedNames[] = {
    {SeenRecord::Deed::Spoke, "spoke"},
    {SeenRecord::Deed::Came, "came"},
    {SeenRecord::Deed::Left, "left"},
    {SeenRecord::Deed::RenamedTo, "renamed-to"},
    {SeenRecord::Deed::RenamedFrom, "renamed-from"}};

// A deed added to the enum without a row in DeedNames would be saved as "spoke" and read back as
// Spoke.
std::string_view NameOf(SeenRecord::Deed deed) {
    for (const auto& [known, name] : DeedNames) {
        if (known == deed) {
            return name;
        }
    }
    return "spoke";
}

std::optional<SeenRecord::Deed> DeedOf(std::string_view name) {
    for (const auto& [deed, known] : DeedNames) {
        if (known == name) {
            return deed;
        }
    }
    return std::nullopt;
}

// The gaps between stamps are not true elapsed minutes: from 30 April 23:59 to 1 May 00:00 the
// stamp grows by 1441, as April is counted with 31 days. 21.12.2024 14:03 gives 1084783083.
std::int64_t StampOf(const LocalTime& time) {
    // Days by a plain count of months of 31 days: only the order matters.
    return ((static_cast<std::int64_t>(time.Year) * 12 + time.Month) * 31 + time.Day) * 1440 +
           time.Hour * 60 + time.Minute;
}

// A nick as a section's name may hold it: no line break, no "]" (the chat's nicks may hold anything).
bool Storable(std::string_view nick) {
    return !nick.empty() && nick.find_first_of("\r\n]") == std::string_view::npos && nick.front() != ';';
}

} // namespace

void SeenStore::Load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    const std::optional<std::string> text = ReadFileIfPresent(path_);
    if (!text) {
        return;
    }
    std::string nick;
    SeenRecord record;
    // A section is complete only when the next header or the end of the text is reached, so this
    // runs at both. A section without a positive Stamp is dropped, and of two sections for one
    // nick the first wins.
    const auto keep = [&] {
        if (!nick.empty() && record.Stamp > 0 && records_.find(nick) == records_.end()) {
            Keep(nick, record);
        }
    };
    for (const std::string_view raw : SplitLineViews(*text, false)) {
        const std::string_view line = TrimmedBlanks(raw);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            keep();
            nick = std::string(line.substr(1, line.size() - 2));
            record = SeenRecord();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "Stamp") {
            record.Stamp = std::strtoll(std::string(value).c_str(), nullptr, 10);
        } else if (key == "When") {
            record.When = std::string(value);
        } else if (key == "What") {
            record.What = DeedOf(value).value_or(SeenRecord::Deed::Spoke);
        } else if (key == "Other") {
            record.Other = std::string(value);
        }
    }
    keep();
    // A file may hold more than MostNicks sections; the surplus goes from the oldest end.
    while (records_.size() > MostNicks) {
        Forget(records_.find(byAge_.begin()->second->first));
    }
}

// The nick must not be in records_ yet: emplace would leave the old record in place, while byAge_
// would gain a second entry for it. Pointers to the elements of an unordered_map survive
// rehashing, so byAge_ may hold them.
void SeenStore::Keep(std::string_view nick, SeenRecord record) {
    const std::uint64_t order = nextOrder_++;
    const std::int64_t stamp = record.Stamp;
    const auto [kept, made] = records_.emplace(std::string(nick), Kept{std::move(record), order});
    byAge_.emplace(std::pair(stamp, order), &*kept);
}

void SeenStore::Forget(Records::iterator record) {
    // The age key is read from the record, so this entry has to go before the record does.
    byAge_.erase({record->second.Record.Stamp, record->second.Order});
    records_.erase(record);
}

void SeenStore::Note(std::string_view nick, SeenRecord::Deed what, const LocalTime& now,
                     std::string_view other) {
    if (!Storable(nick)) {
        return;
    }
    Load();
    const std::int64_t stamp = StampOf(now);
    // At most 200 bytes of the other nick are kept, and the comparison below uses the cut form, as
    // that is what a record holds.
    const std::string_view kept = other.substr(0, std::min<std::size_t>(other.size(), 200));
    // A nick that keeps doing the same within a minute (a talker) changes nothing: told without making a
    // record.
    const auto found = records_.find(nick);
    if (found != records_.end() && found->second.Record.Stamp == stamp && found->second.Record.What == what &&
        found->second.Record.Other == kept) {
        return;
    }
    SeenRecord record{stamp, now.ShortDate() + ' ' + now.ShortTime(), what, std::string(kept)};
    // A line break would split the value over two lines of the file, so such a nick is dropped
    // while the deed itself is still noted.
    if (record.Other.find_first_of("\r\n") != std::string::npos) {
        record.Other.clear();
    }
    if (found != records_.end()) {
        // Catches the repeat that the earlier check misses: there the other nick still had its
        // line break, while the stored one is already empty.
        if (found->second.Record == record) {
            return;
        }
        // The nick stays where it is kept; only its place among the ages moves.
        byAge_.erase({found->second.Record.Stamp, found->second.Order});
        // Overwritten in place, so the element's address stays valid for byAge_. The old stamp and
        // order were needed for the erase above, hence this sequence.
        found->second = Kept{std::move(record), nextOrder_++};
        byAge_.emplace(std::pair(found->second.Record.Stamp, found->second.Order), &*found);
        changed_ = true;
        return;
    }
    if (records_.size() >= MostNicks) {
        Forget(records_.find(byAge_.begin()->second->first)); // the one seen longest ago
    }
    Keep(nick, std::move(record));
    changed_ = true;
}

std::optional<SeenRecord> SeenStore::Find(std::string_view nick) {
    Load();
    const auto found = records_.find(nick);
    return found == records_.end() ? std::nullopt : std::optional<SeenRecord>(found->second.Record);
}

std::size_t SeenStore::Size() {
    Load();
    return records_.size();
}

// Needs no Load of its own: changed_ is set only by Note, which has loaded the file first.
void SeenStore::SavePending() {
    if (!changed_) {
        return;
    }
    // The oldest first, as they would be forgotten.
    std::string text;
    text.reserve(records_.size() * 64);
    for (const auto& [age, kept] : byAge_) {
        const SeenRecord& record = kept->second.Record;
        text.append("[").append(kept->first).append("]\r\nStamp=").append(std::to_string(record.Stamp));
        text.append("\r\nWhen=").append(record.When).append("\r\nWhat=").append(NameOf(record.What));
        text.append("\r\n");
        if (!record.Other.empty()) {
            text.append("Other=").append(record.Other).append("\r\n");
        }
    }
    SaveFileAtomically(FileALinkLeadsTo(path_), text, false, std::nullopt);
    // Reached only when the save did not throw, so a failed save leaves the records pending.
    changed_ = false;
    lastSave_ = std::chrono::steady_clock::now();
}

std::string SeenReply(std::string_view nick, bool presentNow, const std::optional<SeenRecord>& record) {
    const std::string name(nick);
    // Presence outranks the record, so a nick in the chat now gets this answer even if his last
    // noted deed was leaving.
    if (presentNow) {
        return name + cp1251(" сейчас в чате");
    }
    if (!record) {
        return cp1251("Ника ") + name + cp1251(" я в чате не видела");
    }
    std::string did;
    switch (record->What) {
    case SeenRecord::Deed::Spoke:
        did = cp1251("писал");
        break;
    case SeenRecord::Deed::Came:
        did = cp1251("пришёл");
        break;
    case SeenRecord::Deed::Left:
        did = cp1251("ушёл");
        break;
    case SeenRecord::Deed::RenamedTo:
        did = cp1251("сменил ник на ") + record->Other;
        break;
    case SeenRecord::Deed::RenamedFrom:
        did = cp1251("пришёл под этим ником, сменив ник ") + record->Other;
        break;
    }
    return name + cp1251(" был в чате ") + record->When + ": " + did;
}

} // namespace velisara
