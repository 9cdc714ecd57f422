/*
 * Carries out the shared services of the bot: logging, masking, the paths of the stores, and the
 * record of which stores currently fail. Features report each failure or success of a store here,
 * and the two lists of failing and unreadable stores keep a repeated failure from filling the log.
 * Everything logged passes through Log, which takes its time from the environment's clock.
 */
#include "chat/BotState.h"

#include "chat/Settings.h"
#include "core/Cp1251.h"
#include "core/NumberText.h"
#include "core/TextFile.h"

#include <algorithm>

namespace velisara {

// The member initialisers in the header run before this body. They may use the folders of the
// environment, but not Time or Draw, which can still be null there. Both are plain pointers, so a
// clock or random source passed in must outlive this object.
BotState::BotState(MainLoop& loop, WindowState& window, Environment environment)
    : loop_(loop), window_(window), environment_(std::move(environment)) {
    if (!environment_.Time) {
        static const SystemClock systemClock;
        environment_.Time = &systemClock;
    }
    if (!environment_.Draw) {
        environment_.Draw = &systemRandom_;
    }
}

// For a blank text MakeLogLine returns an empty line, which is still handed to the window.
void BotState::Log(std::string_view text, std::string_view colour) {
    const std::string time = environment_.Time->Now().LongTime();
    window_.AppendLogEntry(MakeLogLine(text, colour, time, Smiles));
}

char BotState::ReadStatusChar() {
    // Without the qualifier the name would find this member, which takes no arguments, and the
    // call would not compile.
    return velisara::ReadStatusChar(window_, StatusChar);
}

// Until the protocol object exists, only CompName is compared.
bool BotState::IsBot(std::string_view sender) const {
    return sender == CompName || (Protocol && sender == Protocol->CompName);
}

std::string BotState::MaskSecret(std::string text) const {
    return ShutdownPhrase.empty() ? text : ReplaceAll(text, ShutdownPhrase, "********");
}

void BotState::RequestEnd() {
    endRequested_ = true;
    loop_.Quit();
}

void BotState::ChangeUserCount(int change) {
    UserCount += change;
    static const std::string label = cp1251("Пользователей: ");
    window_.SetUsersLabel(label + std::to_string(UserCount));
}

std::filesystem::path BotState::StatsPath() const {
    return environment_.ProgramFolder / StatsFileName;
}

std::filesystem::path BotState::FloodersPath() const {
    return environment_.ProgramFolder / FloodersFileName;
}

void BotState::ShowMessageBox(const std::string& text) {
    if (!window_.ShowMessageBox(text)) {
        Log(text, "red");
    }
}

void BotState::LogReply(std::string_view addressee, std::string_view nick, const std::string& reply,
                        bool tooLong) {
    // Only the size in bytes is logged for a reply that was too long, not its text.
    if (tooLong) {
        static const std::string parts[3] = {cp1251("Ответ для "),
                                             cp1251(" не отправлен: он длиннее, чем вмещает пакет ("),
                                             cp1251(" байт).")};
        Log(parts[0] + std::string(nick) + parts[1] + std::to_string(reply.size()) + parts[2], "blue");
        return;
    }
    Log(MaskSecret("<" + std::string(addressee) + "><" + std::string(nick) + "> " + reply), "blue");
}

// The check goes by store, not by what: once a store is listed, a failure of another file under
// the same store name is not logged either. StoreWritten takes the name off the list, so the next
// failure is logged again.
void BotState::StoreWriteFailed(std::string_view store, const std::exception& error, std::string_view what) {
    if (std::find(FailingStores.begin(), FailingStores.end(), store) != FailingStores.end()) {
        return;
    }
    FailingStores.emplace_back(store);
    static const std::string failed = cp1251("Не удаётся записать ");
    Log(failed + std::string(what.empty() ? store : what) + ": " + Utf8ToCp1251(WriteFailureReason(error)),
        "silver");
}

void BotState::StoreWritten(std::string_view store, std::uint64_t lostCounts) {
    if (!FailingStores.empty()) {
        std::erase(FailingStores, store);
    }
    // Separate from the list above: lost messages are logged even when the store was not listed as
    // failing.
    if (lostCounts > 0) {
        // The forms stand in the order one, few, many: 1 сообщение, 3 сообщения, 5 сообщений.
        static const std::string forms[3] = {cp1251(" сообщение в нём не сосчитано"),
                                             cp1251(" сообщения в нём не сосчитаны"),
                                             cp1251(" сообщений в нём не сосчитано")};
        // Capped before the cast, since a larger unsigned count would come out negative.
        const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(lostCounts, INT64_MAX));
        Log(std::string(store) + cp1251(" снова записывается, но ") + GroupedDigits(n, " ") +
                forms[RussianPluralForm(n)] + cp1251(": пока он не записывался, счёт больше чем ") +
                GroupedDigits(static_cast<std::int64_t>(KeptIniFile::MostWaitingChanges), " ") +
                cp1251(" сообщений ждать записи не мог"),
            "silver");
    }
}

void BotState::StoreUnreadable(std::string_view store, const std::exception& error) {
    // The key is the store together with the error text, so the same error stays quiet while a
    // different one in the same store is logged.
    const std::string finding = std::string(store) + ": " + error.what();
    if (std::find(UnreadableStores.begin(), UnreadableStores.end(), finding) != UnreadableStores.end()) {
        return;
    }
    StoreReadable(store); // another finding of the same store replaces the last one
    UnreadableStores.push_back(finding);
    Log(cp1251("Не удаётся прочитать ") + Utf8ToCp1251(finding) +
            cp1251(" (команда, которая читает этот файл, остаётся без ответа, пока его не исправят)"),
        "red");
}

void BotState::StoreReadable(std::string_view store) {
    // The colon and space end the name, so "Flooders" removes "Flooders: строка 17" but a store
    // whose name merely begins the same way keeps its finding.
    const std::string prefix = std::string(store) + ": ";
    std::erase_if(UnreadableStores, [&](const std::string& finding) { return finding.starts_with(prefix); });
}

// The workers stop before the bookkeeping is reset, so that afterwards no scan counts as asked for
// and no weather download as under way.
void BotState::StopBackgroundWork() {
    WeatherWorker.Stop();
    ScanWorker.Stop();
    ScansAsked.clear();
    WeatherLoading = false;
}

std::filesystem::path BotState::WeatherPath() const {
    return environment_.ProgramFolder / WeatherFileName;
}

std::filesystem::path BotState::ActivityPath() const {
    return environment_.ProgramFolder / ActivityFileName;
}

std::filesystem::path BotState::SettingsPath() const {
    return environment_.ProgramFolder / SettingsFileName;
}

// A new store that is saved whole has to be added here, or its leftover temporary files stay
// behind at start-up.
std::vector<std::filesystem::path> BotState::SavedFilePaths() const {
    return {SettingsPath(), StatsPath(),  FloodersPath(), environment_.ProgramFolder / NeloxFileName,
            ActivityPath(), WeatherPath()};
}

} // namespace velisara
