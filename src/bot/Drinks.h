#pragma once
#include <string>
#include <string_view>
namespace velisara {
struct ChatTables;
class ChatProtocol;
class Random;
class UserTable;
// The users the party games may pick: records 1, 2, ... before the first record without a nick.
int CandidateCount(const UserTable& users);
// «!бар "НАПИТОК" "КОМУ"»: the bot (botNick) serves the drink to the recipient, who is told too.
std::string ServeDrink(ChatTables& tables, ChatProtocol& protocol, Random& random, std::string_view botNick,
                       std::string_view text, std::string_view nick);
} // namespace velisara
