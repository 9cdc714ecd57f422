#include "app/ConfigurationCheck.h"

#include "core/Cp1251.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::filesystem::path Data = VELISARA_DATA_DIR;

class ConfigurationCheck : public ::testing::Test {
public: // the table's cases break the home through the fixture
    TempDir home;
    void SetUp() override {
        std::filesystem::copy(Data, home.Path(), std::filesystem::copy_options::recursive);
    }
    std::vector<std::string> Check() { return CheckHome(home.Path()); }
    // A key (readable by its owner only) and its self-signed certificate, made by openssl in the home.
    void MakeCertificate(const std::string& key, const std::string& certificate) {
        ASSERT_EQ(
            std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                         (home / key).string() + "' -out '" + (home / certificate).string() + "' 2>/dev/null")
                            .c_str()),
            0);
        std::filesystem::permissions(home / key, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);
    }
    void AddWebSettings(const std::string& lines) {
        WriteFile(home / "Velisara.ini", ReadFile(home / "Velisara.ini") + "\r\n[Web]\r\n" + lines);
    }
    void SetSetting(const std::string& line, const std::string& replacement) {
        std::string text = ReadFile(home / "Velisara.ini");
        text.replace(text.find(line), line.size(), replacement);
        WriteFile(home / "Velisara.ini", text);
    }
};

TEST_F(ConfigurationCheck, TheSampleHomeHasNoProblems) {
    EXPECT_THAT(Check(), IsEmpty());
}

