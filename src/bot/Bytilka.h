#pragma once
#include <string>
#include <string_view>
namespace velisara {
class Application;
// "!бутылочка": the bottle points at a user of the table (or at nobody), who is told too; the player is
// silenced for a while through the flood guard.
std::string SpinBottle(Application& app, std::string_view nick);
} // namespace velisara
