// Reading plain text files line by line.
#pragma once

#include "core/FileError.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace velisara {

// The lines of a text file without their line ends (CR LF, LF or CR). At least one line is read, so an
// empty file gives one empty line; a line end at the very end adds no line. Throws FileError when the file
// cannot be opened or read.
std::vector<std::string> ReadTextLines(const std::filesystem::path& path);

// Splits text into lines at CR, LF or CR LF; a line end at the very end adds no line. An empty text gives
// one empty line when atLeastOne is set, none otherwise.
std::vector<std::string> SplitLines(std::string_view text, bool atLeastOne);
// The same lines as views into text, for a reader of a large store that needs no copies of them.
std::vector<std::string_view> SplitLineViews(std::string_view text, bool atLeastOne);

// The most that is read of a file: far above any real file of the bot.
inline constexpr std::size_t LongestFile = 64 * 1024 * 1024;

// The whole file, or nothing when there is no such file; throws FileError when it cannot be read, is not a
// regular file (a FIFO or a device at its name is neither waited for nor read) or is longer than
// LongestFile. With status, the file's status as it stood when it was opened goes there too.
std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path,
                                             struct stat* status = nullptr);

// The first bytes of the file, at most most of them, or nothing when there is no such file; throws FileError
// as ReadFileIfPresent does.
std::optional<std::string> ReadStartOfFileIfPresent(const std::filesystem::path& path, std::size_t most);

// The whole file; throws FileError when it cannot be opened or read.
std::string ReadWholeFile(const std::filesystem::path& path);

} // namespace velisara
