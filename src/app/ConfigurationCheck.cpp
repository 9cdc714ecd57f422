#include "app/ConfigurationCheck.h"

#include "bot/Extras.h"
#include "chat/HomeFiles.h"
#include "chat/Settings.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/NumberText.h"
#include "core/SecretFiles.h"
#include "core/TextFile.h"
#include "net/ListenAddress.h"
#include "net/TlsFiles.h"
#include "services/HttpClient.h"
#include "stats/Activity.h"
#include "stats/StoreLayouts.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velisara {
namespace {

// Holds the report while the checks run, one "name: problem" line for each finding. The home is
// kept only to shorten the names.
class Findings {
public:
    explicit Findings(const std::filesystem::path& home) : home_(home) {}

    void Add(const std::filesystem::path& file, const std::string& problem) {
        std::error_code error;
        const auto relative = std::filesystem::relative(file, home_, error);
        // With the home /srv/bot, the file /srv/bot/sub/a.txt is named sub/a.txt. A result that
        // starts with ".." leads out of the home, "." is the home itself, and an empty one means
        // that no relative path exists; in these cases, and on an error, the path is shown as it
        // was given, normalized.
        const std::string name =
            !error && !relative.empty() && relative != "." && relative.native().rfind("..", 0) != 0
                ? relative.string()
                : file.lexically_normal().string();
        lines_.push_back(name + ": " + problem);
    }
    // A file the bot reads: missing or unreadable is a problem with the given consequence.
    bool Readable(const std::filesystem::path& file, const std::string& consequence) {
        // With an error code exists does not throw: a path that cannot be examined counts as
        // missing, and the check goes on.
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            Add(file, "нет такого файла: " + consequence);
            return false;
        }
        try {
            // The contents are dropped. The read is there to bring out the failure of a file that
            // exists but cannot be opened or read.
            ReadWholeFile(file);
        } catch (const FileError& failure) {
            Add(file, std::string("не читается (") + failure.what() + "): " + consequence);
            return false;
        }
        return true;
    }
    // Gives the lines away instead of copying them, so it can be called on an rvalue only;
    // CheckHome does this as its last step.
    std::vector<std::string> Lines() && { return std::move(lines_); }

private:
    std::filesystem::path home_;
    std::vector<std::string> lines_;
};

// The web view's settings: where it listens, its certificate and key, the operator's password hash.
void CheckWebSettings(Findings& findings, const std::filesystem::path& file, const IniDocument& settings) {
    const auto value = [&](const char* key) {
        const auto found = settings.Find("Web", key);
        return found ? Cp1251ToUtf8(*found) : std::string();
    };
    const std::string listen = value("Listen");
    const std::string certificate = value("Certificate");
    const std::string key = value("Key");
    const std::string hash = value("PasswordHash");
    std::optional<ListenAddress> address;
    if (!listen.empty()) {
        std::string why;
        address = ParseListenAddress(listen, why);
        if (!address) {
            findings.Add(file, "[Web] Listen=" + listen + ": " + why + "; веб-просмотра не будет");
        }
    }
    if (certificate.empty() != key.empty()) {
        findings.Add(file, "[Web] для HTTPS нужны оба, Certificate и Key: веб-просмотр не запустится");
    }
    bool bothRead = !certificate.empty() && !key.empty();
    for (const auto& [name, pem] : {std::pair{"Certificate", certificate}, std::pair{"Key", key}}) {
        if (!pem.empty() &&
            !findings.Readable(file.parent_path() / pem,
                               std::string("[Web] ") + name + " не прочесть: веб-просмотр не запустится")) {
            bothRead = false;
        }
    }
    // What the two hold: a key without a password that is the certificate's, and the server's certificate.
    if (bothRead) {
        try {
            const std::string certificatePem = ReadWholeFile(file.parent_path() / certificate);
            const std::string keyPem = ReadWholeFile(file.parent_path() / key);
            if (const auto problem = TlsPairProblem(certificatePem, keyPem)) {
                findings.Add(file, "[Web] Certificate=" + certificate + ", Key=" + key + ": " + *problem +
                                       "; веб-просмотр не запустится");
            }
        } catch (const std::exception&) {
            // Said above: the file cannot be read.
        }
    }
    // The hash that velisarad --web-password writes: Argon2id in its encoded form, at its cost.
    if (!hash.empty() && hash.rfind("$argon2id$", 0) != 0) {
        findings.Add(file, "[Web] PasswordHash — не хеш Argon2id: войти оператором нельзя; задайте пароль "
                           "velisarad --web-password");
    } else if (!hash.empty() && !WithinWebPasswordCost(hash)) {
        findings.Add(file,
                     "[Web] PasswordHash требует больше памяти или проходов, чем хеши самого бота "
                     "(m=19456, t=2, p=1): каждая попытка входа стоила бы столько же; бот его не берёт, "
                     "задайте пароль velisarad --web-password");
    }
    // Secrets that every local user may read.
    if (!hash.empty() && ReadableByOthers(file).value_or(false)) {
        findings.Add(file, "его может читать любой пользователь компьютера, а в нём хеш пароля оператора: "
                           "chmod 600 " +
                               file.string());
    }
    if (!key.empty() && ReadableByOthers(file.parent_path() / key).value_or(false)) {
        findings.Add(file.parent_path() / key,
                     "ключ веб-просмотра может читать любой пользователь компьютера: "
                     "chmod 600 " +
                         (file.parent_path() / key).string());
    }
    if (address && !address->Loopback() && certificate.empty()) {
        findings.Add(file, "[Web] Listen=" + listen +
                               " открыт сети без HTTPS (Certificate и Key): пароль и "
                               "журнал пойдут по ней открытым текстом");
    }
}

