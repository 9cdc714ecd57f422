#pragma once
#include <filesystem>
#include <string>
namespace velisara {
// The reply to "!чаво": the lines of "FAQ.txt" in the program's folder, each ending with CR LF, read at
// every request. Throws FileError when the file cannot be read.
std::string ReplyFaq(const std::filesystem::path& programFolder);
} // namespace velisara
