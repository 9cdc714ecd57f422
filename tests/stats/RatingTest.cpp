/*
 * Checks the rating reply, which names a leader for posts, symbols, questions, exclamations, good
 * smiles and bad smiles, one line each. Store builds the text of a "Flooders" file, and ReplyLines
 * writes it to a temporary folder and splits the reply made from it. Percentages are cut to four
 * characters before the wording is chosen, so the tests probe values on both sides of that cut.
 */
#include "stats/Rating.h"

#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::WriteFile;

struct Counts {
    const char* name;
    int posts, symbols, quests, excls, good, bad;
};

// Five lines stand before the first record, and each record is an empty line, its name and seven
// keys. ReplyRating depends on this layout: two surplus empty lines at the end are enough to make
// it throw.
std::string Store(std::initializer_list<Counts> records) {
    std::string text = "p1\r\np2\r\np3\r\np4\r\np5\r\n";
    for (const Counts& r : records) {
        text += "\r\n[" + std::string(r.name) + "]\r\nFrom=pc\r\nPosts=" + std::to_string(r.posts) +
                "\r\nSymbols=" + std::to_string(r.symbols) + "\r\nQuests=" + std::to_string(r.quests) +
                "\r\nExcls=" + std::to_string(r.excls) + "\r\nGoodSmiles=" + std::to_string(r.good) +
                "\r\nBadSmiles=" + std::to_string(r.bad) + "\r\n";
    }
    return text;
}

std::vector<std::string> ReplyLines(const std::string& store) {
    test::TempDir dir;
    WriteFile(dir / "Flooders", store);
    const std::string reply = Cp1251ToUtf8(ReplyRating(dir / "Flooders"));
    std::vector<std::string> lines;
    // Text after the last line end is dropped, so a result of six lines also shows that the sixth
    // one is terminated.
    for (std::size_t at = 0, end; (end = reply.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(reply.substr(at, end - at));
    }
    return lines;
}

TEST(RatingPercent, GeneralFormatCutToFourCharacters) {
    EXPECT_EQ(RatingPercent(100.0 / 3), "33.3");
    EXPECT_EQ(RatingPercent(100), "100");
    EXPECT_EQ(RatingPercent(6.25), "6.25");
    // The text "20.05" loses its last character and is not rounded up; in the same way 123.4 is
    // left with a bare point.
    EXPECT_EQ(RatingPercent(20.05), "20.0");
    EXPECT_EQ(RatingPercent(123.4), "123.");
}

TEST(ReplyRating, LeadersAndTiersByTheCutPercentage) {
    // A and B tie on posts, and A leads as the first in the store. Of A's 1000 posts, 200 make
    // 20%, 201 make 20.1% and 1234 make 123.4%, shown as "123.". Nobody has a bad smile, so the
    // last line has an empty name and 0%.
    const auto lines = ReplyLines(Store({{"A", 1000, 5, 200, 201, 1234, 0}, {"B", 1000, 90, 10, 10, 10, 0}}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "Итак, самый разговорчивый пользователь нашего чата - A. Сообщений в общий чат: 1000");
    EXPECT_EQ(lines[1],
              "Самые длинные послания пишет пользователь B, Так как в них больше всего символов - 90");
    EXPECT_EQ(lines[2],
              "Похоже, что самым любопытным пользователем является A, так как в его сообщениях 20% были со "
              "знаком вопроса...");
    EXPECT_EQ(lines[3],
              "Самым крикливым пользователем является A. 20.1% его сообщений, по моим скромным подсчётам, "
              "содержат восклицательный знак!!");
    EXPECT_EQ(lines[4],
              "Самый лучший план :canab_fly: в нашем чате у пользователя A. Он глупо хихикал в 123.% всех "
              "своих сообщений :)");
    EXPECT_EQ(lines[5],
              "И, наконец, самый грустный пользователь нашего чата - . В его сообщениях оказалось 0 грустных "
              "смайликов, что составляет 0% от всех сообщений, отправленных этим пользователем :(");
}

TEST(ReplyRating, TierBoundaries) {
    // The first wording holds up to and including 20, the second up to and including 50. The cut
    // value decides: 401 of 2000 stays in the first, although 20.05 is above 20.
    const struct {
        int posts, quests;
        const char* start;
    } cases[] = {
        {1000, 200, "Похоже, что самым любопытным"}, // 20
        {1000, 201, "Больше всех вопросы задаёт"},   // 20.1
        {1000, 500, "Больше всех вопросы задаёт"},   // 50
        {60, 30, "Больше всех вопросы задаёт"},      // 50
        {2000, 401, "Похоже, что самым любопытным"}, // 20.05 is shown as 20.0
        {1000, 501, "Похоже, что самым глупым"},     // 50.1
    };
    for (const auto& c : cases) {
        const auto lines = ReplyLines(Store({{"A", c.posts, 1, c.quests, 0, 0, 0}}));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[2].rfind(c.start, 0), 0u) << c.quests << "/" << c.posts << ": " << lines[2];
    }
    // Ties go to the record that stands first; the percentage is of the leader's own posts.
    const auto lines = ReplyLines(Store({{"A", 5, 1, 1, 0, 0, 3}, {"B", 5, 1, 1, 0, 0, 3}}));
    EXPECT_NE(lines[0].find("- A."), std::string::npos);
    // 3 of A's own 5 posts make 60%; measured against all 10 posts it would be 30%.
    EXPECT_NE(lines[5].find(
                  "в постоянной депрессии находится пользователь A. В его сообщениях 3 грустных смайликов, "
                  "что составляет аж 60% от всех отправленных им сообщений :("),
              std::string::npos);
}

TEST(ReplyRating, FailsOnAMissingStoreNoRecordsOrBrokenCounters) {
    test::TempDir dir;
    EXPECT_THROW(ReplyRating(dir / "Flooders"), FileError);
    WriteFile(dir / "Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n");
    EXPECT_THROW(ReplyRating(dir / "Flooders"), std::runtime_error);
    WriteFile(dir / "Flooders", Store({{"A", 1, 1, 0, 0, 0, 0}}) + "\r\n");
    EXPECT_NO_THROW(ReplyRating(dir / "Flooders")); // one extra empty line is harmless
    WriteFile(dir / "Flooders", Store({{"A", 1, 1, 0, 0, 0, 0}}) + "\r\n\r\n");
    EXPECT_THROW(ReplyRating(dir / "Flooders"), std::runtime_error);
    // A leads with 2 questions but has 0 posts to divide by, which is an error and not a share of
    // 0%.
    WriteFile(dir / "Flooders", Store({{"A", 0, 1, 2, 0, 0, 0}}));
    EXPECT_THROW(ReplyRating(dir / "Flooders"), std::domain_error);
}

} // namespace
} // namespace velisara
