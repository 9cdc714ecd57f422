// "!передай Ник текст": a message kept for a user who is away, and its delivery when he comes or speaks.
#pragma once

#include "bot/CommandParts.h"
#include "core/TextHelpers.h"

#include <optional>
#include <string>
#include <string_view>

namespace velisara {

// The reply to "!передай" (CP1251) whose nick and text follow the word as named: kept, or why not. address
// and nick are the asker's.
std::string LeaveMessage(CommandParts& parts, const std::optional<NickAndRest>& named,
                         std::string_view address, std::string_view nick);

// The user of this record came into the chat, or spoke: what waits for him goes to him privately, each
// with who left it and when, and each asker who is in the chat now is told it was delivered. What waits
// is taken out of the store before it goes: a message is never delivered twice, and one the store cannot
// be saved without waits for the next time. Nothing goes while the bot is in its silent mode.
void DeliverWaitingMessages(CommandParts& parts, int record);

} // namespace velisara