void CheckSettings(Findings& findings, const std::filesystem::path& file) {
    if (!findings.Readable(file, "бот берёт значения по умолчанию и не может запомнить место окна")) {
        return;
    }
    IniDocument settings;
    try {
        settings = IniDocument::Load(file);
    } catch (const FileError& failure) {
        findings.Add(file, failure.what());
        return;
    }
    // The operator's own replies: the file must be there, and each row it has that the bot refuses is said.
    if (const std::string own = settings.ReadString("Extras", "OwnReplies", ""); !own.empty()) {
        const std::filesystem::path replies = file.parent_path() / Cp1251ToUtf8(own);
        if (findings.Readable(replies, "своих ответов нет ([Extras] OwnReplies)")) {
            try {
                for (const std::string& refused :
                     ReadOwnReplies(ReadWholeFile(replies), TakenCommandWords()).Refused) {
                    findings.Add(replies, refused);
                }
            } catch (const FileError& failure) {
                findings.Add(replies, failure.what());
            }
        }
    }
    if (const auto unfit = SettingUnfitForPackets(ReadSettings(file))) {
        findings.Add(file, *unfit +
                               " содержит байт 0x00 или 0x13, которых не может быть в пакете чата: бот не "
                               "запустится");
    }
    struct Number {
        const char* section;
        const char* key;
        long low;
        long high;
    };
    static const Number numbers[] = {
        {"Window", "Left", -100000, 100000},
        {"Window", "Top", -100000, 100000},
        {"Window", "Width", 0, 100000},
        {"Window", "Height", 0, 100000},
        {"Window", "TreeWidth", 0, 100000},
        {"Connection", "ServerPort", 1, 65535},
        {"Network", "SmbPort", 1, 65535},
        {"Report", "ReportEvery", 1, 10080},
        {"Extras", "Seen", 0, 1},
        {"Extras", "Tell", 0, 1},
    };
    for (const Number& number : numbers) {
        const auto text = settings.Find(number.section, number.key);
        if (!text) {
            continue;
        }
        const auto value = ParseIniInteger(*text);
        if (!value || *value < number.low || *value > number.high) {
            std::string consequence;
            if (std::string_view(number.key) == "ServerPort") {
                consequence = !value ? ": бот берёт вместо него 6666"
                                     : ": бот пытается подключиться, не может и пробует снова без конца";
            }
            findings.Add(file, std::string("[") + number.section + "] " + number.key + "=" +
                                   Cp1251ToUtf8(*text) + " — не целое число от " +
                                   std::to_string(number.low) + " до " + std::to_string(number.high) +
                                   consequence);
        }
    }
    if (const auto key = settings.Find("Connection", "ProtocolKey");
        key && (key->empty() || key->size() > 256)) {
        findings.Add(file, "[Connection] ProtocolKey: " + std::to_string(key->size()) +
                               " знаков, а в ключе должно быть от 1 до 256");
    }
    if (const auto server = settings.Find("Connection", "Server"); server && *server != "127.0.0.1") {
        findings.Add(file, "[Connection] Server=" + Cp1251ToUtf8(*server) +
                               ": бот подключается к 127.0.0.1, что бы здесь ни стояло (к серверу чата на "
                               "другой машине — через ретранслятор на этой)");
    }
    if (const auto report = settings.Find("Report", "ReportFile"); report && !report->empty()) {
        const std::filesystem::path page = file.parent_path() / Cp1251ToUtf8(*report);
        const std::filesystem::path folder = page.parent_path();
        std::error_code error;
        if (const auto own = OwnFileOfHome(file.parent_path(), page)) {
            findings.Add(file, "[Report] ReportFile=" + Cp1251ToUtf8(*report) +
                                   " называет файл самого бота (" + *own + "): страница не пишется");
        } else if (!std::filesystem::is_directory(folder, error)) {
            findings.Add(file, "[Report] ReportFile=" + Cp1251ToUtf8(*report) + ": нет папки " +
                                   folder.lexically_normal().string() + ", куда писать страницу статистики");
        } else if (::access(folder.c_str(), W_OK) != 0) {
            findings.Add(file, "[Report] ReportFile=" + Cp1251ToUtf8(*report) + ": в папку " +
                                   folder.lexically_normal().string() + " нельзя писать (" +
                                   SystemErrorText(errno) + ")");
        }
    }
    if (const auto url = settings.Find("Weather", "URL"); url && !IsHttpUrl(*url)) {
        findings.Add(file, "[Weather] URL=" + Cp1251ToUtf8(*url) + " — не адрес http или https");
    }
    CheckWebSettings(findings, file, settings);
}

