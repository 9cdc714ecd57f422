#include "app/Application.h"

#include "bot/Conversation.h"
#include "chat/Settings.h"
#include "core/AtScopeEnd.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "core/Version.h"
#include "services/DayBoard.h"
#include "services/WeatherDownload.h"
#include "session/IncomingDispatch.h"
#include "session/Presence.h"
#include "stats/Activity.h"
#include "stats/ChannelStats.h"
#include "stats/ReportPage.h"

#include <stdexcept>
#include <string>

namespace velisara {
namespace {

// How the failures of the page are told apart from the stores' in the log's "told once".
constexpr const char* ReportStoreName = "ReportFile";
constexpr int MaxReportEvery = 7 * 24 * 60; // a week

} // namespace

Application::Application(MainLoop& loop, WindowState& window, Environment environment)
    : state_(loop, window, std::move(environment)), loop_(loop) {}

Application::~Application() {
    // The loop may outlive the application; its timer must not call into a destroyed one.
    if (refreshTimer_ != 0) {
        loop_.StopTimer(refreshTimer_);
    }
    if (reportTimer_ != 0) {
        loop_.StopTimer(reportTimer_);
    }
    Shutdown();
}

void Application::Start() {
    state_.Window().SetMainWindowVisible(false);
    state_.Window().SetTrayIconVisible(true);
    state_.Window().ClearLog();
    if (!state_.Env().HomeNote.empty()) {
        state_.Log(state_.Env().HomeNote, "silver");
    }
    state_.Smiles = LoadSmiles(state_.Env().ProgramFolder);

    const Settings settings = ReadSettings(state_.SettingsPath());
    state_.CompName = settings.CompName;
    state_.BotNick = cp1251("Велисара");
    state_.Login = settings.Login;
    state_.HelloMSG = settings.HelloMSG;
    state_.AwayMSG = settings.AwayMSG;
    state_.ShutdownPhrase = settings.ShutdownPhrase;
    state_.Window().SetGeometry(settings.Geometry);
    state_.ServerHost = "127.0.0.1";
    state_.ServerPort = settings.ServerPort;
    state_.WeatherURL = Cp1251ToUtf8(settings.WeatherURL);
    state_.SmbPort = settings.SmbPort;
    LoadDictionaries(state_);

    ConnectionHooks hooks;
    hooks.Log = [this](const std::string& text) { state_.Log(text, "silver"); };
    hooks.Announce = [this] {
        keyWarned_ = false; // said once a connection
        // Bytes left from the previous connection would only spoil the first packet of this one.
        state_.Protocol->DiscardCarriedBytes();
        state_.Protocol->SendConnect(MainChannel, state_.Login, state_.BotNick, "", state_.HelloMSG,
                                     AllClients, ClientVersion, std::string(1, state_.ReadStatusChar()));
    };
    hooks.Deliver = [this](const std::uint8_t* bytes, std::size_t count) {
        // Every message of this read was there before the first was handled: the ignore list is looked at
        // once for all of them.
        state_.Outers.BeginBatch();
        const AtScopeEnd endBatch([this] { state_.Outers.EndBatch(); });
        state_.Protocol->ReceiveBytes(bytes, count);
    };
    hooks.Capacity = [this] { return state_.Protocol->ReceiveCapacity(); };
    Connection = std::make_unique<ChatConnection>(loop_, Quitting, std::move(hooks), state_.Env().Timing);
    TProtocol::Transport transport = state_.Env().Transport;
    if (!transport) {
        transport = [this](const std::uint8_t* bytes, std::size_t count) {
            Connection->SendRaw(bytes, count);
        };
    }
    try {
        state_.Protocol = std::make_unique<TProtocol>(settings.ProtocolCompName, settings.ProtocolKey,
                                                      std::move(transport));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("ключ шифрования \"ProtocolKey\" (раздел \"Connection\" в " +
                                    state_.SettingsPath().lexically_normal().string() + ") длиной " +
                                    std::to_string(settings.ProtocolKey.size()) +
                                    " байт, а нужно от 1 до 256");
    }
    state_.Protocol->SetMessageHandler([this](std::string_view text) { DispatchMessage(state_, text); });
    // The statistics of all the messages of one read from the server are saved together.
    state_.Protocol->SetDeliveryHandler([this] { DeliveryHandled(); });
    // A wrong key shows a connected bot that never hears anyone: say why, once a connection.
    state_.Protocol->SetUndecipherableHandler([this] {
        if (!keyWarned_) {
            keyWarned_ = true;
            state_.Log(Utf8ToCp1251("Пакеты сервера не расшифровываются: ключ \"ProtocolKey\" (раздел "
                                    "\"Connection\" в " +
                                    state_.SettingsPath().lexically_normal().string() +
                                    "), видимо, не тот, что у чата"),
                       "yellow");
        }
    });

    // A kill in the middle of a save leaves its temporary file behind; nothing else would ever remove it.
    RemoveLeftoverTemporaryFiles(state_.SavedFilePaths());
    ReportMissingFiles();
    StartReports(settings.ReportFile, settings.ReportEvery);
    if (readyHook_) {
        readyHook_();
    }
    if (!state_.Env().Transport) {
        Connection->OpenConnection(state_.ServerHost, state_.ServerPort);
    }
    refreshTimer_ = loop_.StartTimer(std::chrono::milliseconds(RefreshPeriodMs), true,
                                     [this] { RefreshCycle(state_, false); });
}

void Application::StartReports(const std::string& file, int minutes) {
    if (file.empty()) {
        return;
    }
    if (minutes < 1 || minutes > MaxReportEvery) {
        state_.Log(cp1251("Страница статистики не пишется: \"ReportEvery\" (раздел \"Report\" в ") +
                       Utf8ToCp1251(state_.SettingsPath().lexically_normal().string()) +
                       cp1251(") должно быть числом минут от 1 до ") + std::to_string(MaxReportEvery),
                   "red");
        return;
    }
    reportFile_ = (state_.Env().ProgramFolder / Cp1251ToUtf8(file)).lexically_normal();
    // A setting that names one of the bot's own files by mistake (the page would erase it, or be erased by
    // it) is refused before anything is written, whether the file is there yet or not.
    if (const auto own = OwnFileOfHome(state_.Env().ProgramFolder, reportFile_)) {
        state_.Log(
            cp1251("Страница статистики не пишется: \"ReportFile\" (раздел \"Report\" в ") +
                Utf8ToCp1251(state_.SettingsPath().lexically_normal().string()) + cp1251(") называет ") +
                Utf8ToCp1251(reportFile_.string()) +
                cp1251(*own == reportFile_.filename() ? ", файл самого бота" : ", в папке самого бота"),
            "red");
        return;
    }
    RemoveLeftoverTemporaryFiles(reportFile_);
    state_.Log(cp1251("Страница статистики: ") + Utf8ToCp1251(reportFile_.string()) + cp1251(", каждые ") +
                   std::to_string(minutes) + cp1251(" мин."),
               "silver");
    WriteReport();
    reportTimer_ = loop_.StartTimer(state_.Env().ReportMinute * minutes, true, [this] { WriteReport(); });
}

void Application::WriteReport() {
    if (reportBusy_) {
        return; // the last one is still being made: this one would show the same
    }
    reportBusy_ = true;
    reportWorker_.Submit(
        [this, home = state_.Env().ProgramFolder, stores = ReportStores::InHome(state_.Env().ProgramFolder),
         file = reportFile_, made = state_.Env().Time->Now(),
         unsaved = state_.PendingActivity](const std::atomic<bool>&, const WorkerThread::Post& toMainLoop) {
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
                    state_.StoreWritten(ReportStoreName);
                } else {
                    state_.StoreWriteFailed(ReportStoreName, std::runtime_error(failure),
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
        {state_.Env().CurrentFolder / OutersFileName,
         "личные сообщения остаются без ответа, новички не получают доску дня."},
        {state_.Env().CurrentFolder / BoardFileName, "новички не получают доску дня."},
        {state_.FloodersPath(), "сообщения общего чата не считаются по пользователям."},
        {state_.Env().ProgramFolder / NeloxFileName, "команда !нелох не считается."},
    };
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file.path, error)) {
            state_.Log(cp1251("Нет файла ") + Utf8ToCp1251(file.path.string()) + ": " +
                           cp1251(file.consequence),
                       "silver");
        }
    }
}

