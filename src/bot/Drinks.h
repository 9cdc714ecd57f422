#pragma once
#include <string>
#include <string_view>
namespace velisara {
class BotState;
// The users the party games may pick: records 1, 2, ... before the first record without a nick.
int CandidateCount(const BotState& state);
// «!бар "НАПИТОК" "КОМУ"»: the bot serves the drink to the recipient, who is told too.
std::string ServeDrink(BotState& state, std::string_view text, std::string_view nick);
} // namespace velisara
