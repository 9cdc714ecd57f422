// What each incoming message means: the user table, the list view and the log follow who comes, goes,
// renames and changes status; the protocol's requests are answered; private messages go to the commands.
#pragma once

#include "bot/CommandParts.h"
#include "net/MainLoop.h"

#include <string_view>

namespace velisara {

// The remote shutdown phrase's end of the program: once the current message is handled, the main loop
// ends, without the quitting steps.
class EndRequest {
public:
    explicit EndRequest(MainLoop& loop) : loop_(loop) {}
    void Request() {
        requested_ = true;
        loop_.Quit();
    }
    bool Requested() const { return requested_; }

private:
    MainLoop& loop_;
    bool requested_ = false;
};

class BotPresence;

class IncomingDispatch {
public:
    IncomingDispatch(CommandParts& parts, BotPresence& presence, EndRequest& end)
        : parts_(parts), presence_(presence), end_(end) {}

    // Handles one deciphered message. Errors end the handling of this message only (the caller drops
    // them).
    void Dispatch(std::string_view text);

private:
    CommandParts& parts_;
    BotPresence& presence_;
    EndRequest& end_;
};

} // namespace velisara
