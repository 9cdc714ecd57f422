#include "app/Application.h"

#include "bot/BotParts.h"
#include "bot/Conversation.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/HomeFiles.h"
#include "chat/Outbox.h"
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

// The chat session and its connection, each referring to the other: the session is made first, with the
// connection that is made right after it (it sends nothing before), and the connection tells the session
// what it reads.
struct ChatLink {
    ChatLink(const Settings& settings, BotParts& parts, EndRequest& end, StatsSaving& saving, MainLoop& loop,
             const std::atomic<bool>& quitting, const Environment& environment,
             const std::filesystem::path& settingsFile)
        : Session(settings.ProtocolCompName, settings.ProtocolKey, parts, end, saving, Connection,
                  environment.Transport, settingsFile),
          Connection(loop, quitting, Session, environment.Timing) {}
    ChatSession Session;
    ChatConnection Connection;
};

// What the application owns, in the order they are made; the workers stop before the parts they use go.
struct Application::Owned {
    Owned(MainLoop& loop, WindowState& window, const Environment& environment)
        : Log(window, *environment.Time, Identity), Tables(environment.CurrentFolder),
          Stores(environment.ProgramFolder, Log, environment.Files ? *environment.Files : DiskFiles()),
          End(loop), Saving(loop, Stores, environment.StatsSaveGap, environment.ActivitySaveGap),
          Weather(loop, Log, environment.ProgramFolder / WeatherFileName, environment.WeatherLimits),
          Scanner(loop, ScanSettings{environment.ScanTimeout, environment.ResolveHost}),
          Parts{environment, Identity, Tables, Log, Stores, Out, Words, Scanner} {}

    BotIdentity Identity;
    BotLog Log;
    ChatTables Tables;
    BotStores Stores;
    WordLists Words;
    Outbox Out;
    EndRequest End;
    StatsSaving Saving;
    // The weather download, and the share scans one after the other.
    WeatherLoader Weather;
    ShareScanner Scanner;
    BotParts Parts;
    // Made at start-up, once the settings are read; the outbox sends through its session.
    std::unique_ptr<ChatLink> Chat;
};

Application::Application(MainLoop& loop, WindowState& window, Environment environment)
    : loop_(loop), systemRandom_(std::make_unique<SystemRandom>()),
      environment_(WithDefaults(std::move(environment), *systemRandom_)),
      owned_(std::make_unique<Owned>(loop, window, environment_)) {}

const ChatConnection* Application::Connection() const {
    return owned_->Chat ? &owned_->Chat->Connection : nullptr;
}

BotParts& Application::Parts() {
    return owned_->Parts;
}
BotIdentity& Application::Identity() {
    return owned_->Identity;
}
ChatTables& Application::Tables() {
    return owned_->Tables;
}
BotLog& Application::Log() {
    return owned_->Log;
}
WindowState& Application::Window() {
    return owned_->Log.Window();
}
BotStores& Application::Stores() {
    return owned_->Stores;
}
Outbox& Application::Out() {
    return owned_->Out;
}
WordLists& Application::Words() {
    return owned_->Words;
}
WeatherLoader& Application::Weather() {
    return owned_->Weather;
}
bool Application::EndRequested() const {
    return owned_->End.Requested();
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
    Window().SetMainWindowVisible(false);
    Window().SetTrayIconVisible(true);
    Window().ClearLog();
    if (!environment_.HomeNote.empty()) {
        owned_->Log.Add(environment_.HomeNote, LogKind::Event);
    }
    owned_->Log.Smiles = LoadSmiles(environment_.ProgramFolder);

    const Settings settings = ReadSettings(SettingsPath());
    owned_->Identity = IdentityOfSettings(settings);
    Window().SetGeometry(settings.Geometry);
    LoadDictionaries(owned_->Words, environment_.ProgramFolder);

    // The road of what the server sends: the connection reads it and hands each read to the chat session,
    // which cuts it into messages, dispatches them and saves their statistics (session/ChatSession).
    try {
        owned_->Chat = std::make_unique<ChatLink>(settings, owned_->Parts, owned_->End, owned_->Saving, loop_,
                                                  Quitting, environment_, SettingsPath());
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("ключ шифрования \"ProtocolKey\" (раздел \"Connection\" в " +
                                    SettingsPath().lexically_normal().string() + ") длиной " +
                                    std::to_string(settings.ProtocolKey.size()) +
                                    " байт, а нужно от 1 до 256");
    }
    owned_->Identity.ProtocolCompName = owned_->Chat->Session.CompName;
    owned_->Out.Attach(&owned_->Chat->Session);

    // A kill in the middle of a save leaves its temporary file behind; nothing else would ever remove it.
    RemoveLeftoverTemporaryFiles(SavedFilePaths());
    ReportMissingFiles();
    StartReports(settings.ReportFile, settings.ReportEvery);
    if (readyHook_) {
        readyHook_();
    }
    if (!environment_.Transport) {
        owned_->Chat->Connection.OpenConnection(owned_->Identity.ServerHost, owned_->Identity.ServerPort);
    }
    refreshTimer_ = loop_.StartTimer(std::chrono::milliseconds(RefreshPeriodMs), true,
                                     [this] { RefreshCycle(owned_->Parts, false); });
    memoryTimer_ = loop_.StartTimer(std::chrono::seconds(1), true, [this] { GiveBackFreedMemory(); });
}

