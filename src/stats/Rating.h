#pragma once
#include <filesystem>
#include <string>
namespace velisara {
// "!рейтинг": the leaders of the per-user store in posts, characters, questions, exclamations, happy and
// sad smiles, with a remark by percentage. Throws when the store is missing or a counter is unreadable.
std::string ReplyRating(const std::filesystem::path& flooders);
// A percentage as the rating shows it: general format with up to 15 significant digits, cut to 4
// characters.
std::string RatingPercent(double value);
} // namespace velisara
