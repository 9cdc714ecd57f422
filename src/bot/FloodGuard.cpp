#include "bot/FloodGuard.h"

#include <cmath>

namespace velisara {
namespace {

// 0.000128564814815 and 0.000158564814815 of a day. The gap is taken in whole milliseconds, the precision
// of the clock, so that a gap of exactly 11.108 s or 13.7 s falls on the side users are told it does.
constexpr long long FloodGapMs = 11108;
constexpr long long ResetGapMs = 13700;

} // namespace

FloodDrop CheckFlooding(FloodTable& table, std::string_view nick, double now) {
    FloodRecord* record = table.Find(nick);
    if (!record) {
        if (table.FloodCount < FloodSlots) {
            table.Records[static_cast<std::size_t>(table.FloodCount++)] =
                FloodRecord{std::string(nick.substr(0, FloodNameLength)), 1, now};
        }
        return FloodDrop::Answered;
    }
    const long long gapMs = std::llround((now - record->LastTime) * 86400000.0); // negative after midnight
    record->LastTime = now;
    ++record->Count;
    if (record->Count > 3 && gapMs < FloodGapMs) {
        if (record->Paused) {
            return FloodDrop::BottlePause;
        }
        return gapMs < 0 ? FloodDrop::ClockWentRound : FloodDrop::TooFast;
    }
    if (record->Count > 3 && gapMs > ResetGapMs) {
        record->Count = 1;
    }
    record->Told = FloodDrop::Answered;
    record->Paused = false;
    return FloodDrop::Answered;
}

} // namespace velisara