void CheckSmiles(Findings& findings, const std::filesystem::path& home) {
    const std::filesystem::path table = home / SmilesFolderName / "Smiles.ini";
    std::error_code error;
    if (!std::filesystem::exists(table, error)) {
        return; // no smiles: the log shows the texts as they are
    }
    IniDocument smiles;
    try {
        smiles = IniDocument::Load(table);
    } catch (const FileError& failure) {
        findings.Add(table, failure.what());
        return;
    }
    // Count sets how many sections are examined: with Count=2 these are [Smile1] and [Smile2], and
    // a [Smile3] is not looked at. Without the key the count is 0 and the loop does not run.
    const int count = smiles.ReadInteger("Options", "Count", 0);
    for (int n = 1; n <= count; ++n) {
        const std::string section = "Smile" + std::to_string(n);
        const std::string file = smiles.ReadString(section, "File", "");
        if (file.empty()) {
            findings.Add(table, "[" + section + "]: нет ключа File");
            continue;
        }
        const std::filesystem::path picture = home / SmilesFolderName / Cp1251ToUtf8(file);
        // Symbolic links are followed, and a folder with the picture's name counts as missing.
        if (!std::filesystem::is_regular_file(picture, error)) {
            findings.Add(table, "[" + section + "] File=" + Cp1251ToUtf8(file) + ": такой картинки нет");
        }
    }
}

// A store read by line position: `preamble` lines, then records of the given keys, each record an empty
// line, "[name]" and one line per key, the numbers whole.
void CheckRecords(Findings& findings, const std::filesystem::path& store, std::size_t preamble,
                  const std::vector<std::string>& keys, bool numbersAfterFirst) {
    std::vector<std::string> lines;
    try {
        lines = ReadTextLines(store);
    } catch (const FileError&) {
        return; // said by Readable already
    }
    if (lines.size() == 1 && lines[0].empty()) {
        return; // an empty store
    }
    const std::size_t size = 2 + keys.size();
    if (lines.size() < preamble) {
        findings.Add(store, "нарушен порядок строк: меньше " + std::to_string(preamble) +
                                " строк, с которых файл начинается");
        return;
    }
    for (std::size_t at = preamble; at < lines.size(); at += size) {
        const std::string where = "нарушен порядок строк в строке " + std::to_string(at + 1) + ": ";
        if (at + size > lines.size()) {
            static const char* const forms[3] = {" строка", " строки", " строк"};
            const std::size_t held = lines.size() - at;
            findings.Add(store, where + "в записи " + std::to_string(held) +
                                    forms[RussianPluralForm(static_cast<std::int64_t>(held))] + " вместо " +
                                    std::to_string(size));
            return;
        }
        if (!lines[at].empty() || lines[at + 1].size() < 2 || lines[at + 1].front() != '[' ||
            lines[at + 1].back() != ']') {
            findings.Add(store, where + "запись должна начинаться с пустой строки и строки [имя]");
            return;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& line = lines[at + 2 + k];
            const std::string prefix = keys[k] + "=";
            const bool number = k > 0 || !numbersAfterFirst;
            if (line.rfind(prefix, 0) != 0 || (number && !ParseIniInteger(line.substr(prefix.size())))) {
                findings.Add(store, "нарушен порядок строк в строке " + std::to_string(at + 3 + k) +
                                        ": ожидается " + prefix + (number ? "<число>" : "...") +
                                        ", а стоит \"" + Cp1251ToUtf8(line) + "\"");
                return;
            }
        }
    }
}

