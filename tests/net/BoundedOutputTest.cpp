#include "net/BoundedOutput.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

// Everything the pipe holds until its writer is gone.
std::string Drain(int fd) {
    std::string got;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(BoundedOutput, AReaderThatDoesNotReadLosesLinesCountedAndHoldsNothingUp) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    constexpr int Lines = 20000;
    std::string got;
    {
        BoundedOutput output(pipe[1], "стандартный вывод", 64 * 1024);
        // Far more than the pipe and the bound hold, and nobody reads: every call returns at once.
        for (int i = 0; i < Lines; ++i) {
            output.WriteLines("строка номер " + std::to_string(i) + " журнала, которую никто не читает");
        }
        // Now the reader takes everything, and then a line comes that the reader is there for.
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
        for (int idle = 0; idle < 40; ++idle) {
            char chunk[65536];
            const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
                idle = 0;
            } else {
                ::usleep(5000);
            }
        }
        ::fcntl(pipe[0], F_SETFL, 0);
        output.WriteLines("последняя");
    }
    ::close(pipe[1]);
    got += Drain(pipe[0]);
    ::close(pipe[0]);

    EXPECT_EQ(got.rfind("строка номер 0 журнала", 0), 0u);
    std::size_t shown = 0;
    for (std::size_t at = got.find("строка номер"); at != std::string::npos;
         at = got.find("строка номер", at + 1)) {
        ++shown;
    }
    ASSERT_LT(shown, static_cast<std::size_t>(Lines) / 4);
    // Where lines are missing the reader is told how many (the counts add up), and the last line comes after
    // the last such notice.
    std::size_t missing = 0;
    for (std::size_t at = got.find("пропущено "); at != std::string::npos;
         at = got.find("пропущено ", at + 1)) {
        std::string digits;
        for (std::size_t i = at + std::string("пропущено ").size(); i < got.size() && got[i] != '\xD1'; ++i) {
            if (got[i] != ' ') {
                digits += got[i];
            }
        }
        missing += std::stoul(digits);
        EXPECT_NE(got.find(" журнала: вывод не успевал\n", at), std::string::npos);
    }
    EXPECT_EQ(shown + missing, static_cast<std::size_t>(Lines));
    const std::string end = "журнала: вывод не успевал\nпоследняя\n";
    ASSERT_GE(got.size(), end.size());
    EXPECT_EQ(got.substr(got.size() - end.size()), end) << got.substr(got.size() - 200);
}

} // namespace
} // namespace velisara