void Application::tbExitClick() {
    Quitting = true;
    if (state_.Protocol) {
        state_.Protocol->SendDisconnect(AllClients, MainChannel);
    }
    FreeDictionaries(state_);
    SaveWindowSettings();
    state_.Window().SetTrayIconVisible(false);
    loop_.Quit();
}

void Application::LogOffQuery() {
    // The dictionaries stay: another program may still cancel the log-off, and the bot goes on then.
    SaveWindowSettings();
}

void Application::SaveWindowSettings() {
    try {
        WriteWindowSettings(state_.SettingsPath(), state_.Window().Geometry());
    } catch (const FileError&) {
        // A settings file that cannot be written is simply not updated.
    }
}

void Application::LoadWeather() {
    velisara::LoadWeather(state_);
}

void Application::Shutdown() {
    // Counts still gathering go to their stores before the end.
    SaveStatsNow();
    SaveActivityNow();
    reportWorker_.Stop();
    state_.StopBackgroundWork();
    if (Connection) {
        Connection->Stop();
    }
}

void Application::DeliveryHandled() {
    if (activityTimer_ == 0 && !state_.PendingActivity.Empty()) {
        activityTimer_ = loop_.StartTimer(state_.Env().ActivitySaveGap, false, [this] {
            activityTimer_ = 0;
            // The posts of "Activity" are saved only after their "Stats" counts, as at quitting: a kill
            // between the two saves never leaves more posts in the one than in the other.
            SaveStatsNow();
            SaveActivityNow();
        });
    }
    if (statsTimer_ != 0 || (!state_.StatsStore.Pending() && !state_.FloodersStore.Pending())) {
        return;
    }
    // The bytes already waiting are handed over at once, and their counts are saved with these.
    constexpr std::chrono::milliseconds ForWaitingBytes{20};
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(lastStatsSave_ +
                                                                      state_.Env().StatsSaveGap - now);
    if (Connection && Connection->MoreWaiting()) {
        wait = std::max(wait, ForWaitingBytes);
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

void Application::SaveStatsNow() {
    if (statsTimer_ != 0) {
        loop_.StopTimer(statsTimer_);
        statsTimer_ = 0;
    }
    lastStatsSave_ = std::chrono::steady_clock::now();
    SavePendingStats(state_);
}

void Application::SaveActivityNow() {
    if (activityTimer_ != 0) {
        loop_.StopTimer(activityTimer_);
        activityTimer_ = 0;
    }
    SavePendingActivity(state_);
}

bool Application::ReloadFiles() {
    const auto& folder = state_.Env().ProgramFolder;
    bool read = true;
    try {
        LoadDictionaries(state_);
        state_.Log(cp1251("Словари перечитаны: reacword.wrd, строк ") +
                       std::to_string(state_.ReactionList.size()) + cp1251(", main.wrd, строк ") +
                       std::to_string(state_.MainList.size()),
                   "silver");
    } catch (const std::exception& failure) {
        state_.Log(cp1251("Словари не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()), "red");
        read = false;
    }
    try {
        state_.Smiles = LoadSmiles(folder);
        state_.Log(cp1251("Смайлики перечитаны: ") + std::to_string(state_.Smiles.Smiles.size()), "silver");
    } catch (const std::exception& failure) {
        state_.Log(cp1251("Смайлики не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()),
                   "red");
        read = false;
    }
    return read;
}

void Application::ClearLog() {
    state_.Window().ClearLog();
}

void Application::tbAboutClick() {
    static const std::string about = "Velisara v " + std::string(VersionNumber) +
                                     cp1251("\r\nАвтор: команда разработчиков Velisara, 2026");
    state_.Log(about, "red");
}

void Application::SendToCommonChannel(std::string_view text) {
    if (state_.Protocol) {
        state_.Protocol->SendText(AllClients, MainChannel, text, AllClients);
    }
}

std::size_t Application::CommonChannelRoom() const {
    return state_.Protocol ? state_.Protocol->TextRoom(AllClients, MainChannel, AllClients) : 0;
}

std::optional<std::size_t> Application::PrivateRoom(std::string_view nick) const {
    const int record = state_.Users.FindByNick(nick);
    if (record == -1 || !state_.Protocol) {
        return std::nullopt;
    }
    const User& user = state_.Users[record];
    return state_.Protocol->TextRoom(user.CompName, PrivateChannel, user.Nick);
}

bool Application::SendPrivateMessage(std::string_view nick, std::string_view text) {
    const int record = state_.Users.FindByNick(nick);
    if (record == -1 || !state_.Protocol) {
        return false;
    }
    const User& user = state_.Users[record];
    state_.Protocol->SendText(user.CompName, PrivateChannel, text, user.Nick);
    state_.Log("<" + state_.BotNick + "><" + user.Nick + "> " + std::string(text), "blue");
    return true;
}

void Application::SendToTickedUsers(std::string_view text) {
    // The list may change while sending, so the ticked captions are taken first.
    std::vector<std::string> ticked;
    for (const UserListItem& item : state_.Window().UserItems()) {
        if (item.Checked) {
            ticked.push_back(item.Caption);
        }
    }
    for (const std::string& nick : ticked) {
        SendPrivateMessage(nick, text);
    }
}

} // namespace velisara
