/*
 * Checks the per-user message counts from a post to the stored text and the chat replies. Post
 * sends a message through UpdateUserStats and then SavePending, since the counts wait in the
 * fixture's KeptIniFile until they are saved. The tests then compare the whole file with the
 * preamble plus the text Record builds, so a stray byte or a second record fails them. The reply
 * tests read the same file through ReplyUserStats and ReplyTopTen.
 */
#include "stats/UserStats.h"

#include "core/Cp1251.h"
#include "core/KeptIniFile.h"
#include "core/TextFile.h"
#include "stats/TopTen.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::WriteFile;

// Five lines stand before the first record. A record takes nine: a blank line, the section line
// and seven keys.
const std::string Preamble = "p1\r\np2\r\np3\r\np4\r\np5\r\n";

class UserStats : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path store = dir / "Flooders";
    // Members are initialised in the order declared, so store needs dir above it and kept needs
    // store. kept is built before SetUp writes the file.
    KeptIniFile kept{store, false};
    void SetUp() override { WriteFile(store, Preamble); }
    // Converts to CP1251 first, where a Cyrillic letter is one byte: "Привет :)" counts 9 symbols.
    void Post(const std::string& nick, const std::string& text, const std::string& computer = "pc1") {
        UpdateUserStats(kept, computer, cp1251(nick), cp1251(text));
        kept.SavePending();
    }
    static std::string Record(const std::string& name, const std::string& from, int posts, int symbols,
                              int quests, int excls, int good, int bad) {
        return "\r\n[" + name + "]\r\nFrom=" + from + "\r\nPosts=" + std::to_string(posts) +
               "\r\nSymbols=" + std::to_string(symbols) + "\r\nQuests=" + std::to_string(quests) +
               "\r\nExcls=" + std::to_string(excls) + "\r\nGoodSmiles=" + std::to_string(good) +
               "\r\nBadSmiles=" + std::to_string(bad) + "\r\n";
    }
};

TEST_F(UserStats, RecordsAreAppendedAndUpdatedInPlace) {
    Post("[Гость.]", "Привет :)");
    EXPECT_EQ(ReadFile(store), Preamble + Record(cp1251("Гость"), "pc1", 1, 9, 0, 0, 0, 0));
    // The 14 symbols bring 9 to 23, and ":))" holds both ":)" and "))", hence two good smiles.
    // From and the spelling of the name stay as the first post set them.
    Post("гость", "Как дела?! :))", "pc2"); // names compare without regard to case
    EXPECT_EQ(ReadFile(store), Preamble + Record(cp1251("Гость"), "pc1", 2, 23, 1, 1, 2, 0));
    Post("Ann", "lol lol lol LOL"); // a first message never counts smiles
    // 15 and 22 symbols make 37. The four closing brackets add one good smile beside "=)", so a
    // smile counts once per message however often it occurs; ":-((" gives two bad ones, ":-(" and
    // "((".
    Post("Ann", ":-(( :crybaby: =) ))))");
    EXPECT_EQ(ReadFile(store), Preamble + Record(cp1251("Гость"), "pc1", 2, 23, 1, 1, 2, 0) +
                                   Record("Ann", "pc1", 2, 37, 0, 0, 2, 3));
    // The section line of record k stands at line 9k - 2 and its "Posts" line at 9k.
    const auto lines = ReadTextLines(store);
    EXPECT_EQ(lines[15], "[Ann]");
    EXPECT_EQ(lines[17], "Posts=2");
}

// Each smile of the lists on its own, in a message of its own, counts once in its list.
TEST_F(UserStats, EverySmileOfTheListsCountsOnItsOwn) {
    // Uses up the message that creates the record, so that the ":)" below already counts.
    Post("Ann", "first");
    // Reads the file anew at each call; -1 tells a missing key from a count of 0.
    const auto count = [&](const char* key) { return IniFile(store).ReadInteger("Ann", key, -1); };
    int good = 0;
    for (const char* smile : {":)", ":-)", "=)", "lol", "))"}) {
        Post("Ann", std::string("a ") + smile + " b");
        EXPECT_EQ(count("GoodSmiles"), ++good) << smile;
    }
    int bad = 0;
    for (const char* smile : {"((", ":crybaby:", ":(", ":-("}) {
        Post("Ann", std::string("a ") + smile + " b");
        EXPECT_EQ(count("BadSmiles"), ++bad) << smile;
    }
    EXPECT_EQ(count("GoodSmiles"), good);
}

