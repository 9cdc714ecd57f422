#include "app/Application.h"

#include "app/Bot.h"
#include "bot/Conversation.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/HomeFiles.h"
#include "chat/Settings.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/Random.h"
#include "core/TextFile.h"
#include "core/Version.h"
#include "services/ShareScan.h"
#include "services/WeatherDownload.h"
#include "session/ChatSession.h"
#include "session/IncomingDispatch.h"
#include "session/Presence.h"
#include "session/StatsSaving.h"
#include "stats/Activity.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"
#include "stats/ReportPage.h"

#include <csignal>
#include <malloc.h>
#include <stdexcept>
#include <string>

namespace velisara {
namespace {

// How the failures of the page are told apart from the stores' in the log's "told once".
constexpr const char* ReportStoreName = "ReportFile";
constexpr int MaxReportEvery = 7 * 24 * 60; // a week

} // namespace

namespace {

// The environment with the system's clock and random source where it has none.
Environment WithDefaults(Environment environment, Random& systemRandom) {
    if (!environment.Time) {
        static const SystemClock systemClock;
        environment.Time = &systemClock;
    }
    if (!environment.Draw) {
        environment.Draw = &systemRandom;
    }
    return environment;
}

} // namespace

Application::Application(MainLoop& loop, WindowState& window, Environment environment)
    : loop_(loop), window_(window), systemRandom_(std::make_unique<SystemRandom>()),
      environment_(WithDefaults(std::move(environment), *systemRandom_)),
      log_(std::make_unique<BotLog>(window, *environment_.Time)) {}

Bot& Application::Started() {
    if (!bot_) {
        throw std::logic_error("the bot has not started");
    }
    return *bot_;
}

const ChatConnection* Application::Connection() const {
    return bot_ ? &bot_->Connection : nullptr;
}

bool Application::EndRequested() const {
    return bot_ && bot_->End.Requested();
}

Application::~Application() {
    // The loop may outlive the application; its timer must not call into a destroyed one.
    if (refreshTimer_ != 0) {
        loop_.StopTimer(refreshTimer_);
    }
    if (memoryTimer_ != 0) {
        loop_.StopTimer(memoryTimer_);
    }
    if (reportTimer_ != 0) {
        loop_.StopTimer(reportTimer_);
    }
    Shutdown();
}

void Application::Start() {
    window_.SetMainWindowVisible(false);
    window_.SetTrayIconVisible(true);
    window_.ClearLog();
    if (!environment_.HomeNote.empty()) {
        log_->Add(ChatText(environment_.HomeNote), LogKind::Event);
    }
    try {
        log_->Smiles = LoadSmiles(environment_.ProgramFolder);
    } catch (const FileError& failure) {
        // As without the smile table, which the bot runs without: something there that cannot be read
        // (a FIFO, a folder) does not end the start. The log says what.
        log_->Add(ChatText::FromUtf8(std::string("Смайлики не прочитаны, в журнале их не будет: ") +
                                     failure.what()),
                  LogKind::Trouble);
    }

    const Settings settings = ReadSettings(SettingsPath());
    if (const auto unfit = SettingUnfitForPackets(settings)) {
        throw std::invalid_argument(*unfit + " в " + SettingsPath().lexically_normal().string() +
                                    " содержит байт 0x00 или 0x13, которых не может быть в пакете чата");
    }
    window_.SetGeometry(settings.Geometry);
    // The road of what the server sends: the connection reads it and hands each read to the chat session,
    // which cuts it into messages, dispatches them and saves their statistics (session/ChatSession).
    bot_ = std::make_unique<Bot>(settings, environment_, loop_, *log_, window_, quitting_);

    // A kill in the middle of a save leaves its temporary file behind; nothing else would ever remove it.
    RemoveLeftoverTemporaryFiles(SavedFilePaths());
    ReportMissingFiles();
    bot_->Extras.ReadNow(*log_);
    StartReports(settings.ReportFile, settings.ReportEvery);
    if (readyHook_) {
        readyHook_();
    }
    if (!environment_.Transport) {
        bot_->Connection.OpenConnection(bot_->Identity.ServerHost, bot_->Identity.ServerPort);
    }
    refreshTimer_ = loop_.StartTimer(std::chrono::milliseconds(RefreshPeriodMs), true,
                                     [this] { bot_->Presence.RefreshCycle(false); });
    memoryTimer_ = loop_.StartTimer(std::chrono::seconds(1), true, [this] { GiveBackFreedMemory(); });
}

void Application::GiveBackFreedMemory() {
    // A burst of chat (the changes kept for a save, the log lines on their way out) leaves room in the heap
    // that the allocator keeps for the next one: once a second has passed without a read, it goes back to
    // the system, so that a bot that idles holds what it uses, not what its busiest moment used.
    const std::uint64_t reads = bot_ ? bot_->Connection.Reads() : 0;
    if (reads != readsSeen_) {
        readsSeen_ = reads;
        givenBack_ = false;
    } else if (!givenBack_) {
        ::malloc_trim(0);
        givenBack_ = true;
    }
}

void Application::StartReports(const std::string& file, int minutes) {
    if (file.empty()) {
        return;
    }
    if (minutes < 1 || minutes > MaxReportEvery) {
        log_->Add(ChatText(cp1251("Страница статистики не пишется: \"ReportEvery\" (раздел \"Report\" в ") +
                           Utf8ToCp1251(SettingsPath().lexically_normal().string()) +
                           cp1251(") должно быть числом минут от 1 до ") + std::to_string(MaxReportEvery)),
                  LogKind::Failure);
        return;
    }
    reportFile_ = (environment_.ProgramFolder / Cp1251ToUtf8(file)).lexically_normal();
    // A setting that names one of the bot's own files by mistake (the page would erase it, or be erased by
    // it) is refused before anything is written, whether the file is there yet or not.
    if (const auto own = OwnFileOfHome(environment_.ProgramFolder, reportFile_)) {
        log_->Add(
            ChatText(cp1251("Страница статистики не пишется: \"ReportFile\" (раздел \"Report\" в ") +
                     Utf8ToCp1251(SettingsPath().lexically_normal().string()) + cp1251(") называет ") +
                     Utf8ToCp1251(reportFile_.string()) +
                     cp1251(*own == reportFile_.filename() ? ", файл самого бота" : ", в папке самого бота")),
            LogKind::Failure);
        return;
    }
    RemoveLeftoverTemporaryFiles(reportFile_);
    log_->Add(ChatText(cp1251("Страница статистики: ") + Utf8ToCp1251(reportFile_.string()) +
                       cp1251(", каждые ") + std::to_string(minutes) + cp1251(" мин.")),
              LogKind::Event);
    WriteReport();
    reportTimer_ = loop_.StartTimer(environment_.ReportMinute * minutes, true, [this] { WriteReport(); });
}

void Application::WriteReport() {
    if (reportBusy_) {
        return; // the last one is still being made: this one would show the same
    }
    reportBusy_ = true;
    reportWorker_.Submit([this, home = environment_.ProgramFolder,
                          stores = ReportStores::InHome(environment_.ProgramFolder), file = reportFile_,
                          made = environment_.Time->Now(), unsaved = bot_->Stores.PendingActivity](
                             const std::stop_token&, const WorkerThread::Post& toMainLoop) {
        std::string failure;
        try {
            // The posts by the hour since the last save of Activity are on the page too.
            SaveReportPage(home, file, MakeReportPage(stores, made, unsaved).Html);
        } catch (const std::exception& error) {
            failure = WriteFailureReason(error);
        }
        toMainLoop([this, failure] {
            reportBusy_ = false;
            static const std::string what = cp1251("страницу статистики ");
            if (failure.empty()) {
                bot_->Stores.StoreWritten(ReportStoreName);
            } else {
                bot_->Stores.StoreWriteFailed(ReportStoreName, std::runtime_error(failure),
                                              what + Utf8ToCp1251(reportFile_.string()));
            }
        });
    });
}

void Application::ReportMissingFiles() {
    // These files are optional in the sense that the bot runs without them, but then it stays quiet in a
    // way that is hard to see; say so once.
    const struct {
        std::filesystem::path path;
        const char* consequence;
    } files[] = {
        {environment_.CurrentFolder / OutersFileName,
         "личные сообщения остаются без ответа, новички не получают доску дня."},
        {environment_.CurrentFolder / BoardFileName, "новички не получают доску дня."},
        {bot_->Stores.FloodersPath(), "сообщения общего чата не считаются по пользователям."},
        {environment_.ProgramFolder / NeloxFileName, "команда !нелох не считается."},
    };
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file.path, error)) {
            // Something else at its name (a FIFO, a folder) is said as what it is: it is read as missing.
            const bool there = std::filesystem::exists(std::filesystem::symlink_status(file.path, error));
            log_->Add(
                ChatText(cp1251(there ? "Не обычный файл (FIFO, папка или устройство) " : "Нет файла ") +
                         Utf8ToCp1251(file.path.string()) + ": " + cp1251(file.consequence)),
                LogKind::Trouble);
        }
    }
}

