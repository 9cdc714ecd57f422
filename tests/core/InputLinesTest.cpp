#include "core/InputLines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(BoundedLines, ALineLongerThanTheBoundIsLetGoAndTheLinesAroundItStay) {
    BoundedLines lines(16);
    std::vector<std::string> taken;
    int tooLong = 0;
    const auto add = [&](const std::string& bytes) {
        return lines.Add(
            bytes,
            [&](std::string line) {
                taken.push_back(std::move(line));
                return true;
            },
            [&] { ++tooLong; });
    };
    add("first\r\nsec");
    add("ond\n");
    // A megabyte without a line end, in pieces: never held, said once, and the line after it taken.
    for (int i = 0; i < 1024; ++i) {
        add(std::string(1024, 'x'));
    }
    add("xxx\nthird\nfou");
    EXPECT_EQ(taken, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(tooLong, 1);
    EXPECT_EQ(lines.Rest(), "fou");
    // The end of the input in the middle of a long line gives nothing of it.
    add(std::string(100, 'y'));
    EXPECT_EQ(lines.Rest(), "");
    // A take that says stop keeps the rest for later.
    BoundedLines stopping(64);
    int calls = 0;
    EXPECT_FALSE(stopping.Add(
        "a\nb\n", [&](std::string) { return ++calls < 1; }, [] {}));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace velisara
