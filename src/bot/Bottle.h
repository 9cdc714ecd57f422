#pragma once
#include <string>
#include <string_view>
namespace velisara {
class Clock;
struct ChatTables;
class ChatProtocol;
class Random;
// "!бутылочка": the bottle points at a user of the table (or at nobody), who is told too; the player is
// silenced for a while through the flood guard.
std::string SpinBottle(ChatTables& tables, ChatProtocol& protocol, Random& random, const Clock& clock,
                       std::string_view nick);
} // namespace velisara
