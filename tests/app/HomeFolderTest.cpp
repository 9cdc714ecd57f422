#include "app/HomeFolder.h"

#include "support/TempDir.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An installed program: PREFIX/bin and the sample home in PREFIX/share/velisara.
class HomeFolderChoice : public ::testing::Test {
protected:
    TempDir root;
    std::filesystem::path bin = root / "prefix/bin";
    std::filesystem::path sample = root / "prefix/share/velisara";
    std::filesystem::path user = root / "user";
    void SetUp() override {
        for (const auto& folder : {bin, sample / "Smiles", user}) {
            std::filesystem::create_directories(folder);
        }
        WriteFile(sample / "Velisara.ini", "[Connection]\r\nServerPort=6666\r\n");
        WriteFile(sample / "Smiles" / "Smiles.ini", "[Options]\r\nCount=0\r\n");
    }
};

TEST_F(HomeFolderChoice, AnInstalledProgramMakesItsHomeUnderTheUsersDataFolderOnce) {
    const HomeFolder first = ChooseHome(std::nullopt, bin, nullptr, user.c_str());
    const auto home = user / ".local/share/velisara";
    EXPECT_EQ(first.Home, home);
    EXPECT_EQ(first.Note,
              "Домашняя папка: " + home.string() + " (заведена из образца " + sample.string() + ")");
    EXPECT_EQ(ReadFile(home / "Smiles" / "Smiles.ini"), "[Options]\r\nCount=0\r\n");
    // The second start keeps what the bot and the operator changed.
    WriteFile(home / "Velisara.ini", "changed");
    const HomeFolder again = ChooseHome(std::nullopt, bin, nullptr, user.c_str());
    EXPECT_EQ(again.Note, "Домашняя папка: " + home.string());
    EXPECT_EQ(ReadFile(home / "Velisara.ini"), "changed");
    // XDG_DATA_HOME, when absolute, says where the users' data go.
    EXPECT_EQ(ChooseHome(std::nullopt, bin, (root / "xdg").c_str(), user.c_str()).Home,
              root / "xdg/velisara");
    EXPECT_EQ(ChooseHome(std::nullopt, bin, "relative", user.c_str()).Home, home);
    EXPECT_THROW(ChooseHome(std::nullopt, bin, nullptr, nullptr), std::runtime_error);
}

TEST_F(HomeFolderChoice, AGivenHomeAlwaysWinsAndIsMadeFromTheSampleWhenEmpty) {
    const auto given = root / "given";
    const HomeFolder chosen = ChooseHome(given, bin, nullptr, user.c_str());
    EXPECT_EQ(chosen.Home, given);
    EXPECT_TRUE(std::filesystem::exists(given / "Velisara.ini"));
    EXPECT_FALSE(std::filesystem::exists(user / ".local"));
    // A home of its own is left as it is.
    WriteFile(given / "Velisara.ini", "mine");
    EXPECT_EQ(ChooseHome(given, bin, nullptr, user.c_str()).Note, "");
    EXPECT_EQ(ReadFile(given / "Velisara.ini"), "mine");
    // Written with "." and ".." steps or a final slash, it is the same folder, said without them.
    for (const std::filesystem::path& spelled :
         {given / ".", given / "", root / "given" / ".." / "given", given / "." / "." / ""}) {
        EXPECT_EQ(ChooseHome(spelled, bin, nullptr, user.c_str()).Home, given) << spelled;
    }
}

