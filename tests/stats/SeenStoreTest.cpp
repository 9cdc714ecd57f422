#include "stats/SeenStore.h"

#include "core/Clock.h"
#include "core/Cp1251.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using Deed = SeenRecord::Deed;

LocalTime At(int day, int hour, int minute) {
    return LocalTime{2024, 12, day, hour, minute, 0, 0, 6};
}

TEST(SeenStore, KeepsTheLastDeedOfEachNickAcrossASaveAndANewStart) {
    test::TempDir home;
    {
        SeenStore seen(home / "Seen");
        seen.Note(cp1251("Вася"), Deed::Came, At(21, 14, 3));
        seen.Note(cp1251("Вася"), Deed::Spoke, At(21, 14, 5));
        seen.Note(cp1251("Вася"), Deed::RenamedTo, At(21, 15, 0), cp1251("Петя"));
        seen.Note(cp1251("Петя"), Deed::RenamedFrom, At(21, 15, 0), cp1251("Вася"));
        seen.Note("bad]nick", Deed::Came, At(21, 15, 0)); // no section can hold it: not kept
        EXPECT_TRUE(seen.Pending());
        seen.SavePending();
        EXPECT_FALSE(seen.Pending());
    }
    SeenStore again(home / "Seen");
    EXPECT_EQ(again.Size(), 2u);
    const auto vasya = again.Find(cp1251("Вася"));
    ASSERT_TRUE(vasya);
    EXPECT_EQ(vasya->What, Deed::RenamedTo);
    EXPECT_EQ(Cp1251ToUtf8(SeenReply(cp1251("Вася"), false, vasya)),
              "Вася был в чате 21.12.2024 15:00: сменил ник на Петя");
    EXPECT_EQ(Cp1251ToUtf8(SeenReply(cp1251("Петя"), true, again.Find(cp1251("Петя")))),
              "Петя сейчас в чате");
    EXPECT_EQ(Cp1251ToUtf8(SeenReply(cp1251("Оля"), false, again.Find(cp1251("Оля")))),
              "Ника Оля я в чате не видела");
}

TEST(SeenStore, AtMostTenThousandNicksTheOneSeenLongestAgoForgottenFirst) {
    test::TempDir home;
    SeenStore seen(home / "Seen");
    seen.Note("oldest", Deed::Came, At(1, 0, 0));
    for (std::size_t i = 0; i + 1 < SeenStore::MostNicks; ++i) {
        seen.Note("n" + std::to_string(i), Deed::Spoke, At(2 + static_cast<int>(i % 20), 10, 0));
    }
    EXPECT_EQ(seen.Size(), SeenStore::MostNicks);
    seen.Note("oldest", Deed::Spoke, At(25, 0, 0)); // seen again: now the newest
    seen.Note("newcomer", Deed::Came, At(26, 0, 0));
    EXPECT_EQ(seen.Size(), SeenStore::MostNicks);
    EXPECT_TRUE(seen.Find("oldest"));
    EXPECT_TRUE(seen.Find("newcomer"));
    EXPECT_FALSE(seen.Find("n0")); // one of those seen on the 2nd went
    seen.SavePending();
    SeenStore again(home / "Seen");
    EXPECT_EQ(again.Size(), SeenStore::MostNicks);
}

// A busy chat changes the records all the time: a whole store is written again only after its gap, and a
// talker who keeps talking within a minute changes nothing.
TEST(SeenStore, AChangedStoreIsDueOnlyAfterItsGapAndATalkerWithinAMinuteChangesNothing) {
    test::TempDir home;
    SeenStore seen(home / "Seen");
    EXPECT_FALSE(seen.SaveDue());
    seen.Note(cp1251("Вася"), Deed::Spoke, At(21, 14, 3));
    EXPECT_TRUE(seen.SaveDue()); // never saved
    seen.SavePending();
    seen.Note(cp1251("Вася"), Deed::Spoke, LocalTime{2024, 12, 21, 14, 3, 59, 0, 6});
    EXPECT_FALSE(seen.Pending());
    seen.Note(cp1251("Вася"), Deed::Spoke, At(21, 14, 4));
    EXPECT_TRUE(seen.Pending());
    EXPECT_FALSE(seen.SaveDue()); // saved a moment ago
    seen.SavePending();
    EXPECT_EQ(SeenStore(home / "Seen").Find(cp1251("Вася"))->When, "21.12.2024 14:04");
}

} // namespace
} // namespace velisara
