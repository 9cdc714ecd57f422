#include "core/TextFile.h"

#include "core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {

namespace {

// Opens the regular file at path for reading, its status into status; nothing held when there is no file
// there. Throws FileError when it cannot be opened or is not a regular file.
UniqueFd OpenRegularFile(const std::filesystem::path& path, struct stat& status) {
    // Without blocking: a FIFO put at a file's name must not hold the program up in open().
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        if (errno == ENOENT) {
            return fd;
        }
        throw FileError(FileFailureText("открыть", path, errno), errno);
    }
    int error = 0;
    if (::fstat(fd.Fd(), &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        // Only a regular file is one of ours: a FIFO, a device (/dev/zero) or a folder is not read at all.
        error = NotARegularFile;
    }
    if (error != 0) {
        throw FileError(FileFailureText("прочитать", path, error), error);
    }
    return fd;
}

} // namespace

namespace {

// Reads from fd into buffer until room bytes are there or the file ends; gives how many were read (fewer
// than room: the file has ended).
std::size_t ReadInto(int fd, char* buffer, std::size_t room, const std::filesystem::path& path) {
    std::size_t size = 0;
    while (size < room) {
        const ssize_t got = ::read(fd, buffer + size, room - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileError(FileFailureText("прочитать", path, errno), errno);
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    return size;
}

} // namespace

std::optional<std::string> ReadStartOfFileIfPresent(const std::filesystem::path& path, std::size_t most) {
    struct stat status {};
    const UniqueFd file = OpenRegularFile(path, status);
    if (!file.Valid()) {
        return std::nullopt;
    }
    std::string text(most, '\0');
    text.resize(ReadInto(file.Fd(), text.data(), most, path));
    return text;
}

std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path, struct stat* opened) {
    struct stat status {};
    const UniqueFd file = OpenRegularFile(path, status);
    if (!file.Valid()) {
        return std::nullopt;
    }
    if (status.st_size > static_cast<off_t>(LongestFile)) {
        throw FileError(FileFailureText("прочитать", path, EFBIG), EFBIG);
    }
    if (opened != nullptr) {
        *opened = status;
    }
    // Read straight into the text, sized by the file, growing only if the file grows meanwhile.
    std::string text(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096, '\0');
    std::size_t size = 0;
    for (;;) {
        size += ReadInto(file.Fd(), text.data() + size, text.size() - size, path);
        if (size < text.size()) {
            break; // the end of the file
        }
        if (text.size() >= LongestFile) {
            throw FileError(FileFailureText("прочитать", path, EFBIG), EFBIG);
        }
        text.resize(std::min(text.size() * 2, LongestFile));
    }
    text.resize(size);
    return text;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    auto text = ReadFileIfPresent(path);
    if (!text) {
        throw FileError(FileFailureText("открыть", path, ENOENT), ENOENT);
    }
    return std::move(*text);
}

std::vector<std::string_view> SplitLineViews(std::string_view text, bool atLeastOne) {
    std::vector<std::string_view> lines;
    if (text.empty()) {
        if (atLeastOne) {
            lines.emplace_back();
        }
        return lines;
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
        // A plain scan: find_first_of looks each byte up in the set of two with a call of its own.
        std::size_t end = begin;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text, bool atLeastOne) {
    const std::vector<std::string_view> views = SplitLineViews(text, atLeastOne);
    return {views.begin(), views.end()};
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& path) {
    return SplitLines(ReadWholeFile(path), true);
}

} // namespace velisara
