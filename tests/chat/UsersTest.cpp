/*
 * Exercises the table of user records, the OUTERS list and the text line reader behind its kind of
 * file. Table checks set records directly by index and then search them, while list checks change
 * the file in a temporary folder and ask Contains after each change. The order of those steps
 * matters, because an answer depends on whether the list looks at the file again or still holds
 * the lines of a batch.
 */
#include "chat/Users.h"

#include "core/TextFile.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

// Sets the record through operator[] alone and never calls NoteFilled, so a test that needs the
// filled range known must call it as well.
void Take(UserTable& users, int n, const std::string& comp, const std::string& nick) {
    users[n].Present = true;
    users[n].CompName = comp;
    users[n].Nick = nick;
}

TEST(UserTable, FindsRecordsByComputerNameAndNickAndTheFirstFreeOne) {
    UserTable users;
    // Records are numbered from 1, and -1 means that nothing was found.
    EXPECT_EQ(users.FirstFree(), 1);
    EXPECT_EQ(users.FindById("pc1"), -1);
    Take(users, 1, "pc1", "A");
    Take(users, 2, "pc2", "B");
    Take(users, 3, "pc3", "C");
    // Only the flag is dropped. The names stay in the record, so the nick search still finds it
    // while the computer name search passes over it.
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

TEST(UserTable, ClearEmptiesEveryFilledRecord) {
    UserTable users;
    Take(users, 1, "pc1", "A");
    Take(users, 3, "pc3", "C");
    users[3].LastCounter = "7";
    // Record 2 stays unfilled, so Clear has to reach record 3 across a gap.
    users.NoteFilled(3);
    users.Clear();
    EXPECT_EQ(users.HighestFilled(), 0);
    EXPECT_EQ(users.FirstFree(), 1);
    EXPECT_EQ(users.FindByNick("C"), -1);
    EXPECT_EQ(users[3].LastCounter, "");
    EXPECT_FALSE(users[1].Present);
}

TEST(OutersList, ReadsTheListLineByLineAndAgainWhenTheFileChanges) {
    test::TempDir dir;
    const auto outers = dir / "OUTERS";
    OutersList list(dir.Path());
    EXPECT_THROW(list.Contains("a"), FileError); // no file yet
    test::WriteFile(outers, "127.0.0.1/LOCALHOST\r\n\r\n");
    EXPECT_TRUE(list.Contains("127.0.0.1/LOCALHOST"));
    EXPECT_FALSE(list.Contains("127.0.0.1/localhost")); // exact bytes
    // The second line end closes an empty line, which counts as an entry of its own.
    EXPECT_TRUE(list.Contains(""));
    // Edits count from the next check: in place, to the same size, and by a new file renamed over it.
    test::WriteFile(outers, "127.0.0.1/LOCALHOSX\r\n\r\n");
    // The new text has the old size, and both writes may fall within one time step; the added
    // second makes the times differ.
    std::filesystem::last_write_time(outers,
                                     std::filesystem::last_write_time(outers) + std::chrono::seconds(1));
    EXPECT_FALSE(list.Contains("127.0.0.1/LOCALHOST"));
    test::WriteFile(dir / "new", "a\r\nb");
    std::filesystem::rename(dir / "new", outers);
    EXPECT_TRUE(list.Contains("b"));
    EXPECT_FALSE(list.Contains(""));
    std::filesystem::permissions(outers, std::filesystem::perms::none);
    if (::geteuid() != 0) {
        EXPECT_THROW(list.Contains("a"), FileError); // unreadable now: not answered from the old lines
    }
    std::filesystem::remove(outers);
    EXPECT_THROW(list.Contains("a"), FileError);
}

TEST(OutersList, InABatchTheFileIsLookedAtOnceAndAfterItAgain) {
    test::TempDir dir;
    const auto outers = dir / "OUTERS";
    OutersList list(dir.Path());
    list.BeginBatch();
    EXPECT_THROW(list.Contains("a"), FileError); // a failed look is no look: the next check tries again
    test::WriteFile(outers, "a\r\n");
    EXPECT_TRUE(list.Contains("a"));
    test::WriteFile(dir / "new", "b\r\n");
    std::filesystem::rename(dir / "new", outers);
    EXPECT_TRUE(list.Contains("a")); // the batch's messages were all read before the edit
    list.EndBatch();
    EXPECT_TRUE(list.Contains("b"));
    list.BeginBatch();
    // Both texts are three bytes long, but the old file lives on under another name, so the new
    // OUTERS is a different file.
    std::filesystem::rename(outers, dir / "old");
    test::WriteFile(outers, "c\r\n");
    EXPECT_TRUE(list.Contains("c")); // the next batch's first check sees the edit
    list.EndBatch();
}

TEST(ReadTextLines, SplitsOnEveryLineEndAndReadsAtLeastOneLine) {
    test::TempDir dir;
    // A final line end closes its line without opening another, and "\r\n" counts as one end, not
    // two.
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
