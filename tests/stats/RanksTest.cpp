/*
 * Checks how the "!нелох" counts are kept in an INI store and shown as a top ten. The tests count
 * through a KeptIniFile and then look at the file itself, either as raw text or through
 * ReplyNeloxTopTen, which takes the path and not the store object. The file has to exist before
 * the first count, even if it is empty.
 */
#include "stats/Ranks.h"

#include "core/Cp1251.h"
#include "core/KeptIniFile.h"
#include "core/TextFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::WriteFile;

TEST(Nelox, CountsOnlyFromTheComputerThatMadeTheRecord) {
    test::TempDir dir;
    const auto path = dir / "LOXI";
    KeptIniFile store(path, false);
    EXPECT_THROW(CountNelox(store, "pc1", "A"), FileError);
    WriteFile(path, "");
    for (int i = 0; i < 3; ++i) {
        CountNelox(store, "pc1", cp1251("Гость."));
    }
    CountNelox(store, "pc2", cp1251("Гость")); // another computer: nothing
    CountNelox(store, "pc1", cp1251("гОСТЬ")); // case does not matter for the name
    // The record is named without the full stop of "Гость.", and pc2 adds nothing, so Posts is 3 +
    // 1 = 4.
    EXPECT_EQ(ReadFile(path), cp1251("\r\n[Гость]\r\nFrom=pc1\r\nPosts=4\r\n"));
}

TEST(Nelox, TheListIsHighestFirstWithLaterRecordsFirstOnTies) {
    test::TempDir dir;
    const auto path = dir / "LOXI";
    WriteFile(path, "");
    KeptIniFile store(path, false);
    const std::pair<const char*, int> users[] = {{"A", 4}, {"B", 7}, {"C", 7}};
    for (const auto& [nick, count] : users) {
        for (int i = 0; i < count; ++i) {
            CountNelox(store, "pc", nick);
        }
    }
    // A nick of 60 characters, which the list cuts to 50; its single count puts it fourth.
    CountNelox(store, "pc", std::string(60, 'L'));
    const std::string heading = "10 первых НЕлохов нашего чата:\r\n";
    // Both accepted texts contain "10", which needs no space before it and may end a longer
    // number.
    EXPECT_TRUE(IsNeloxTopTen(cp1251("!нелох 2010")));
    EXPECT_TRUE(IsNeloxTopTen(cp1251("!нелох10")));
    EXPECT_FALSE(IsNeloxTopTen(cp1251("!нелох 1")));
    const std::string list = Cp1251ToUtf8(ReplyNeloxTopTen(path));
    EXPECT_EQ(list,
              heading +
                  "1: C   - НЕлох 7й ступени.\r\n2: B   - НЕлох 7й ступени.\r\n3: A   - НЕлох 4й ступени.\r\n"
                  "4: " +
                  std::string(50, 'L') +
                  "   - НЕлох 1й ступени.\r\n5: \r\n6: \r\n7: \r\n8: \r\n9: \r\n10: \r\n");
    WriteFile(path, "");
    // With no records the first place is still written out, with an empty nick and rank 0.
    EXPECT_EQ(
        Cp1251ToUtf8(ReplyNeloxTopTen(path)).substr(heading.size()),
        "1:    - НЕлох 0й ступени.\r\n2: \r\n3: \r\n4: \r\n5: \r\n6: \r\n7: \r\n8: \r\n9: \r\n10: \r\n");
    WriteFile(path, "\r\n[A]\r\nFrom=pc\r\nPosts=many\r\n");
    EXPECT_THROW(ReplyNeloxTopTen(path), std::runtime_error);
    EXPECT_THROW(ReplyNeloxTopTen(dir / "missing"), FileError);
}

} // namespace
} // namespace velisara
