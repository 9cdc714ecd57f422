// The program's protocol object: packets go to the chat connection, messages to the session's dispatch.
#pragma once

#include "core/Connection.h"
#include "core/iChatProtocol.h"

#include <functional>
#include <string>
#include <string_view>

namespace velisara {

class TProtocol : public iCProtocol {
public:
    using MessageHandler = std::function<void(std::string_view text)>;

    TProtocol(std::string compName, std::string_view protocolKey, ChatConnection& connection)
        : iCProtocol(std::move(compName), protocolKey), connection_(connection) {}

    // What handles each incoming message; until one is set, messages are read and dropped.
    void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

protected:
    void SendRaw(const std::uint8_t* bytes, std::size_t count) override { connection_.SendRaw(bytes, count); }
    void HandleMessage(std::string_view text) override {
        if (handler_) {
            handler_(text);
        }
    }

private:
    ChatConnection& connection_;
    MessageHandler handler_;
};

} // namespace velisara
