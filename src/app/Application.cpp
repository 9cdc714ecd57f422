#include "app/Application.h"

#include "chat/HomeFiles.h"
#include "chat/Settings.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "core/Version.h"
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
    : loop_(loop), environment_(WithDefaults(std::move(environment), systemRandom_)),
      log_(window, *environment_.Time, identity_), tables_(environment_.CurrentFolder),
      stores_(environment_.ProgramFolder, log_),
      saving_(loop, stores_, environment_.StatsSaveGap, environment_.ActivitySaveGap),
      weather_(loop, log_, environment_.ProgramFolder / WeatherFileName, environment_.WeatherLimits),
      scanner_(loop, ScanSettings{environment_.ScanTimeout, environment_.ResolveHost}),
      parts_{environment_, identity_, tables_, log_, stores_, out_, words_, scanner_} {}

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
    Window().SetMainWindowVisible(false);
    Window().SetTrayIconVisible(true);
    Window().ClearLog();
    if (!environment_.HomeNote.empty()) {
        log_.Add(environment_.HomeNote, "silver");
    }
    log_.Smiles = LoadSmiles(environment_.ProgramFolder);

    const Settings settings = ReadSettings(SettingsPath());
    identity_.CompName = settings.CompName;
    identity_.BotNick = cp1251("Велисара");
    identity_.Login = settings.Login;
    identity_.HelloMSG = settings.HelloMSG;
    identity_.AwayMSG = settings.AwayMSG;
    identity_.ShutdownPhrase = settings.ShutdownPhrase;
    Window().SetGeometry(settings.Geometry);
    identity_.ServerHost = "127.0.0.1";
    identity_.ServerPort = settings.ServerPort;
    identity_.WeatherURL = Cp1251ToUtf8(settings.WeatherURL);
    identity_.SmbPort = settings.SmbPort;
    LoadDictionaries(words_, environment_.ProgramFolder);

    // The road of what the server sends: the connection's reader hands each read to the protocol object,
    // which cuts it into messages, dispatches them and saves their statistics (session/ChatSession).
    ConnectionHooks hooks;
    hooks.Log = [this](const std::string& text) { log_.Add(text, "silver"); };
    hooks.Announce = [this] { protocol_->ConnectionMade(); };
    hooks.Deliver = [this](const std::uint8_t* bytes, std::size_t count) {
        protocol_->Deliver(bytes, count);
    };
    hooks.Capacity = [this] { return protocol_->ReceiveCapacity(); };
    Connection = std::make_unique<ChatConnection>(loop_, Quitting, std::move(hooks), environment_.Timing);
    try {
        protocol_ = std::make_unique<TProtocol>(settings.ProtocolCompName, settings.ProtocolKey, parts_, end_,
                                                saving_, *Connection, environment_.Transport, SettingsPath());
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("ключ шифрования \"ProtocolKey\" (раздел \"Connection\" в " +
                                    SettingsPath().lexically_normal().string() + ") длиной " +
                                    std::to_string(settings.ProtocolKey.size()) +
                                    " байт, а нужно от 1 до 256");
    }
    identity_.ProtocolCompName = protocol_->CompName;
    out_.Attach(protocol_.get());

    // A kill in the middle of a save leaves its temporary file behind; nothing else would ever remove it.
    RemoveLeftoverTemporaryFiles(SavedFilePaths());
    ReportMissingFiles();
    StartReports(settings.ReportFile, settings.ReportEvery);
    if (readyHook_) {
        readyHook_();
    }
    if (!environment_.Transport) {
        Connection->OpenConnection(identity_.ServerHost, identity_.ServerPort);
    }
    refreshTimer_ = loop_.StartTimer(std::chrono::milliseconds(RefreshPeriodMs), true,
                                     [this] { RefreshCycle(parts_, false); });
}

void Application::StartReports(const std::string& file, int minutes) {
    if (file.empty()) {
        return;
    }
    if (minutes < 1 || minutes > MaxReportEvery) {
        log_.Add(cp1251("Страница статистики не пишется: \"ReportEvery\" (раздел \"Report\" в ") +
                     Utf8ToCp1251(SettingsPath().lexically_normal().string()) +
                     cp1251(") должно быть числом минут от 1 до ") + std::to_string(MaxReportEvery),
                 "red");
        return;
    }
    reportFile_ = (environment_.ProgramFolder / Cp1251ToUtf8(file)).lexically_normal();
    // A setting that names one of the bot's own files by mistake (the page would erase it, or be erased by
    // it) is refused before anything is written, whether the file is there yet or not.
    if (const auto own = OwnFileOfHome(environment_.ProgramFolder, reportFile_)) {
        log_.Add(cp1251("Страница статистики не пишется: \"ReportFile\" (раздел \"Report\" в ") +
                     Utf8ToCp1251(SettingsPath().lexically_normal().string()) + cp1251(") называет ") +
                     Utf8ToCp1251(reportFile_.string()) +
                     cp1251(*own == reportFile_.filename() ? ", файл самого бота" : ", в папке самого бота"),
                 "red");
        return;
    }
    RemoveLeftoverTemporaryFiles(reportFile_);
    log_.Add(cp1251("Страница статистики: ") + Utf8ToCp1251(reportFile_.string()) + cp1251(", каждые ") +
                 std::to_string(minutes) + cp1251(" мин."),
             "silver");
    WriteReport();
    reportTimer_ = loop_.StartTimer(environment_.ReportMinute * minutes, true, [this] { WriteReport(); });
}

