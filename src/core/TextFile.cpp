#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velisara {

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FileError("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw FileError("cannot read " + path.string());
    }
    return text;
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