void CheckStats(Findings& findings, const std::filesystem::path& store) {
    std::error_code error;
    if (!std::filesystem::exists(store, error)) {
        return; // made by the first message
    }
    // Absence was dealt with above, so Readable is not needed: a store that exists but cannot be
    // read makes Load throw, and the handler turns that into a finding.
    try {
        const IniDocument stats = IniDocument::Load(store);
        for (const char* key : {"Posts", "Symbols", "MaxUsers"}) {
            const auto text = stats.Find(ChannelSection, key);
            if (text && !ParseIniInteger(*text)) {
                findings.Add(store, std::string("нарушен порядок строк: [Statistika] ") + key + "=" +
                                        Cp1251ToUtf8(*text) + " — не целое число");
            }
        }
    } catch (const FileError& failure) {
        findings.Add(store, failure.what());
    }
}

void CheckActivity(Findings& findings, const std::filesystem::path& store) {
    std::error_code error;
    if (!std::filesystem::exists(store, error)) {
        return; // made by the first save of counts
    }
    try {
        const IniDocument activity = IniDocument::Load(store);
        // The 24 hours and the weekdays go into one list of section and key, so that a single test
        // serves both sections.
        std::vector<std::pair<const char*, std::string>> keys;
        for (int hour = 0; hour < 24; ++hour) {
            keys.emplace_back("Hours", ActivityHourKey(hour));
        }
        for (const char* day : ActivityWeekdayKeys) {
            keys.emplace_back("Weekdays", day);
        }
        for (const auto& [section, key] : keys) {
            const auto text = activity.Find(section, key);
            const auto value = text ? ParseIniInteger(*text) : std::nullopt;
            // An absent key leaves text empty and is passed over. "12" passes, while "-1" and "x"
            // are reported.
            if (text && (!value || *value < 0)) {
                findings.Add(store, std::string("[") + section + "] " + key + "=" + Cp1251ToUtf8(*text) +
                                        " — не целое число постов: считается за 0");
            }
        }
    } catch (const FileError& failure) {
        findings.Add(store, failure.what());
    }
}

// A text file saved as UTF-8 by an editor: it holds valid UTF-8 with Cyrillic letters, which CP1251 text
// with letters practically never is (its letters would be lead bytes without continuation bytes after them).
void CheckEncoding(Findings& findings, const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = ReadFileIfPresent(file);
    } catch (const FileError&) {
        return; // said elsewhere
    }
    if (!text) {
        return;
    }
    int cyrillic = 0;
    for (std::size_t i = 0; i < text->size(); ++i) {
        const auto byte = static_cast<unsigned char>((*text)[i]);
        if (byte < 0x80) {
            continue;
        }
        // The lead byte tells how long the sequence is; 0 marks a byte that cannot start one,
        // which is a continuation byte (0x80 to 0xBF) or 0xC0 and 0xC1. "Привет" in CP1251 begins
        // with CF F0: CF calls for one continuation byte, but F0 & C0 is C0 and not 80, so the
        // function returns without a finding.
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text->size()) {
            return; // not UTF-8
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>((*text)[i + k]) & 0xC0) != 0x80) {
                return;
            }
        }
        // The letters of the Russian alphabet have 0xD0 or 0xD1 as their lead byte. "Привет" in
        // UTF-8 counts 6 and is reported; a plain ASCII file counts 0, and below 3 the evidence is
        // taken as too thin.
        cyrillic += byte == 0xD0 || byte == 0xD1 ? 1 : 0;
        // Moves to the last byte of the sequence; the loop's own ++i then steps onto the next
        // character.
        i += length - 1;
    }
    if (cyrillic >= 3) {
        findings.Add(
            file, "текст в UTF-8, а бот читает CP1251 (пользователи чата увидят «РџСЂРёРІРµС‚» "
                  "вместо «Привет»); перекодируйте: iconv -f UTF-8 -t CP1251 ФАЙЛ > НОВЫЙ && mv НОВЫЙ ФАЙЛ");
    }
}

// A home the bot cannot write: every store and dialogue log would fail.
void CheckWritable(Findings& findings, const std::filesystem::path& home) {
    if (::access(home.c_str(), W_OK) == 0) {
        // Permission alone is not enough: the file system must not be mounted read-only either.
        // When statvfs itself fails, the answer of access stands.
        struct statvfs system {};
        if (::statvfs(home.c_str(), &system) != 0 || (system.f_flag & ST_RDONLY) == 0) {
            return;
        }
        // access succeeded on this path and left no error to show, so the reason is set by hand
        // for the message below. When access failed, errno still holds its own reason.
        errno = EROFS;
    }
    findings.Add(home, "в папку нельзя писать (" + SystemErrorText(errno) +
                           "): Stats, Flooders, LOXI, Activity и журналы диалогов не сохраняются");
}

