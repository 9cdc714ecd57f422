#include "net/BoundedOutput.h"

#include <atomic>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(BoundedOutput, AReaderThatDoesNotReadLosesLinesCountedAndHoldsNothingUp) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    constexpr int Lines = 20000;
    std::string got;
    std::atomic<std::size_t> read{0};
    std::thread reader;
    {
        BoundedOutput output(pipe[1], "стандартный вывод", 64 * 1024);
        // Far more than the pipe and the bound hold, and nobody reads: every call returns at once.
        for (int i = 0; i < Lines; ++i) {
            output.WriteLines("строка номер " + std::to_string(i) + " журнала, которую никто не читает");
        }
        // Now a reader takes everything; once it has had all that waited, a line comes that it is there for.
        reader = std::thread([&] {
            char chunk[65536];
            for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;) {
                got.append(chunk, static_cast<std::size_t>(n));
                read = got.size();
            }
        });
        for (std::size_t before = 0, quiet = 0; quiet < 100; ++quiet) {
            ::usleep(10000);
            if (read != before) {
                before = read;
                quiet = 0;
            }
        }
        output.WriteLines("последняя");
    }
    ::close(pipe[1]);
    reader.join();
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
    // «пропущено 5 строк», «пропущена 21 строка», «пропущено 1 234 строки»
    for (std::size_t at = got.find("пропущен"); at != std::string::npos; at = got.find("пропущен", at + 1)) {
        std::string digits;
        for (std::size_t i = got.find(' ', at) + 1;
             i < got.size() && static_cast<unsigned char>(got[i]) < 0x80; ++i) {
            if (got[i] != ' ') {
                digits += got[i];
            }
        }
        missing += std::stoul(digits);
        EXPECT_NE(got.find(" журнала: вывод не успевал\n", at), std::string::npos);
    }
    EXPECT_EQ(shown + missing, static_cast<std::size_t>(Lines));
    // The last line comes last: after the notice of the lines lost at the end, or, when the writer took the
    // waiting lines late enough that the last ones found room, after the last of them.
    const std::string last = "\nпоследняя\n";
    ASSERT_GE(got.size(), last.size());
    ASSERT_EQ(got.substr(got.size() - last.size()), last) << got.substr(got.size() - 200);
    const std::string before = got.substr(0, got.size() - last.size());
    const std::string beforeLast = before.substr(before.rfind('\n') + 1);
    EXPECT_TRUE(beforeLast.ends_with(" журнала: вывод не успевал") ||
                beforeLast ==
                    "строка номер " + std::to_string(Lines - 1) + " журнала, которую никто не читает")
        << beforeLast;
}

} // namespace
} // namespace velisara
