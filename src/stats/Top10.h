// Per-user statistics in the store "Flooders": nine lines per user, at once an INI file and a text read by
// line position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

inline constexpr const char* FloodersFileName = "Flooders";

// The record name of a nick: without 0x01, 0x02, ".", "]", "[" and line breaks, cut to 100 characters.
std::string CleanNick(std::string_view nick);

// Counts one common-channel message of nick. An existing record's counters are rewritten in place (an
// error there abandons the update silently); a new record is appended, which needs the store to exist
// (FileError otherwise).
void UpdateUserStats(const std::filesystem::path& store, std::string_view computer, std::string_view nick,
                     std::string_view text);

// The reply to «!юзер "НИК"»; messageText as the user typed it.
std::string ReplyUserStats(const std::filesystem::path& store, std::string_view messageText);

// A store read by line position, as the top-ten lists read it: each pass reads sectionStep lines and takes
// the last as the section line, then postsStep lines and takes the last as the "Posts=" line, until the end
// of the file or 999 passes. The slots come sorted by count, ascending, stable. Throws when the store is
// missing or a "Posts" value is not an integer.
struct RankSlot {
    std::string Name; // from the section line, cut to 50 characters
    std::int64_t Count = 0;
};
std::vector<RankSlot> RankByPosts(const std::filesystem::path& store, int sectionStep, int postsStep,
                                  bool dropLastPass);

// The reply to "!топ10": the ten users with the most posts, highest first. Throws when the store is
// missing or a "Posts" line does not hold an integer.
std::string ReplyTopTen(const std::filesystem::path& store);

} // namespace velisara