// Each broken home gives exactly one line, naming the file and what is wrong.
TEST_F(ConfigurationCheck, EachProblemIsOneLine) {
    const std::string record = "\r\n[Vasya]\r\nFrom=pc1\r\nPosts=1\r\nSymbols=2\r\nQuests=0\r\nExcls=0\r\n"
                               "GoodSmiles=0\r\nBadSmiles=0\r\n";
    struct Case {
        const char* what;
        std::function<void(ConfigurationCheck&)> breakIt;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a word file", [](auto& t) { std::filesystem::remove(t.home / "main.wrd"); },
         "main.wrd: нет такого файла: без него бот не запускается"},
        {"a joke collection",
         [](auto& t) { std::filesystem::remove(t.home / "Anekdotes" / "Collection07.txt"); },
         "Anekdotes/Collection07.txt: нет такого файла: анекдот, который на него выпадет, не рассказывается"},
        {"OUTERS", [](auto& t) { std::filesystem::remove(t.home / "OUTERS"); },
         "OUTERS: нет такого файла: личные сообщения остаются без ответа"},
        {"BOARD.txt", [](auto& t) { std::filesystem::remove(t.home / "BOARD.txt"); },
         "BOARD.txt: нет такого файла: новички не получают доску дня"},
        {"Flooders", [](auto& t) { std::filesystem::remove(t.home / "Flooders"); },
         "Flooders: нет такого файла"},
        {"LOXI", [](auto& t) { std::filesystem::remove(t.home / "LOXI"); }, "LOXI: нет такого файла"},
        {"an unreadable word file",
         [](auto& t) {
             std::filesystem::remove(t.home / "reacword.wrd");
             std::filesystem::create_directory(t.home / "reacword.wrd");
         },
         "reacword.wrd: не читается"},
        {"a port", [](auto& t) { t.SetSetting("ServerPort=6666", "ServerPort=66x"); },
         "Velisara.ini: [Connection] ServerPort=66x — не целое число от 1 до 65535: бот берёт вместо него "
         "6666"},
        {"a server port out of range", [](auto& t) { t.SetSetting("ServerPort=6666", "ServerPort=0"); },
         "ServerPort=0 — не целое число от 1 до 65535: бот пытается подключиться, не может и пробует снова "
         "без конца"},
        {"a server elsewhere", [](auto& t) { t.SetSetting("Server=127.0.0.1", "Server=10.0.0.5"); },
         "Velisara.ini: [Connection] Server=10.0.0.5: бот подключается к 127.0.0.1, что бы здесь ни стояло"},
        {"a joke collection converted to UTF-8",
         [](auto& t) { WriteFile(t.home / "Anekdotes" / "Collection03.txt", "Штирлиц шёл по лесу.\r\n"); },
         "Anekdotes/Collection03.txt: текст в UTF-8, а бот читает CP1251"},
        {"a text file saved as UTF-8",
         [](auto& t) { WriteFile(t.home / "BOARD.txt", "Доска дня: привет всем!\r\n"); },
         "BOARD.txt: текст в UTF-8, а бот читает CP1251"},
        {"a port out of range", [](auto& t) { t.SetSetting("SmbPort=445", "SmbPort=70000"); },
         "Velisara.ini: [Network] SmbPort=70000 — не целое число"},
        {"a window size", [](auto& t) { t.SetSetting("Width=500", "Width=wide"); },
         "Velisara.ini: [Window] Width=wide — не целое число"},
        {"an empty key", [](auto& t) { t.SetSetting("ProtocolKey=pruvo", "ProtocolKey="); },
         "Velisara.ini: [Connection] ProtocolKey: 0 знаков, а в ключе должно быть от 1 до 256"},
        {"a long key",
         [](auto& t) { t.SetSetting("ProtocolKey=pruvo", "ProtocolKey=" + std::string(257, 'k')); },
         "ProtocolKey: 257 знаков"},
        {"a field delimiter in the computer name",
         [](auto& t) {
             t.SetSetting("CompName=127.0.0.1/LOCALHOST", "CompName=ab\x13"
                                                          "cd");
         },
         "Velisara.ini: [User] CompName содержит байт 0x00 или 0x13"},
        {"a weather address",
         [](auto& t) { t.SetSetting("URL=http://127.0.0.1/forecasts", "URL=file:///etc/x"); },
         "Velisara.ini: [Weather] URL=file:///etc/x — не адрес http или https"},
        {"a smile picture", [](auto& t) { std::filesystem::remove(t.home / "Smiles" / "wink.gif"); },
         "File=wink.gif: такой картинки нет"},
        {"a record cut short",
         [&](auto& t) {
             const std::string text = ReadFile(t.home / "Flooders") + record;
             WriteFile(t.home / "Flooders", text.substr(0, text.size() - 13));
         },
         "Flooders: нарушен порядок строк в строке"},
        {"an own reply that clashes with a command",
         [](auto& t) {
             WriteFile(t.home / "own.txt", cp1251("!привет=Привет\r\n!статус=x\r\n"));
             WriteFile(t.home / "Velisara.ini",
                       ReadFile(t.home / "Velisara.ini") + "\r\n[Extras]\r\nOwnReplies=own.txt\r\n");
         },
         "own.txt: строка 2: «!статус=x» — слово пересекается с командой «!СТАТ»"},
        {"the last-seen switch",
         [](auto& t) {
             WriteFile(t.home / "Velisara.ini",
                       ReadFile(t.home / "Velisara.ini") + "\r\n[Extras]\r\nSeen=yes\r\n");
         },
         "Velisara.ini: [Extras] Seen=yes — не целое число от 0 до 1"},
        {"the message-keeping switch",
         [](auto& t) {
             WriteFile(t.home / "Velisara.ini",
                       ReadFile(t.home / "Velisara.ini") + "\r\n[Extras]\r\nTell=2\r\n");
         },
         "Velisara.ini: [Extras] Tell=2 — не целое число от 0 до 1"},
        {"own replies that are not there",
         [](auto& t) {
             WriteFile(t.home / "Velisara.ini",
                       ReadFile(t.home / "Velisara.ini") + "\r\n[Extras]\r\nOwnReplies=gone.txt\r\n");
         },
         "gone.txt: нет такого файла: своих ответов нет ([Extras] OwnReplies)"},
        {"a record of one line, said in its Russian form",
         [&](auto& t) { WriteFile(t.home / "Flooders", ReadFile(t.home / "Flooders") + "\r\n"); },
         "в записи 1 строка вместо 9"},
        {"a counter that is not a number",
         [&](auto& t) {
             std::string text = ReadFile(t.home / "Flooders") + record;
             text.replace(text.find("Posts=1"), 7, "Posts=x");
             WriteFile(t.home / "Flooders", text);
         },
         "ожидается Posts=<число>, а стоит \"Posts=x\""},
        {"a LOXI record without its name",
         [](auto& t) { WriteFile(t.home / "LOXI", "\r\nVasya\r\nFrom=pc1\r\nPosts=1\r\n"); },
         "LOXI: нарушен порядок строк в строке 1: запись должна начинаться с пустой строки и строки [имя]"},
        {"a statistics count", [](auto& t) { WriteFile(t.home / "Stats", "[Statistika]\r\nPosts=many\r\n"); },
         "Stats: нарушен порядок строк: [Statistika] Posts=many — не целое число"},
        {"the page's minutes", [](auto& t) { t.SetSetting("ReportEvery=10", "ReportEvery=0"); },
         "Velisara.ini: [Report] ReportEvery=0 — не целое число от 1 до 10080"},
        {"the page's folder", [](auto& t) { t.SetSetting("ReportFile=", "ReportFile=no/such/page.html"); },
         "Velisara.ini: [Report] ReportFile=no/such/page.html: нет папки"},
        {"the page over a store", [](auto& t) { t.SetSetting("ReportFile=", "ReportFile=Stats"); },
         "Velisara.ini: [Report] ReportFile=Stats называет файл самого бота (Stats): страница не пишется"},
        {"the web view's address", [](auto& t) { t.AddWebSettings("Listen=localhost:8080\r\n"); },
         "Velisara.ini: [Web] Listen=localhost:8080: «localhost» — не адрес IPv4"},
        {"half of HTTPS",
         [](auto& t) {
             WriteFile(t.home / "web.pem", "certificate");
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nCertificate=web.pem\r\n");
         },
         "Velisara.ini: [Web] для HTTPS нужны оба, Certificate и Key"},
        {"a missing certificate",
         [](auto& t) {
             WriteFile(t.home / "key.pem", "key");
             std::filesystem::permissions(t.home / "key.pem", std::filesystem::perms::owner_read);
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nCertificate=cert.pem\r\nKey=key.pem\r\n");
         },
         "cert.pem: нет такого файла: [Web] Certificate не прочесть"},
        {"a key everybody may read",
         [](auto& t) {
             t.MakeCertificate("key.pem", "cert.pem");
             std::filesystem::permissions(t.home / "key.pem", std::filesystem::perms::others_read,
                                          std::filesystem::perm_options::add);
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nCertificate=cert.pem\r\nKey=key.pem\r\n");
         },
         "key.pem: ключ веб-просмотра может читать любой пользователь компьютера: chmod 600"},
        {"a key that is not the certificate's",
         [](auto& t) {
             t.MakeCertificate("key.pem", "cert.pem");
             t.MakeCertificate("other-key.pem", "other-cert.pem");
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nCertificate=cert.pem\r\nKey=other-key.pem\r\n");
         },
         "Velisara.ini: [Web] Certificate=cert.pem, Key=other-key.pem: ключ не от этого сертификата"},
        {"a key with a password",
         [](auto& t) {
             t.MakeCertificate("key.pem", "cert.pem");
             ASSERT_EQ(std::system(("openssl pkey -in '" + (t.home / "key.pem").string() +
                                    "' -aes128 -passout "
                                    "pass:secret -out '" +
                                    (t.home / "locked.pem").string() + "' 2>/dev/null")
                                       .c_str()),
                       0);
             std::filesystem::permissions(t.home / "locked.pem", std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write);
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nCertificate=cert.pem\r\nKey=locked.pem\r\n");
         },
         "Key=locked.pem: ключ зашифрован паролем"},
        {"a password hash everybody may read",
         [](auto& t) {
             t.AddWebSettings(
                 "Listen=127.0.0.1:8080\r\nPasswordHash=$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$"
                 "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\r\n");
             std::filesystem::permissions(t.home / "Velisara.ini", std::filesystem::perms::others_read,
                                          std::filesystem::perm_options::add);
         },
         "Velisara.ini: его может читать любой пользователь компьютера, а в нём хеш пароля оператора"},
        {"a password hash that costs more than the bot's",
         [](auto& t) {
             t.AddWebSettings(
                 "Listen=127.0.0.1:8080\r\nPasswordHash=$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHQ$"
                 "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\r\n");
             std::filesystem::permissions(t.home / "Velisara.ini", std::filesystem::perms::others_read,
                                          std::filesystem::perm_options::remove);
         },
         "Velisara.ini: [Web] PasswordHash требует больше памяти или проходов, чем хеши самого бота"},
        {"a password in the clear",
         [](auto& t) {
             t.AddWebSettings("Listen=127.0.0.1:8080\r\nPasswordHash=secret\r\n");
             std::filesystem::permissions(t.home / "Velisara.ini", std::filesystem::perms::others_read,
                                          std::filesystem::perm_options::remove);
         },
         "Velisara.ini: [Web] PasswordHash — не хеш Argon2id"},
        {"the network without HTTPS", [](auto& t) { t.AddWebSettings("Listen=0.0.0.0:8080\r\n"); },
         "Velisara.ini: [Web] Listen=0.0.0.0:8080 открыт сети без HTTPS"},
        {"an activity count",
         [](auto& t) {
             WriteFile(t.home / "Activity", "[Hours]\r\n00=5\r\n13=lots\r\n[Weekdays]\r\nMon=7\r\n");
         },
         "Activity: [Hours] 13=lots — не целое число постов: считается за 0"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.Path());
        std::filesystem::create_directory(home.Path());
        SetUp();
        c.breakIt(*this);
        EXPECT_THAT(Check(), ElementsAre(HasSubstr(c.expected))) << c.what;
    }
}

