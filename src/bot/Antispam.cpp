/*
 * Counts messages per nick and tells from the count and the time since the previous message
 * whether to leave one unanswered.
 */
#include "Antispam.h"

namespace velisara {
namespace {

constexpr std::size_t NameLength = 100;
constexpr double FloodGap = 0.000128564814815; // 11.108 s as a fraction of a day
constexpr double ResetGap = 0.000158564814815; // 13.7 s

} // namespace

FloodRecord* TFloodTable::Find(std::string_view nick) {
    // Cut as in IsFlooding when it stores a nick, or a longer one would never match its record.
    const std::string_view name = nick.substr(0, NameLength);
    for (int slot = 0; slot < FloodCount; ++slot) {
        if (Records[static_cast<std::size_t>(slot)].Name == name) {
            return &Records[static_cast<std::size_t>(slot)];
        }
    }
    return nullptr;
}

bool IsFlooding(TFloodTable& table, std::string_view nick, double now) {
    FloodRecord* record = table.Find(nick);
    if (!record) {
        if (table.FloodCount < FloodSlots) {
            table.Records[static_cast<std::size_t>(table.FloodCount++)] =
                FloodRecord{std::string(nick.substr(0, NameLength)), 1, now};
        }
        return false;
    }
    const double gap = now - record->LastTime;
    // Updated for refused messages too, so each one starts the wait again.
    record->LastTime = now;
    ++record->Count;
    if (record->Count > 3 && gap < FloodGap) {
        return true;
    }
    // A gap between the two limits is answered but keeps the count.
    if (record->Count > 3 && gap > ResetGap) {
        record->Count = 1;
    }
    return false;
}

} // namespace velisara