// The home made from the sample has the permissions the umask asks for, not the sample's: a service's
// files are private (UMask=0077).
TEST_F(HomeFolderChoice, AHomeMadeFromTheSampleTakesTheUmasksPermissions) {
    ::chmod((sample / "Velisara.ini").c_str(), 0644);
    const mode_t before = ::umask(077);
    const auto given = root / "private";
    ChooseHome(given, bin, nullptr, user.c_str());
    ::umask(before);
    struct stat status {};
    ASSERT_EQ(::stat((given / "Velisara.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((given / "Smiles").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A console or a command to a running bot names the home it would have, and makes none.
TEST_F(HomeFolderChoice, AProgramThatOnlyTalksToABotMakesNoHome) {
    EXPECT_EQ(ChooseHome(std::nullopt, bin, nullptr, user.c_str(), false).Home,
              user / ".local/share/velisara");
    EXPECT_EQ(ChooseHome(root / "given", bin, nullptr, user.c_str(), false).Home, root / "given");
    EXPECT_FALSE(std::filesystem::exists(user / ".local"));
    EXPECT_FALSE(std::filesystem::exists(root / "given"));
}

// A home that is there but is no folder, or may not be entered, is refused with that reason, not made.
TEST_F(HomeFolderChoice, AHomeThatIsAFileOrMayNotBeEnteredIsRefusedForWhatItIs) {
    WriteFile(root / "file", "");
    const auto refusal = [&](const std::filesystem::path& home) {
        try {
            ChooseHome(home, bin, nullptr, user.c_str());
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("(made)");
    };
    EXPECT_EQ(refusal(root / "file"), "домашняя папка «" + (root / "file").string() +
                                          "» — не папка, а файл: укажите папку (--home ПАПКА)");
    if (::geteuid() != 0) { // root may enter any folder
        std::filesystem::create_directory(root / "closed");
        ::chmod((root / "closed").c_str(), 0600);
        EXPECT_EQ(refusal(root / "closed"),
                  "не удаётся открыть домашнюю папку «" + (root / "closed").string() + "»: нет прав доступа");
        ::chmod((root / "closed").c_str(), 0700);
    }
}

TEST_F(HomeFolderChoice, AProgramFolderThatIsAHomeStaysTheHome) {
    // A build or a copied program: its own folder holds the settings and can be written.
    WriteFile(bin / "Velisara.ini", "");
    EXPECT_EQ(ChooseHome(std::nullopt, bin, nullptr, user.c_str()).Home, bin);
    // Without a sample beside it, the program's folder is the home as before.
    std::filesystem::remove_all(root / "prefix/share");
    std::filesystem::remove(bin / "Velisara.ini");
    const HomeFolder chosen = ChooseHome(std::nullopt, bin, nullptr, user.c_str());
    EXPECT_EQ(chosen.Home, bin);
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

TEST(HomeLock, ASecondClaimOnAHomeIsRefusedWithTheHoldersProcessAndFreedWithTheFirst) {
    test::TempDir home;
    {
        const HomeLock first = HomeLock::Take(home.Path());
        EXPECT_EQ(test::ReadFile(home / "velisara.lock"), std::to_string(::getpid()) + "\n");
        try {
            HomeLock::Take(home.Path());
            ADD_FAILURE() << "a second claim was granted";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what())
                          .find("уже работает другой бот (процесс " + std::to_string(::getpid()) + ")"),
                      std::string::npos)
                << refused.what();
        }
    }
    EXPECT_NO_THROW(HomeLock::Take(home.Path()));
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

std::string RefusalOf(const std::filesystem::path& home) {
    try {
        HomeLock::Take(home);
    } catch (const std::runtime_error& refused) {
        return refused.what();
    }
    return "";
}

// What another user may have put at the lock file's name is neither written nor believed.
TEST(HomeLock, OnlyARegularFileOfTheBotsUserIsTakenOrBelieved) {
    test::TempDir home;
    test::TempDir elsewhere;
    const std::filesystem::path lock = home / "velisara.lock";
    {
        const HomeLock taken = HomeLock::Take(home.Path());
        struct stat status {};
        ASSERT_EQ(::stat(lock.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    // An old lock file open to everybody is closed.
    ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
    { const HomeLock taken = HomeLock::Take(home.Path()); }
    struct stat status {};
    ASSERT_EQ(::stat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // An earlier run's lock file is not written into: a new one made now takes its place.
    test::WriteFile(lock, "4711\n");
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const int earlier = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat before {};
    ASSERT_EQ(::fstat(earlier, &before), 0);
    {
        const HomeLock taken = HomeLock::Take(home.Path());
        struct stat now {};
        ASSERT_EQ(::stat(lock.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, before.st_ino);
        EXPECT_EQ(test::ReadFile(lock), std::to_string(::getpid()) + "\n");
        char old[16] = {};
        EXPECT_EQ(::pread(earlier, old, sizeof old, 0), 5);
        EXPECT_EQ(std::string(old), "4711\n");
        // Whoever opened the earlier file before it was replaced finds it taken too.
        EXPECT_NE(::flock(earlier, LOCK_EX | LOCK_NB), 0);
    }
    ::close(earlier);
    // A hard link to another file of the user's (its settings, a key): refused, and the file keeps what it
    // holds.
    std::filesystem::remove(lock);
    test::WriteFile(home / "Velisara.ini", "[User]\r\nCompName=x\r\n");
    ASSERT_EQ(::link((home / "Velisara.ini").c_str(), lock.c_str()), 0);
    EXPECT_NE(RefusalOf(home.Path()).find("жёсткая ссылка"), std::string::npos) << RefusalOf(home.Path());
    EXPECT_EQ(test::ReadFile(home / "Velisara.ini"), "[User]\r\nCompName=x\r\n");

    // A link to another file: the file keeps what it holds.
    std::filesystem::remove(lock);
    test::WriteFile(elsewhere / "precious", "root's own\n");
    std::filesystem::create_symlink(elsewhere / "precious", lock);
    EXPECT_NE(RefusalOf(home.Path()).find("символическая ссылка"), std::string::npos)
        << RefusalOf(home.Path());
    EXPECT_EQ(test::ReadFile(elsewhere / "precious"), "root's own\n");
    EXPECT_FALSE(RecordedSocket(home.Path()));
    // A link to an endless file is not read.
    std::filesystem::remove(lock);
    std::filesystem::create_symlink("/dev/zero", lock);
    EXPECT_FALSE(RecordedSocket(home.Path()));
    // A FIFO does not hold the bot up.
    std::filesystem::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    EXPECT_NE(RefusalOf(home.Path()).find("не обычный файл"), std::string::npos) << RefusalOf(home.Path());
    EXPECT_FALSE(RecordedSocket(home.Path()));
    // A lock file of any length is read only as far as a real one goes.
    std::filesystem::remove(lock);
    test::WriteFile(lock, "12\n/run/velisara/control\n" + std::string(10 * 1024 * 1024, 'x'));
    EXPECT_EQ(RecordedSocket(home.Path()), std::filesystem::path("/run/velisara/control"));
    test::WriteFile(lock, "12\n" + std::string(10 * 1024 * 1024, '/') + "\n");
    EXPECT_FALSE(RecordedSocket(home.Path()));

    if (::geteuid() == 0) {
        // Another user's file, as a member of the home's group could put there.
        test::WriteFile(lock, "12\n/tmp/theirs/control\n");
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        EXPECT_NE(RefusalOf(home.Path()).find("файл другого пользователя (uid 65534)"), std::string::npos)
            << RefusalOf(home.Path());
        EXPECT_FALSE(RecordedSocket(home.Path()));
        // ...unless that user owns the home: then the file is the home's own.
        ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
        EXPECT_EQ(RecordedSocket(home.Path()), std::filesystem::path("/tmp/theirs/control"));
        ASSERT_EQ(::chown(home.Path().c_str(), 0, 0), 0);
    }
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

// A home the bot's user cannot write (here a folder of root's, for a bot running as nobody) is locked in
// the user's runtime folder: a second bot on it is refused as on any home, and without a runtime folder
// the home is refused with the reason. Run in a child that gives up root.
TEST(HomeLock, AHomeThatCannotBeWrittenIsLockedInTheRuntimeFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home its user cannot write needs another user's folder: run as root";
    }
    test::TempDir home; // root's, 0700 until opened to all below
    test::TempDir runtime;
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(runtime.Path().c_str(), 65534, 65534), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(90);
        }
        const auto refusal = [&] {
            try {
                HomeLock::Take(home.Path());
            } catch (const std::runtime_error& refused) {
                return std::string(refused.what());
            }
            return std::string();
        };
        ::unsetenv("RUNTIME_DIRECTORY");
        ::unsetenv("XDG_RUNTIME_DIR");
        if (refusal().find("нельзя записать файл блокировки") == std::string::npos) {
            ::_exit(1); // without a runtime folder the home is refused, saying why
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        try {
            const HomeLock first = HomeLock::Take(home.Path());
            if (refusal().find("уже работает другой бот (процесс " + std::to_string(::getpid()) + ")") ==
                std::string::npos) {
                ::_exit(2); // a second bot on the same home was let in
            }
        } catch (const std::exception&) {
            ::_exit(3);
        }
        ::_exit(refusal().empty() ? 0 : 4); // the first bot gone, the home is free again
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(home / "velisara.lock")); // nothing was written in the home
}

} // namespace
} // namespace velisara