void Application::Quit() {
    quitting_ = true;
    if (bot_) {
        bot_->Session.SendDisconnect(AllClients, MainChannel);
        FreeDictionaries(bot_->Words);
    }
    SaveWindowSettings();
    window_.SetTrayIconVisible(false);
    loop_.Quit();
}

void Application::EndBySignal(int signal) {
    log_->Add(ChatText(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                       cp1251(": бот прощается с чатом и выходит.")),
              LogKind::Event);
    Quit();
}

void Application::LogOffQuery() {
    // The dictionaries stay: another program may still cancel the log-off, and the bot goes on then.
    SaveWindowSettings();
}

void Application::SaveWindowSettings() {
    try {
        WriteWindowSettings(SettingsPath(), window_.Geometry());
    } catch (const FileError&) {
        // A settings file that cannot be written is simply not updated.
    }
}

void Application::LoadWeather() {
    if (bot_) {
        bot_->Weather.Load(bot_->Identity.WeatherURL);
    }
}

bool Application::WeatherLoading() const {
    return bot_ && bot_->Weather.Loading;
}

void Application::SetStatus(int status) {
    if (bot_) {
        bot_->Presence.StatusButtonClick(status);
    }
}

void Application::SetMode(bool active) {
    if (bot_) {
        active ? bot_->Presence.ActiveModeClick() : bot_->Presence.SilentModeClick();
    }
}

