#pragma once
#include <string>
namespace velisara {
// The reply to "!помощь": the list of commands.
std::string ReplyHelp();
} // namespace velisara