void Application::GiveBackFreedMemory() {
    // A burst of chat (the changes kept for a save, the log lines on their way out) leaves room in the heap
    // that the allocator keeps for the next one: once a second has passed without a read, it goes back to
    // the system, so that a bot that idles holds what it uses, not what its busiest moment used.
    const std::uint64_t reads = owned_->Chat ? owned_->Chat->Connection.Reads() : 0;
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
        owned_->Log.Add(cp1251("Страница статистики не пишется: \"ReportEvery\" (раздел \"Report\" в ") +
                            Utf8ToCp1251(SettingsPath().lexically_normal().string()) +
                            cp1251(") должно быть числом минут от 1 до ") + std::to_string(MaxReportEvery),
                        LogKind::Failure);
        return;
    }
    reportFile_ = (environment_.ProgramFolder / Cp1251ToUtf8(file)).lexically_normal();
    // A setting that names one of the bot's own files by mistake (the page would erase it, or be erased by
    // it) is refused before anything is written, whether the file is there yet or not.
    if (const auto own = OwnFileOfHome(environment_.ProgramFolder, reportFile_)) {
        owned_->Log.Add(
            cp1251("Страница статистики не пишется: \"ReportFile\" (раздел \"Report\" в ") +
                Utf8ToCp1251(SettingsPath().lexically_normal().string()) + cp1251(") называет ") +
                Utf8ToCp1251(reportFile_.string()) +
                cp1251(*own == reportFile_.filename() ? ", файл самого бота" : ", в папке самого бота"),
            LogKind::Failure);
        return;
    }
    RemoveLeftoverTemporaryFiles(reportFile_);
    owned_->Log.Add(cp1251("Страница статистики: ") + Utf8ToCp1251(reportFile_.string()) +
                        cp1251(", каждые ") + std::to_string(minutes) + cp1251(" мин."),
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
                          made = environment_.Time->Now(), unsaved = owned_->Stores.PendingActivity](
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
                owned_->Stores.StoreWritten(ReportStoreName);
            } else {
                owned_->Stores.StoreWriteFailed(ReportStoreName, std::runtime_error(failure),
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
        {owned_->Stores.FloodersPath(), "сообщения общего чата не считаются по пользователям."},
        {environment_.ProgramFolder / NeloxFileName, "команда !нелох не считается."},
    };
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file.path, error)) {
            owned_->Log.Add(cp1251("Нет файла ") + Utf8ToCp1251(file.path.string()) + ": " +
                                cp1251(file.consequence),
                            LogKind::Trouble);
        }
    }
}

void Application::Quit() {
    Quitting = true;
    if (owned_->Out) {
        owned_->Out->SendDisconnect(AllClients, MainChannel);
    }
    FreeDictionaries(owned_->Words);
    SaveWindowSettings();
    Window().SetTrayIconVisible(false);
    loop_.Quit();
}

void Application::EndBySignal(int signal) {
    owned_->Log.Add(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                        cp1251(": бот прощается с чатом и выходит."),
                    LogKind::Event);
    Quit();
}

void Application::LogOffQuery() {
    // The dictionaries stay: another program may still cancel the log-off, and the bot goes on then.
    SaveWindowSettings();
}

void Application::SaveWindowSettings() {
    try {
        WriteWindowSettings(SettingsPath(), Window().Geometry());
    } catch (const FileError&) {
        // A settings file that cannot be written is simply not updated.
    }
}

void Application::LoadWeather() {
    owned_->Weather.Load(owned_->Identity.WeatherURL);
}

void Application::SetStatus(int status) {
    StatusButtonClick(owned_->Parts, status);
}

void Application::SetMode(bool active) {
    active ? ActiveModeClick(owned_->Parts) : SilentModeClick(owned_->Parts);
}

