#pragma once
#include <string>
namespace velisara {
// The reply to "!инфо": who made the bot, and thanks.
std::string ReplyInfo();
} // namespace velisara
