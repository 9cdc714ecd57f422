/*
 * Checks how log entries are turned into journal lines and how the journal's stream is recognised.
 * JournalText runs over a table of entries, severities and expected lines. IsJournalStream gets
 * the write end of a pipe, whose device and inode numbers from fstat make up the matching and the
 * nearly matching values.
 */
#include "core/SystemJournal.h"

#include "core/UniqueFd.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(SystemJournal, EveryLineSaysItsPriorityAndTheLogsOwnTimeIsLeftOut) {
    struct Case {
        std::string text;
        LogSeverity severity;
        std::string journal;
    };
    // A time goes only once and only with two digits in each part, so the second one in
    // "[09:05:07] [10:00:00]" stays.
    const Case cases[] = {
        {"[09:05:07] Соединение установлено", LogSeverity::Info, "<6>Соединение установлено"},
        {"[09:05:07] Не удаётся записать Stats", LogSeverity::Warning, "<4>Не удаётся записать Stats"},
        {"velisarad: нет такой папки", LogSeverity::Error, "<3>velisarad: нет такой папки"},
        // A continued entry keeps its indent, without its time.
        {"[09:05:07] <Вася> раз\n  [09:05:07] два", LogSeverity::Info, "<6><Вася> раз\n<6>  два"},
        // What only looks like a time, or is a chat user's text after the time, stays.
        {"[9:05:07] x", LogSeverity::Info, "<6>[9:05:07] x"},
        {"[09:05:07] [10:00:00] поддельное время", LogSeverity::Info, "<6>[10:00:00] поддельное время"},
        {"  [09:05:07]", LogSeverity::Info, "<6>  [09:05:07]"},
        {"", LogSeverity::Error, "<3>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JournalText(c.text, c.severity), c.journal) << c.text;
    }
}

TEST(SystemJournal, OnlyTheStreamThatJournalStreamNamesIsTheJournal) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reading(ends[0]);
    const UniqueFd writing(ends[1]);
    struct stat status {};
    ASSERT_EQ(::fstat(writing.Fd(), &status), 0);
    // JOURNAL_STREAM holds the device and inode numbers in decimal with a colon between them.
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    EXPECT_TRUE(IsJournalStream(writing.Fd(), (device + ":" + inode).c_str()));
    EXPECT_FALSE(IsJournalStream(writing.Fd(), nullptr));
    // For inode 123 this names 1231, which a comparison of the beginning alone would accept.
    EXPECT_FALSE(IsJournalStream(writing.Fd(), (device + ":" + inode + "1").c_str()));
    EXPECT_FALSE(IsJournalStream(writing.Fd(), (device + ":" + inode + "x").c_str()));
    EXPECT_FALSE(IsJournalStream(writing.Fd(), inode.c_str()));
    EXPECT_FALSE(IsJournalStream(writing.Fd(), ""));
    // No open descriptor, so there is nothing to match even a well-formed value.
    EXPECT_FALSE(IsJournalStream(-1, (device + ":" + inode).c_str()));
}

} // namespace
} // namespace velisara