void Application::WriteReport() {
    if (reportBusy_) {
        return; // the last one is still being made: this one would show the same
    }
    reportBusy_ = true;
    reportWorker_.Submit(
        [this, home = environment_.ProgramFolder, stores = ReportStores::InHome(environment_.ProgramFolder),
         file = reportFile_, made = environment_.Time->Now(),
         unsaved = stores_.PendingActivity](const std::atomic<bool>&, const WorkerThread::Post& toMainLoop) {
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
                    stores_.StoreWritten(ReportStoreName);
                } else {
                    stores_.StoreWriteFailed(ReportStoreName, std::runtime_error(failure),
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
        {stores_.FloodersPath(), "сообщения общего чата не считаются по пользователям."},
        {environment_.ProgramFolder / NeloxFileName, "команда !нелох не считается."},
    };
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file.path, error)) {
            log_.Add(cp1251("Нет файла ") + Utf8ToCp1251(file.path.string()) + ": " +
                         cp1251(file.consequence),
                     "silver");
        }
    }
}

void Application::tbExitClick() {
    Quitting = true;
    if (out_) {
        out_->SendDisconnect(AllClients, MainChannel);
    }
    FreeDictionaries(words_);
    SaveWindowSettings();
    Window().SetTrayIconVisible(false);
    loop_.Quit();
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
    weather_.Load(identity_.WeatherURL);
}

void Application::StopBackgroundWork() {
    weather_.Stop();
    scanner_.Stop();
}

std::filesystem::path Application::SettingsPath() const {
    return environment_.ProgramFolder / SettingsFileName;
}

std::vector<std::filesystem::path> Application::SavedFilePaths() const {
    const std::filesystem::path& home = environment_.ProgramFolder;
    return {SettingsPath(),       stores_.StatsPath(),    stores_.FloodersPath(),
            home / NeloxFileName, stores_.ActivityPath(), home / WeatherFileName};
}

void Application::Shutdown() {
    // Counts still gathering go to their stores before the end.
    saving_.SaveStatsNow();
    saving_.SaveActivityNow();
    reportWorker_.Stop();
    StopBackgroundWork();
    if (Connection) {
        Connection->Stop();
    }
}

bool Application::ReloadFiles() {
    const auto& folder = environment_.ProgramFolder;
    bool read = true;
    try {
        LoadDictionaries(words_, folder);
        log_.Add(cp1251("Словари перечитаны: reacword.wrd, строк ") +
                     std::to_string(words_.ReactionList.size()) + cp1251(", main.wrd, строк ") +
                     std::to_string(words_.MainList.size()),
                 "silver");
    } catch (const std::exception& failure) {
        log_.Add(cp1251("Словари не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()), "red");
        read = false;
    }
    try {
        log_.Smiles = LoadSmiles(folder);
        log_.Add(cp1251("Смайлики перечитаны: ") + std::to_string(log_.Smiles.Smiles.size()), "silver");
    } catch (const std::exception& failure) {
        log_.Add(cp1251("Смайлики не перечитаны, остаются прежние: ") + Utf8ToCp1251(failure.what()), "red");
        read = false;
    }
    return read;
}

void Application::ClearLog() {
    Window().ClearLog();
}

void Application::tbAboutClick() {
    static const std::string about = "Velisara v " + std::string(VersionNumber) +
                                     cp1251("\r\nАвтор: команда разработчиков Velisara, 2026");
    log_.Add(about, "red");
}

void Application::SendToCommonChannel(std::string_view text) {
    if (out_) {
        out_->SendText(AllClients, MainChannel, text, AllClients);
    }
}

std::size_t Application::CommonChannelRoom() const {
    return out_ ? out_->TextRoom(AllClients, MainChannel, AllClients) : 0;
}

std::optional<std::size_t> Application::PrivateRoom(std::string_view nick) const {
    const int record = tables_.Users.FindByNick(nick);
    if (record == -1 || !out_) {
        return std::nullopt;
    }
    const User& user = tables_.Users[record];
    return out_->TextRoom(user.CompName, PrivateChannel, user.Nick);
}

bool Application::SendPrivateMessage(std::string_view nick, std::string_view text) {
    const int record = tables_.Users.FindByNick(nick);
    if (record == -1 || !out_) {
        return false;
    }
    const User& user = tables_.Users[record];
    out_->SendText(user.CompName, PrivateChannel, text, user.Nick);
    log_.Add("<" + identity_.BotNick + "><" + user.Nick + "> " + std::string(text), "blue");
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
