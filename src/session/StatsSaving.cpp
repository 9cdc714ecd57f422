#include "session/StatsSaving.h"

#include "stats/Activity.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"

#include <algorithm>

namespace velisara {

StatsSaving::StatsSaving(MainLoop& loop, BotStores& stores, std::chrono::milliseconds statsGap,
                         std::chrono::milliseconds activityGap)
    : loop_(loop), stores_(stores), statsGap_(statsGap), activityGap_(activityGap) {}

StatsSaving::~StatsSaving() {
    // The loop may outlive the saving; its timers must not call into a destroyed one.
    if (statsTimer_ != 0) {
        loop_.StopTimer(statsTimer_);
    }
    if (activityTimer_ != 0) {
        loop_.StopTimer(activityTimer_);
    }
}

void StatsSaving::AfterDelivery(bool moreWaiting) {
    if (activityTimer_ == 0 && !stores_.PendingActivity.Empty()) {
        activityTimer_ = loop_.StartTimer(activityGap_, false, [this] {
            activityTimer_ = 0;
            // The posts of "Activity" are saved only after their "Stats" counts, as at quitting: a kill
            // between the two saves never leaves more posts in the one than in the other.
            SaveStatsNow();
            SaveActivityNow();
        });
    }
    // The last-seen records go with the next save after their own gap (renames alone change them).
    if (!stores_.StatsStore.Pending() && !stores_.FloodersStore.Pending() && !stores_.Seen.SaveDue()) {
        return;
    }
    // Each waiting change is kept until the save (it is made again on the file as it then stands): the
    // longer gap of slow saves must not gather them without bound, the gap asked for still holds.
    constexpr std::size_t MostGathered = KeptIniFile::MostWaitingChanges / 2;
    const bool many =
        std::max(stores_.StatsStore.WaitingChanges(), stores_.FloodersStore.WaitingChanges()) >= MostGathered;
    if (statsTimer_ != 0 && !many) {
        return;
    }
    // The bytes already waiting are handed over at once, and their counts are saved with these.
    constexpr std::chrono::milliseconds ForWaitingBytes{20};
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(lastStatsSave_ +
                                                                      (many ? statsGap_ : StatsGap()) - now);
    if (moreWaiting) {
        wait = std::max(wait, ForWaitingBytes);
    }
    if (statsTimer_ != 0) {
        loop_.StopTimer(statsTimer_); // the save comes sooner
        statsTimer_ = 0;
    }
    if (wait.count() <= 0) {
        SaveStatsNow();
        return;
    }
    statsTimer_ = loop_.StartTimer(wait, false, [this] {
        statsTimer_ = 0;
        SaveStatsNow();
    });
}

void StatsSaving::SaveStatsNow(bool quitting) {
    if (statsTimer_ != 0) {
        loop_.StopTimer(statsTimer_);
        statsTimer_ = 0;
    }
    lastStatsSave_ = std::chrono::steady_clock::now();
    SavePendingStats(stores_, quitting);
    lastStatsSaveTook_ = std::chrono::steady_clock::now() - lastStatsSave_;
}

std::chrono::milliseconds StatsSaving::StatsGap() const {
    // A save that took 3 ms (a store of thousands of records) is made every 600 ms at most, instead of
    // holding up every fiftieth reply by its 3 ms: the replies it holds up stay below a hundredth of all.
    constexpr int SaveShare = 200;
    if (statsGap_.count() == 0) {
        return statsGap_; // asked for after every read
    }
    const auto forTheSave =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastStatsSaveTook_ * SaveShare);
    return std::clamp(forTheSave, statsGap_, std::max(statsGap_, std::chrono::milliseconds(LongestStatsGap)));
}

void StatsSaving::SaveActivityNow() {
    if (activityTimer_ != 0) {
        loop_.StopTimer(activityTimer_);
        activityTimer_ = 0;
    }
    SavePendingActivity(stores_);
}

} // namespace velisara
