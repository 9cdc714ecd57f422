/*
 * Keeps the operator informed about the bot's statistics stores without repeating itself. Savers
 * report their outcome here: a failure puts the store's name into FailingStores and is logged
 * once, a success takes it out again, and messages dropped in between are logged as uncounted.
 * Stores that do not fit their layout go through a similar cycle in UnreadableStores, told apart
 * by the text of the finding. At quitting, after the last saves, the counts still waiting are
 * added up and logged as lost, with the latest reason from lastFailure_.
 */
#include "stats/BotStores.h"

#include "chat/BotLog.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/NumberText.h"

#include <algorithm>

namespace velisara {

// The paths are built from the parameter home, not from home_: home_ is declared after the stores
// and so is not yet initialised when they are.
BotStores::BotStores(const std::filesystem::path& home, BotLog& log, StoreFiles& files)
    : StatsStore(home / StatsFileName, false, files), FloodersStore(home / FloodersFileName, false, files),
      NeloxStore(home / NeloxFileName, false, files), Seen(home / SeenFileName),
      Tell(home / TellFileName, files), home_(home), log_(log) {}

void BotStores::StoreWriteFailed(std::string_view store, const std::exception& error, std::string_view what) {
    // Refreshed even when the failure is not logged again, so that ReportLostCountsAtQuitting
    // gives the latest reason and not the first.
    lastFailure_.insert_or_assign(std::string(store), WriteFailureReason(error));
    if (std::find(FailingStores.begin(), FailingStores.end(), store) != FailingStores.end()) {
        return;
    }
    FailingStores.emplace_back(store);
    static const std::string failed = cp1251("Не удаётся записать ");
    log_.Add(ChatText(failed + std::string(what.empty() ? store : what) + ": " +
                      Utf8ToCp1251(WriteFailureReason(error))),
             LogKind::Trouble);
}

void BotStores::StoreWritten(std::string_view store, std::uint64_t lostCounts) {
    if (!FailingStores.empty()) {
        std::erase(FailingStores, store);
    }
    if (lostCounts > 0) {
        static const std::string forms[3] = {cp1251(" сообщение в нём не сосчитано"),
                                             cp1251(" сообщения в нём не сосчитаны"),
                                             cp1251(" сообщений в нём не сосчитано")};
        // Capped before the cast, since a larger unsigned value would turn negative in the text.
        const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(lostCounts, INT64_MAX));
        log_.Add(ChatText(std::string(store) + cp1251(" снова записывается, но ") + GroupedDigits(n, " ") +
                          forms[RussianPluralForm(n)] + cp1251(": пока он не записывался, счёт больше чем ") +
                          GroupedDigits(static_cast<std::int64_t>(KeptIniFile::MostWaitingChanges), " ") +
                          cp1251(" сообщений ждать записи не мог")),
                 LogKind::Trouble);
    }
}

bool BotStores::ReportLostCountsAtQuitting() {
    const auto report = [this](std::string_view store, std::uint64_t lost) {
        if (lost == 0) {
            return false;
        }
        const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(lost, INT64_MAX));
        const auto why = lastFailure_.find(store);
        log_.Add(
            ChatText(std::string(store) + cp1251(" не записан при выходе, потеряно подсчётов: ") +
                     GroupedDigits(n, " ") +
                     (why == lastFailure_.end() ? std::string() : " (" + Utf8ToCp1251(why->second) + ")")),
            LogKind::Failure);
        return true;
    };
    const auto waiting = [](KeptIniFile& store) {
        return static_cast<std::uint64_t>(store.WaitingChanges()) + store.TakeLostChanges();
    };
    // Only the hours are added up: a post counts in both Hours and Weekdays, so adding both would
    // report it twice.
    std::uint64_t posts = 0;
    for (const std::int64_t count : PendingActivity.Hours) {
        posts += static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
    }
    // The call to report stands left of || in the lines below, so it runs even when an earlier
    // store has already lost counts; swapped, the later stores would go unlogged.
    bool lost = report(StatsFileName, waiting(StatsStore));
    lost = report(FloodersFileName, waiting(FloodersStore)) || lost;
    lost = report(NeloxFileName, waiting(NeloxStore)) || lost;
    lost = report(ActivityFileName, posts) || lost;
    return lost;
}

void BotStores::StoreUnreadable(std::string_view store, const std::exception& error) {
    const std::string finding = std::string(store) + ": " + error.what();
    if (std::find(UnreadableStores.begin(), UnreadableStores.end(), finding) != UnreadableStores.end()) {
        return;
    }
    StoreReadable(store); // another finding of the same store replaces the last one
    UnreadableStores.push_back(finding);
    log_.Add(
        ChatText(cp1251("Не удаётся прочитать ") + Utf8ToCp1251(finding) +
                 cp1251(" (команда, которая читает этот файл, остаётся без ответа, пока его не исправят)")),
        LogKind::Failure);
}

void BotStores::StoreReadable(std::string_view store) {
    // The ": " belongs to the prefix, so that a store whose name merely begins with this one keeps
    // its finding.
    const std::string prefix = std::string(store) + ": ";
    std::erase_if(UnreadableStores, [&](const std::string& finding) { return finding.starts_with(prefix); });
}

} // namespace velisara
