// The top-ten lists: stores read by line position and ranked by their "Posts" counters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velisara {

// A store read by line position holds a line that does not fit its layout: a counter that is not a number.
// The text (UTF-8) names the line by its number and shows it: "строка 17: «Posts=x» — не целое число".
class StoreLayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A store read by line position, as the top-ten lists read it: each pass reads sectionStep lines and takes
// the last as the section line, then postsStep lines and takes the last as the "Posts=" line, until the end
// of the file or 999 passes. The slots come sorted by count, ascending, stable. Throws FileError when the
// store is missing, StoreLayoutError when a "Posts" value is not an integer.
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
