// The statistics stores of the running bot: the two that every common-channel message changes and "LOXI",
// kept in memory between saves, the activity counts not yet saved, and which stores are failing, so that
// the operator hears of a failure once and not at every message.
#pragma once

#include "chat/HomeFiles.h"
#include "core/KeptIniFile.h"
#include "stats/ActivityCounts.h"
#include "stats/SeenStore.h"
#include "stats/WaitingMessages.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

class BotLog;

class BotStores {
public:
    // The stores of the home folder, read and saved through files; their failures are logged in log.
    BotStores(const std::filesystem::path& home, BotLog& log, StoreFiles& files = DiskFiles());
    BotStores(const BotStores&) = delete;
    BotStores& operator=(const BotStores&) = delete;

    // A store or log (named as the operator knows it: "Stats", "LOXI", "Диалоги", CP1251) could not be
    // written: logged as «Не удаётся записать WHAT: reason» the first time, and not again until a write of
    // it succeeds (StoreWritten). what may name the file itself; it defaults to the store.
    void StoreWriteFailed(std::string_view store, const std::exception& error, std::string_view what = {});
    // A write of the store succeeded; lostCounts messages went uncounted while it failed, because more
    // were waiting for it than a kept store holds (logged when there are any).
    void StoreWritten(std::string_view store, std::uint64_t lostCounts = 0);
    // A store does not fit its layout, so that a command that lists from it stays silent: logged as
    // «Не удаётся прочитать STORE: строка 17: «Posts=x» — не целое число …» once for each such finding, and
    // again after a reply from it succeeds (StoreReadable).
    void StoreUnreadable(std::string_view store, const std::exception& error);
    void StoreReadable(std::string_view store);

    // At quitting, after the last saves: every store whose counts still wait (it could not be written) is
    // logged as an error with how many counts are lost and the last reason it could not be written.
    // Gives whether any were lost.
    bool ReportLostCountsAtQuitting();

    std::filesystem::path StatsPath() const { return home_ / StatsFileName; }
    std::filesystem::path FloodersPath() const { return home_ / FloodersFileName; }
    std::filesystem::path ActivityPath() const { return home_ / ActivityFileName; }

    // The stores whose last write failed (and was logged).
    std::vector<std::string> FailingStores;
    // The stores found not to fit their layout, with what was found ("Flooders: строка 17 …"), logged.
    std::vector<std::string> UnreadableStores;
    // Each update still checks the file's bytes.
    KeptIniFile StatsStore;
    KeptIniFile FloodersStore;
    // "LOXI", which every "!нелох" counts in.
    KeptIniFile NeloxStore;
    // When each nick was last seen, for "!был" (kept only when the settings turn it on).
    SeenStore Seen;
    // The messages kept for users who are away ("!передай"); each change is saved at once.
    WaitingMessages Tell;
    // The common-channel posts counted since "Activity" was last saved.
    ActivityCounts PendingActivity;

private:
    std::map<std::string, std::string, std::less<>> lastFailure_; // store → why its last write failed (UTF-8)
    std::filesystem::path home_;
    BotLog& log_;
};

} // namespace velisara
