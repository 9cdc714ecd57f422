#include "app/HomeFolder.h"

#include "support/TempDir.h"

#include <sys/stat.h>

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
