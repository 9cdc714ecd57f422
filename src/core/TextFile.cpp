#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velisara {

std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw FileError("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw FileError("cannot read " + path.string() + ": " + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    auto text = ReadFileIfPresent(path);
    if (!text) {
        throw FileError("cannot open " + path.string() + ": " + std::strerror(ENOENT));
    }
    return std::move(*text);
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& path) {
    const std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    do {
        const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    } while (begin < text.size());
    return lines;
}

} // namespace velisara