void Application::Refresh() {
    RefreshCycle(owned_->Parts, true);
}

void Application::StopBackgroundWork() {
    owned_->Weather.Stop();
    owned_->Scanner.Stop();
}

std::filesystem::path Application::SettingsPath() const {
    return environment_.ProgramFolder / SettingsFileName;
}

std::vector<std::filesystem::path> Application::SavedFilePaths() const {
    const std::filesystem::path& home = environment_.ProgramFolder;
    return {SettingsPath(),       owned_->Stores.StatsPath(),    owned_->Stores.FloodersPath(),
            home / NeloxFileName, owned_->Stores.ActivityPath(), home / WeatherFileName};
}

void Application::Shutdown() {
    // Counts still gathering go to their stores before the end.
    owned_->Saving.SaveStatsNow();
    owned_->Saving.SaveActivityNow();
    reportWorker_.Stop();
    StopBackgroundWork();
    if (owned_->Chat) {
        owned_->Chat->Connection.Stop();
    }
}

bool Application::ReloadFiles() {
    const auto& folder = environment_.ProgramFolder;
    bool read = true;
    try {
        LoadDictionaries(owned_->Words, folder);
        owned_->Log.Add(cp1251("Словари перечитаны: reacword.wrd, строк ") +
                            std::to_string(owned_->Words.ReactionList.size()) + cp1251(", main.wrd, строк ") +
                            std::to_string(owned_->Words.MainList.size()),
                        LogKind::Event);
    } catch (const std::exception& failure) {
        owned_->Log.Add(cp1251("Словари не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()),
                        LogKind::Failure);
        read = false;
    }
    try {
        owned_->Log.Smiles = LoadSmiles(folder);
        owned_->Log.Add(cp1251("Смайлики перечитаны: ") + std::to_string(owned_->Log.Smiles.Smiles.size()),
                        LogKind::Event);
    } catch (const std::exception& failure) {
        owned_->Log.Add(cp1251("Смайлики не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()),
                        LogKind::Failure);
        read = false;
    }
    return read;
}

void Application::ClearLog() {
    Window().ClearLog();
}

void Application::ShowAbout() {
    static const std::string about = "Velisara v " + std::string(VersionNumber) +
                                     cp1251("\r\nАвтор: команда разработчиков Velisara, 2026");
    owned_->Log.Add(about, LogKind::About);
}

std::optional<std::string> Application::WhyNothingCanBeSent() {
    // A test's transport takes every packet, connected or not.
    if (environment_.Transport || (owned_->Chat && owned_->Chat->Connection.Connected())) {
        return std::nullopt;
    }
    const std::string server =
        owned_->Identity.ServerHost + ":" + std::to_string(owned_->Identity.ServerPort);
    const std::string since = Window().LostAt().empty() ? "" : " с " + Window().LostAt();
    return "нет связи с сервером чата " + server + since;
}

void Application::SendToCommonChannel(std::string_view text) {
    if (owned_->Out) {
        owned_->Out->SendText(AllClients, MainChannel, text, AllClients);
    }
}

std::size_t Application::CommonChannelRoom() const {
    return owned_->Out ? owned_->Out->TextRoom(AllClients, MainChannel, AllClients) : 0;
}

std::optional<std::size_t> Application::PrivateRoom(std::string_view nick) const {
    const int record = owned_->Tables.Users.FindByNick(nick);
    if (record == -1 || !owned_->Out) {
        return std::nullopt;
    }
    const User& user = owned_->Tables.Users[record];
    return owned_->Out->TextRoom(user.CompName, PrivateChannel, user.Nick);
}

bool Application::SendPrivateMessage(std::string_view nick, std::string_view text) {
    const int record = owned_->Tables.Users.FindByNick(nick);
    if (record == -1 || !owned_->Out) {
        return false;
    }
    const User& user = owned_->Tables.Users[record];
    owned_->Out->SendText(user.CompName, PrivateChannel, text, user.Nick);
    owned_->Log.Add("<" + owned_->Identity.BotNick + "><" + user.Nick + "> " + std::string(text),
                    LogKind::Private);
    return true;
}

void Application::SendToTickedUsers(std::string_view text) {
    // The list may change while sending, so the ticked captions are taken first.
    std::vector<std::string> ticked;
    for (const UserListItem& item : Window().UserItems()) {
        if (item.Checked) {
            ticked.push_back(item.Caption);
        }
    }
    for (const std::string& nick : ticked) {
        SendPrivateMessage(nick, text);
    }
}

} // namespace velisara
