// What each incoming message means: the user table, the list view and the log follow who comes, goes,
// renames and changes status; the protocol's requests are answered; private messages go to the commands.
#pragma once

#include <string_view>

namespace velisara {

class BotState;

// Handles one deciphered message. Errors end the handling of this message only (the caller drops them).
void DispatchMessage(BotState& state, std::string_view text);

} // namespace velisara