// Run as root on a home of another user (the service's), the files that user could not read: one made or
// copied in as root stays root's.
void CheckOwnersCanRead(Findings& findings, const std::filesystem::path& home) {
    struct stat folder {};
    if (::geteuid() != 0 || ::stat(home.c_str(), &folder) != 0 || folder.st_uid == 0) {
        return;
    }
    const auto readable = [&](const struct stat& file) {
        return (file.st_uid == folder.st_uid && (file.st_mode & S_IRUSR) != 0) ||
               (file.st_uid != folder.st_uid && file.st_gid == folder.st_gid &&
                (file.st_mode & S_IRGRP) != 0) ||
               (file.st_uid != folder.st_uid && file.st_gid != folder.st_gid &&
                (file.st_mode & S_IROTH) != 0);
    };
    std::error_code error;
    int looked = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied, error);
         !error && entry != std::filesystem::recursive_directory_iterator() && looked < 10000;
         entry.increment(error), ++looked) {
        struct stat file {};
        if (::lstat(entry->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode) || readable(file)) {
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
        findings.Add(entry->path(),
                     "файл пользователя uid " + std::to_string(file.st_uid) + " (права " + mode +
                         "): пользователь бота (uid " + std::to_string(folder.st_uid) +
                         ", владелец папки) не может его прочитать; отдайте его ему: sudo chown "
                         "--reference=" +
                         home.lexically_normal().string() + " " + entry->path().lexically_normal().string());
    }
}

// The joke collections: Collection01.txt to Collection21.txt.
constexpr int JokeCollections = 21;
// The number is padded to two digits: 1 gives Collection01.txt and 21 gives Collection21.txt. The
// buffer has room for any int.
std::string JokeCollectionName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Collection%02d.txt", n);
    return name;
}

} // namespace

std::vector<std::string> CheckHome(const std::filesystem::path& home) {
    Findings findings(home);
    CheckWritable(findings, home);
    CheckOwnersCanRead(findings, home);
    // Every text file the bot reads is CP1251: the settings, the word lists, the answers, the jokes, the
    // smiles' table and the stores (whose nicks and computers are the chat's).
    std::vector<std::filesystem::path> texts;
    for (const char* text : {SettingsFileName, "reacword.wrd", "main.wrd", FaqFileName, BoardFileName,
                             OutersFileName, "Flooders", "LOXI", "Stats", "Activity"}) {
        texts.push_back(home / text);
    }
    for (int n = 1; n <= JokeCollections; ++n) {
        texts.push_back(home / JokesFolderName / JokeCollectionName(n));
    }
    texts.push_back(home / SmilesFolderName / "Smiles.ini");
    for (const std::filesystem::path& text : texts) {
        CheckEncoding(findings, text);
    }
    CheckSettings(findings, home / SettingsFileName);
    for (const char* words : {"reacword.wrd", "main.wrd"}) {
        findings.Readable(home / words, "без него бот не запускается");
    }
    findings.Readable(home / "FAQ.txt", "на «!чаво» нечего ответить");
    for (int n = 1; n <= JokeCollections; ++n) {
        findings.Readable(home / JokesFolderName / JokeCollectionName(n),
                          "анекдот, который на него выпадет, не рассказывается");
    }
    findings.Readable(home / "OUTERS", "личные сообщения остаются без ответа, новички не получают доску дня");
    findings.Readable(home / "BOARD.txt", "новички не получают доску дня");
    if (findings.Readable(home / "Flooders", "сообщения общего чата не считаются по пользователям")) {
        std::vector<std::string> keys = {"From"};
        keys.insert(keys.end(), FloodersCounterKeys.begin(), FloodersCounterKeys.end());
        CheckRecords(findings, home / "Flooders", FloodersPreambleLines, keys, true);
    }
    if (findings.Readable(home / "LOXI", "«!нелох» ничего не считает")) {
        CheckRecords(findings, home / "LOXI", 0, {"From", "Posts"}, true);
    }
    CheckStats(findings, home / "Stats");
    CheckActivity(findings, home / "Activity");
    CheckSmiles(findings, home);
    return std::move(findings).Lines();
}

} // namespace velisara