void Application::Refresh() {
    if (bot_) {
        bot_->Presence.RefreshCycle(true);
    }
}

void Application::StopBackgroundWork() {
    if (bot_) {
        bot_->Weather.Stop();
        bot_->Scanner.Stop();
    }
}

std::filesystem::path Application::SettingsPath() const {
    return environment_.ProgramFolder / SettingsFileName;
}

std::vector<std::filesystem::path> Application::SavedFilePaths() const {
    const std::filesystem::path& home = environment_.ProgramFolder;
    const BotStores& stores = bot_->Stores;
    return {SettingsPath(),        stores.StatsPath(),     stores.FloodersPath(), home / NeloxFileName,
            stores.ActivityPath(), home / WeatherFileName, home / SeenFileName,   home / TellFileName};
}

void Application::Shutdown() {
    if (bot_) {
        // Counts still gathering go to their stores before the end; a store that still cannot be written
        // (a full or read-only disk) is tried once more by these, and what it loses is said.
        bot_->Saving.SaveStatsNow(true);
        bot_->Saving.SaveActivityNow();
        bot_->Stores.ReportLostCountsAtQuitting();
    }
    reportWorker_.Stop();
    if (bot_) {
        StopBackgroundWork();
        bot_->Connection.Stop();
    }
}

bool Application::ReloadFiles() {
    const auto& folder = environment_.ProgramFolder;
    bool read = true;
    if (bot_) {
        WordLists& words = bot_->Words;
        try {
            LoadDictionaries(words, folder);
            log_->Add(ChatText(cp1251("Словари перечитаны: reacword.wrd, строк ") +
                               std::to_string(words.ReactionList.size()) + cp1251(", main.wrd, строк ") +
                               std::to_string(words.MainList.size())),
                      LogKind::Event);
        } catch (const std::exception& failure) {
            log_->Add(
                ChatText(cp1251("Словари не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what())),
                LogKind::Failure);
            read = false;
        }
    }
    if (bot_) {
        // The extras as the settings ask for them now.
        try {
            bot_->Extras.Apply(ReadSettings(SettingsPath()), folder);
            bot_->Extras.ReadNow(*log_);
        } catch (const std::exception& failure) {
            log_->Add(ChatText::FromUtf8(std::string("Настройки не перечитаны: ") + failure.what()),
                      LogKind::Failure);
            read = false;
        }
    }
    try {
        log_->Smiles = LoadSmiles(folder);
        log_->Add(ChatText(cp1251("Смайлики перечитаны: ") + std::to_string(log_->Smiles.Smiles.size())),
                  LogKind::Event);
    } catch (const std::exception& failure) {
        log_->Add(
            ChatText(cp1251("Смайлики не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what())),
            LogKind::Failure);
        read = false;
    }
    return read;
}

void Application::ClearLog() {
    window_.ClearLog();
}

void Application::ShowAbout() {
    static const std::string about = "Velisara v " + std::string(VersionNumber) +
                                     cp1251("\r\nАвтор: команда разработчиков Velisara, 2026");
    log_->Add(ChatText(about), LogKind::About);
}

void Application::Note(const ChatText& text, LogKind kind) {
    log_->Add(ChatText(text), kind);
}

const SmileTable& Application::Smiles() const {
    return log_->Smiles;
}

std::vector<ChatText> Application::PresentNicks() const {
    std::vector<ChatText> nicks;
    if (!bot_) {
        return nicks;
    }
    const UserTable& users = bot_->Tables.Users;
    for (int number = 1; number <= users.HighestFilled(); ++number) {
        if (users[number].Present) {
            nicks.emplace_back(users[number].Nick);
        }
    }
    return nicks;
}

ChatText Application::BotNick() const {
    return bot_ ? ChatText(bot_->Identity.BotNick) : ChatText();
}

int Application::ChatServerPort() const {
    return bot_ ? bot_->Identity.ServerPort : 0;
}

ActivityCounts Application::PendingActivity() const {
    return bot_ ? bot_->Stores.PendingActivity : ActivityCounts{};
}

std::vector<WaitingMessage> Application::MessagesWaiting() {
    if (!bot_) {
        return {};
    }
    // Shown to the operator as the log shows texts: the shutdown phrase blotted out.
    std::vector<WaitingMessage> waiting = bot_->Stores.Tell.All();
    for (WaitingMessage& message : waiting) {
        message.Text = bot_->Identity.MaskSecret(std::move(message.Text));
    }
    return waiting;
}

bool Application::KeepsMessages() const {
    return bot_ && bot_->Extras.Tell;
}

std::optional<WaitingMessage> Application::ForgetWaitingMessage(int number) {
    if (!bot_) {
        return std::nullopt;
    }
    const std::vector<WaitingMessage> removed = bot_->Stores.Tell.Remove({number});
    if (removed.empty()) {
        return std::nullopt;
    }
    static const std::string forgotten = cp1251("Оператор забыл сообщение ");
    log_->Add(ChatText(forgotten + std::to_string(number) + " (" + removed.front().From + " -> " +
                       removed.front().To + ")"),
              LogKind::Event);
    return removed.front();
}

std::optional<std::string> Application::WhyNothingCanBeSent() const {
    // A test's transport takes every packet, connected or not.
    if (environment_.Transport || (bot_ && bot_->Connection.Connected())) {
        return std::nullopt;
    }
    if (!bot_) {
        return "бот ещё не запущен";
    }
    const std::string server = bot_->Identity.ServerHost + ":" + std::to_string(bot_->Identity.ServerPort);
    const std::string since = window_.LostAt().empty() ? "" : " с " + window_.LostAt();
    return "нет связи с сервером чата " + server + since;
}

void Application::SendToCommonChannel(const ChatText& text) {
    if (bot_) {
        bot_->Session.SendText(AllClients, MainChannel, text.Bytes(), AllClients);
    }
}

std::size_t Application::CommonChannelRoom() const {
    return bot_ ? bot_->Session.TextRoom(AllClients, MainChannel, AllClients) : 0;
}

std::optional<std::size_t> Application::PrivateRoom(const ChatText& nick) const {
    if (!bot_) {
        return std::nullopt;
    }
    const int record = bot_->Tables.Users.FindByNick(nick.Bytes());
    if (record == -1) {
        return std::nullopt;
    }
    const User& user = bot_->Tables.Users[record];
    return bot_->Session.TextRoom(user.CompName, PrivateChannel, user.Nick);
}

bool Application::SendPrivateMessage(const ChatText& nick, const ChatText& text) {
    if (!bot_) {
        return false;
    }
    const int record = bot_->Tables.Users.FindByNick(nick.Bytes());
    if (record == -1) {
        return false;
    }
    const User& user = bot_->Tables.Users[record];
    bot_->Session.SendText(user.CompName, PrivateChannel, text.Bytes(), user.Nick);
    log_->Add(ChatText("<" + bot_->Identity.BotNick + "><" + user.Nick + "> ") + text, LogKind::Private);
    return true;
}

void Application::SendToTickedUsers(const ChatText& text) {
    // The list may change while sending, so the ticked captions are taken first.
    std::vector<ChatText> ticked;
    for (const UserListItem& item : window_.UserItems()) {
        if (item.Checked) {
            ticked.emplace_back(item.Caption);
        }
    }
    for (const ChatText& nick : ticked) {
        SendPrivateMessage(nick, text);
    }
}

} // namespace velisara