TEST_F(UserStats, AnEditBeforeTheSaveIsKeptAndTheCountsGoOnTopOfIt) {
    Post("Ann", "hi");
    UpdateUserStats(kept, "pc1", "Ann", "a?");
    UpdateUserStats(kept, "pc2", "Bob", "new");
    UpdateUserStats(kept, "pc2", "Bob", "again!");
    // Stands for an edit made from outside while three updates are pending. The save adds what was
    // counted since the last one to the figures now in the file: 100 + 1 posts and 200 + 2
    // symbols, not the 2 and 4 of the posts alone.
    WriteFile(store, Preamble + Record("Ann", "pc1", 100, 200, 0, 0, 0, 0));
    kept.SavePending();
    EXPECT_EQ(ReadFile(store),
              Preamble + Record("Ann", "pc1", 101, 202, 1, 0, 0, 0) + Record("Bob", "pc2", 2, 9, 0, 1, 0, 0));
}

TEST_F(UserStats, NamesAreCleanedAndCut) {
    const std::string longNick(120, 'n');
    Post(longNick, "x");
    // The dot, the brackets and the control bytes all go, which leaves "abcd".
    Post("a.b[c]\x01\x02\r\nd", "x");
    const auto lines = ReadTextLines(store);
    EXPECT_EQ(lines[6], "[" + std::string(100, 'n') + "]");
    EXPECT_EQ(lines[15], "[abcd]"); // a line break would break the record's nine lines
    EXPECT_EQ(CleanNick("[Гость.]"), "Гость");
}

TEST_F(UserStats, AMissingStoreIsAnErrorForANewRecord) {
    // Undoes SetUp. The post must fail without creating the file again.
    std::filesystem::remove(store);
    EXPECT_THROW(Post("Ann", "hi"), FileError);
    EXPECT_FALSE(std::filesystem::exists(store));
}

TEST_F(UserStats, TheReplyNamesTheUserAsTypedOrSaysThereIsNone) {
    Post("Гость", "0123456789");
    // The name has to stand in quotes; text after the closing quote is ignored. The lookup
    // disregards case, yet the reply repeats the name as typed.
    const struct {
        const char* message;
        const char* reply;
    } cases[] = {
        {"!юзер \"Гость\"",
         "Статистика пользователя Гость:\r\nКоличество постов: 1;\r\nКоличество символов: 10;"},
        {"!юзер \"гОСТЬ\" спасибо",
         "Статистика пользователя гОСТЬ:\r\nКоличество постов: 1;\r\nКоличество символов: 10;"},
        {"!юзер Гость", "Данных по данному пользователю нет либо его не существует!"},
        {"!юзер \"Никто\"", "Данных по данному пользователю нет либо его не существует!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(ReplyUserStats(store, cp1251(c.message))), c.reply) << c.message;
    }
    // A missing store gives the same answer as an unknown user, whereas ReplyTopTen throws.
    EXPECT_EQ(Cp1251ToUtf8(ReplyUserStats(dir / "missing", cp1251("!юзер \"Гость\""))),
              "Данных по данному пользователю нет либо его не существует!");
}

TEST_F(UserStats, TopTenListsTheMostPostsFirstAndLaterRecordsFirstOnTies) {
    const std::pair<const char*, int> users[] = {{"A", 5}, {"B", 9}, {"C", 9}};
    for (const auto& [nick, posts] : users) {
        for (int i = 0; i < posts; ++i) {
            Post(nick, "x");
        }
    }
    // Names are kept up to 100 characters in the store but cut to 50 in the list.
    Post(std::string(60, 'L'), "x");
    const std::string reply = ReplyTopTen(store);
    EXPECT_EQ(reply, cp1251("10 первых флудеров нашего чата:\r\n") + "1: C\r\n2: B\r\n3: A\r\n4: " +
                         std::string(50, 'L') + "\r\n5: \r\n6: \r\n7: \r\n8: \r\n9: \r\n10: \r\n");
    WriteFile(store, Preamble);
    EXPECT_EQ(ReplyTopTen(store),
              cp1251("10 первых флудеров нашего чата:\r\n") +
                  "1: \r\n2: \r\n3: \r\n4: \r\n5: \r\n6: \r\n7: \r\n8: \r\n9: \r\n10: \r\n");
}

TEST_F(UserStats, TopTenFailsWithoutTheStoreOrWithABrokenPostsLine) {
    EXPECT_THROW(ReplyTopTen(dir / "missing"), FileError);
    WriteFile(store, Preamble + "\r\n[A]\r\nFrom=x\r\nPosts=many\r\nSymbols=1\r\n");
    EXPECT_THROW(ReplyTopTen(store), std::runtime_error);
}

} // namespace
} // namespace velisara
