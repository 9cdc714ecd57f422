#pragma once
#include <string>
#include <string_view>
namespace velisara {
class Random;
// «!миксер "СЛОВО"»: the word in three scrambled copies.
std::string MixWord(std::string_view botNick, std::string_view text, Random& random);
} // namespace velisara
