// Where the messages that the bot's features send go: the chat protocol's builders, once start-up has made
// the protocol. Before that there is nothing to send to, and whoever sends looks first.
#pragma once

#include "wire/ChatProtocol.h"

namespace velisara {

class Outbox {
public:
    void Attach(ChatProtocol* protocol) { protocol_ = protocol; }
    explicit operator bool() const { return protocol_ != nullptr; }
    ChatProtocol* operator->() const { return protocol_; }
    ChatProtocol& operator*() const { return *protocol_; }

private:
    ChatProtocol* protocol_ = nullptr;
};

} // namespace velisara
