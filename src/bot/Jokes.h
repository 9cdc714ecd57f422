#pragma once
#include <filesystem>
#include <string>
#include <string_view>
namespace velisara {
class Random;
// A joke: the run of lines after an empty line, from a start line drawn in one of the 21 collections.
// Any failure gives nick + ", что-то не могу вспомнить. Спроси позже.".
std::string TellJoke(const std::filesystem::path& programFolder, std::string_view nick, Random& random);
} // namespace velisara
