// When the statistics stores are saved. The counts of the messages of one read from the server are saved
// together once they are handled, unless more of the server's bytes are already waiting or the last save
// was less than the stats gap ago: the counts then gather in memory and a timer saves them. A save of big
// stores on a busy bot takes its time from the main loop: the gap is then longer, so that the saves take at
// most a two-hundredth of it (each save holds up every reply that comes meanwhile). "Activity" is saved a
// while after its first count waits. Quitting saves whatever is gathered.
#pragma once

#include "net/MainLoop.h"

#include <chrono>

namespace velisara {

class BotStores;

class StatsSaving {
public:
    // statsGap: the shortest time between two saves of "Stats" and "Flooders" (zero: after every read);
    // unless zero, two hundred times what the last save took when that is longer, up to LongestStatsGap;
    // activityGap: how long "Activity"'s counts gather (a kill loses at most this much of them).
    StatsSaving(MainLoop& loop, BotStores& stores, std::chrono::milliseconds statsGap,
                std::chrono::milliseconds activityGap);
    ~StatsSaving();
    StatsSaving(const StatsSaving&) = delete;
    StatsSaving& operator=(const StatsSaving&) = delete;

    // The messages of one read are handled; moreWaiting: the server's next bytes are already there.
    void AfterDelivery(bool moreWaiting);
    // Saves the gathered counts at once (quitting, and the timers); quitting, the last-seen records too
    // however soon after their last save.
    void SaveStatsNow(bool quitting = false);
    void SaveActivityNow();

    // How long the counts may gather at most however slow the saves are (a kill loses them).
    static constexpr std::chrono::seconds LongestStatsGap{10};

private:
    // The gap before the next save of "Stats" and "Flooders".
    std::chrono::milliseconds StatsGap() const;

    MainLoop& loop_;
    BotStores& stores_;
    std::chrono::milliseconds statsGap_;
    std::chrono::milliseconds activityGap_;
    MainLoop::TimerId statsTimer_ = 0; // the save of gathered counts, while they wait
    std::chrono::steady_clock::time_point lastStatsSave_{};
    std::chrono::steady_clock::duration lastStatsSaveTook_{};
    MainLoop::TimerId activityTimer_ = 0;
};

} // namespace velisara
