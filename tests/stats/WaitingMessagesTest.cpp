#include "stats/WaitingMessages.h"

#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/TextFile.h"
#include "support/DiskBeforeEachSave.h"
#include "support/TempDir.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using Refusal = WaitingMessages::Refusal;

std::int64_t At(int year, int month, int day, int hour, int minute) {
    return LocalMinutes(LocalTime{year, month, day, hour, minute, 0, 0, 0});
}

TEST(WaitingMessages, WhenLeftSaysTodayYesterdayOrTheDateAcrossMonthsAndYears) {
    struct Case {
        std::int64_t left, now;
        const char* said;
    } cases[] = {
        {At(2024, 12, 21, 18, 2), At(2024, 12, 21, 23, 59), "сегодня в 18:02"},
        {At(2024, 12, 21, 18, 2), At(2024, 12, 22, 0, 0), "вчера в 18:02"},
        {At(2024, 12, 31, 23, 59), At(2025, 1, 1, 0, 1), "вчера в 23:59"},
        {At(2024, 2, 28, 9, 5), At(2024, 3, 1, 9, 0), "28.02.2024 в 09:05"}, // a leap year's 29th between
        {At(2023, 2, 28, 9, 5), At(2023, 3, 1, 9, 0), "вчера в 09:05"},
        {At(2024, 11, 30, 0, 0), At(2024, 12, 30, 0, 0), "30.11.2024 в 00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(WhenLeft(c.left, c.now)), c.said) << c.said;
    }
    EXPECT_EQ(At(2024, 3, 1, 0, 0) - At(2024, 2, 28, 0, 0), 2 * 1440);
}

TEST(WaitingMessages, AMessageIsKeptWholeAcrossANewStartUntilItIsTakenOut) {
    test::TempDir home;
    const std::string text = cp1251("Позвони мне\r\nзавтра: C:\\temp\\n = [1] ") + "\\";
    const std::int64_t now = At(2024, 12, 21, 18, 2);
    {
        WaitingMessages tell(home / "Tell");
        EXPECT_FALSE(tell.AnyFor(cp1251("Петя")));
        EXPECT_EQ(tell.Keep(cp1251("Петя"), cp1251("Вася"), text, now), Refusal::None);
        EXPECT_EQ(tell.Keep(cp1251("Петя"), cp1251("Оля"), "second", now + 1), Refusal::None);
        EXPECT_EQ(tell.Keep("[x]\r\ny", "z", "other", now + 2), Refusal::None);
    }
    struct stat status {};
    ASSERT_EQ(::stat((home / "Tell").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u); // private texts
    WaitingMessages again(home / "Tell");
    EXPECT_TRUE(again.AnyFor(cp1251("Петя")));
    EXPECT_FALSE(again.AnyFor(cp1251("петя"))); // nicks as the chat tells them apart
    const auto forPetya = again.For(cp1251("Петя"), now + 10);
    ASSERT_EQ(forPetya.size(), 2u);
    EXPECT_EQ(forPetya[0], (WaitingMessage{1, cp1251("Петя"), cp1251("Вася"), now, text}));
    EXPECT_EQ(forPetya[1].From, cp1251("Оля"));
    EXPECT_EQ(again.For("[x]\r\ny", now).size(), 1u);
    const auto removed = again.Remove({1, 2, 77});
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_FALSE(again.AnyFor(cp1251("Петя")));
    EXPECT_EQ(WaitingMessages(home / "Tell").All().size(), 1u);
}

TEST(WaitingMessages, TenForOneAThousandInAllAndThirtyDaysAtMost) {
    test::TempDir home;
    WaitingMessages tell(home / "Tell");
    const std::int64_t start = At(2024, 12, 1, 12, 0);
    for (std::size_t i = 0; i < WaitingMessages::MostForOne; ++i) {
        ASSERT_EQ(tell.Keep("one", "a", "m" + std::to_string(i), start), Refusal::None);
    }
    EXPECT_EQ(tell.Keep("one", "b", "eleventh", start), Refusal::TooManyForOne);
    std::vector<WaitingMessage> all = tell.All();
    for (std::size_t i = WaitingMessages::MostForOne; i < WaitingMessages::MostInAll; ++i) {
        all.push_back({static_cast<int>(i + 1), "r" + std::to_string(i), "a", start + 1, "m"});
    }
    test::WriteFile(home / "Tell", WaitingMessagesText(all)); // as a hand edit
    EXPECT_EQ(tell.Keep("newcomer", "a", "m", start + 2), Refusal::TooManyInAll);
    // The first ten are past their 30 days a minute later than the others: they go, and room is made.
    const std::int64_t month = start + WaitingMessages::LongestWaitMinutes + 1;
    std::vector<WaitingMessage> expired;
    EXPECT_TRUE(tell.For("one", month, &expired).empty());
    EXPECT_EQ(expired.size(), WaitingMessages::MostForOne);
    EXPECT_EQ(tell.Keep("newcomer", "a", "m", month, &expired), Refusal::None);
    EXPECT_EQ(expired.size(), WaitingMessages::MostForOne);
    EXPECT_EQ(tell.All().size(), WaitingMessages::MostInAll - WaitingMessages::MostForOne + 1);
    EXPECT_EQ(tell.For("r500", month).size(), 1u);
    // A time spoiled by a hand edit counts as past the 30 days: the message is let go, not kept for ever.
    test::WriteFile(home / "Tell", "[1]\r\nTo=a\r\nFrom=b\r\nStamp=-9223372036854775808\r\nText=x\r\n"
                                   "[2]\r\nTo=a\r\nFrom=b\r\nStamp=soon\r\nText=y\r\n");
    expired.clear();
    EXPECT_TRUE(tell.For("a", month, &expired).empty());
    EXPECT_EQ(expired.size(), 2u);
}

TEST(WaitingMessages, AnEditByHandIsNeverWrittenOverAndAFailedSaveKeepsNothing) {
    test::TempDir home;
    const std::filesystem::path file = home / "Tell";
    int edits = 0;
    bool full = false;
    test::DiskBeforeEachSave disk([&](const std::filesystem::path& path) {
        if (full) {
            throw FileError(FileFailureText("записать", path, ENOSPC), ENOSPC);
        }
        if (edits-- > 0) {
            // An editor's save between the bot's read and its save: message 1 taken out, one added.
            std::vector<WaitingMessage> now = ReadWaitingMessages(ReadFileIfPresent(path).value_or(""));
            std::erase_if(now, [](const WaitingMessage& m) { return m.Number == 1; });
            now.push_back({50, "byhand", "op", At(2024, 12, 1, 0, 0), "typed"});
            const std::string temporary = path.string() + ".editor";
            test::WriteFile(temporary, WaitingMessagesText(now));
            std::filesystem::rename(temporary, path);
        }
    });
    WaitingMessages tell(file, disk);
    const std::int64_t now = At(2024, 12, 2, 0, 0);
    ASSERT_EQ(tell.Keep("a", "x", "first", now), Refusal::None);
    ASSERT_EQ(tell.Keep("b", "x", "second", now), Refusal::None);
    edits = 1;
    ASSERT_EQ(tell.Keep("c", "x", "third", now), Refusal::None);
    std::vector<int> numbers;
    for (const WaitingMessage& message : WaitingMessages(file).All()) {
        numbers.push_back(message.Number);
    }
    // The edit's removal and addition stay; the new message took the number after the edit's.
    EXPECT_EQ(numbers, (std::vector<int>{2, 50, 51}));
    full = true;
    EXPECT_THROW(tell.Keep("d", "x", "fourth", now), FileError);
    EXPECT_FALSE(tell.AnyFor("d"));
    EXPECT_THROW(tell.Remove({2}), FileError);
    EXPECT_TRUE(tell.AnyFor("b")); // not taken out, so not delivered
    full = false;
    EXPECT_EQ(tell.Remove({2}).size(), 1u);
    EXPECT_EQ(WaitingMessages(file).All().size(), 2u);
}

} // namespace
} // namespace velisara
