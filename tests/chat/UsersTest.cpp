#include "chat/Users.h"

#include "core/TextFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

void Take(TUsers& users, int n, const std::string& comp, const std::string& nick) {
    users[n].Present = true;
    users[n].CompName = comp;
    users[n].Nick = nick;
}

TEST(TUsers, FindsRecordsByComputerNameAndNickAndTheFirstFreeOne) {
    TUsers users;
    EXPECT_EQ(users.FirstFree(), 1);
    EXPECT_EQ(users.FindById("pc1"), -1);
    Take(users, 1, "pc1", "A");
    Take(users, 2, "pc2", "B");
    Take(users, 3, "pc3", "C");
    users[2].Present = false; // B leaves
    EXPECT_EQ(users.FirstFree(), 2);
    EXPECT_EQ(users.FindById("pc2"), -1);
    EXPECT_EQ(users[2].Nick, "B");
    EXPECT_EQ(users.FindByNick("B"), 2); // present or not
    Take(users, 4, "pc4", "B");
    EXPECT_EQ(users.FindByNick("B"), 2);
    EXPECT_EQ(users.FindById("PC1"), -1); // exact bytes
    for (int n = 1; n <= MaxUsers; ++n) {
        users[n].Present = true;
    }
    EXPECT_EQ(users.FirstFree(), -1);
}

TEST(IsOuter, ReadsTheListAtEveryCheckLineByLine) {
    test::TempDir dir;
    const auto outers = dir / "OUTERS";
    test::WriteFile(outers, "127.0.0.1/LOCALHOST\r\n\r\n");
    EXPECT_TRUE(IsOuter(dir.Path(), "127.0.0.1/LOCALHOST"));
    EXPECT_FALSE(IsOuter(dir.Path(), "127.0.0.1/localhost"));
    EXPECT_TRUE(IsOuter(dir.Path(), ""));
    test::WriteFile(outers, "");
    EXPECT_TRUE(IsOuter(dir.Path(), ""));
    EXPECT_FALSE(IsOuter(dir.Path(), "127.0.0.1/LOCALHOST"));
    test::WriteFile(outers, "a\r\nb");
    EXPECT_TRUE(IsOuter(dir.Path(), "b"));
    EXPECT_FALSE(IsOuter(dir.Path(), ""));
    std::filesystem::remove(outers);
    EXPECT_THROW(IsOuter(dir.Path(), "a"), FileError);
}

TEST(ReadTextLines, SplitsOnEveryLineEndAndReadsAtLeastOneLine) {
    test::TempDir dir;
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        test::WriteFile(dir / "f", c.text);
        EXPECT_EQ(ReadTextLines(dir / "f"), c.lines) << c.text.size();
    }
    std::filesystem::create_directory(dir / "folder");
    EXPECT_THROW(ReadTextLines(dir / "folder"), FileError);
}

} // namespace
} // namespace velisara
