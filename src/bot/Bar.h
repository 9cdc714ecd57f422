#pragma once
#include <string>
#include <string_view>
namespace velisara {
class Application;
// The users the party games may pick: records 1, 2, ... before the first record without a nick.
int CandidateCount(const Application& app);
// «!бар "НАПИТОК" "КОМУ"»: the bot serves the drink to the recipient, who is told too.
std::string ServeDrink(Application& app, std::string_view text, std::string_view nick);
} // namespace velisara