// Root checking the service's home: a file of root's there (a key made with openssl, the settings saved by
// an older build) is one the service's user cannot read, and is named with the command that gives it over.
TEST_F(ConfigurationCheck, RootIsToldWhichFilesTheHomesUserCouldNotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's home needs root to make";
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
    EXPECT_THAT(CheckHome(home.Path()), ElementsAre()); // all his: nothing to say
    test::WriteFile(home / "key.pem", "-----BEGIN PRIVATE KEY-----\n");
    ASSERT_EQ(::chmod((home / "key.pem").c_str(), 0600), 0);
    ASSERT_EQ(::chown((home / "Velisara.ini").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((home / "Velisara.ini").c_str(), 0640), 0);
    EXPECT_THAT(CheckHome(home.Path()),
                ::testing::UnorderedElementsAre(
                    HasSubstr("key.pem: файл пользователя uid 0 (права 0600): пользователь бота (uid 65534"),
                    HasSubstr("Velisara.ini: файл пользователя uid 0 (права 0640)")));
}

TEST_F(ConfigurationCheck, AHomeThatCannotBeWrittenIsAProblem) {
    const std::filesystem::path readOnly = home / "ro";
    std::filesystem::create_directory(readOnly);
    bool mounted = false;
    if (::geteuid() == 0) {
        // Root writes anywhere: a read-only file system of its own.
        if (::mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=8m") != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        mounted = true;
    }
    // The copy has to come before write access is taken away, in both branches.
    std::filesystem::copy(Data, readOnly, std::filesystem::copy_options::recursive);
    if (mounted) {
        // The remount turns the same tmpfs read-only and keeps the files just copied; a fresh
        // mount would hide them.
        ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m"), 0);
    } else {
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    const auto found = CheckHome(readOnly);
    // A folder cannot be removed while something is mounted on it, so the mount goes before the
    // test ends and the temporary home with it.
    if (mounted) {
        ::umount2(readOnly.c_str(), MNT_DETACH);
    }
    // Both checks look at the same single line, before and after its bracketed part, which is left
    // open.
    EXPECT_THAT(found, ElementsAre(HasSubstr(": в папку нельзя писать (")));
    EXPECT_THAT(found, ElementsAre(HasSubstr(
                           "): Stats, Flooders, LOXI, Activity и журналы диалогов не сохраняются")));
}

TEST_F(ConfigurationCheck, EveryProblemIsReportedNotJustTheFirst) {
    std::filesystem::remove(home / "OUTERS");
    std::filesystem::remove(home / "main.wrd");
    // An empty port counts as a problem beside the two missing files. The bot does not start
    // without main.wrd, yet the check must go on past it.
    SetSetting("ServerPort=6666", "ServerPort=");
    EXPECT_EQ(Check().size(), 3u);
}

} // namespace
} // namespace velisara
