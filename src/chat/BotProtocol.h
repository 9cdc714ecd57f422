// The program's protocol object: packets go to the chat connection, messages to the session's dispatch.
#pragma once

#include "wire/ChatProtocol.h"

#include <functional>
#include <string>
#include <string_view>

namespace velisara {

class TProtocol : public iCProtocol {
public:
    using Transport = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    using MessageHandler = std::function<void(std::string_view text)>;
    using DeliveryHandler = std::function<void()>;

    TProtocol(std::string compName, std::string_view protocolKey, Transport transport)
        : iCProtocol(std::move(compName), protocolKey), transport_(std::move(transport)) {}

    // What handles each incoming message; until one is set, messages are read and dropped.
    void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
    // What runs once the messages of one delivery are handled; it must not throw.
    void SetDeliveryHandler(DeliveryHandler handler) { delivered_ = std::move(handler); }
    // What runs for a packet that the key does not decipher.
    void SetUndecipherableHandler(std::function<void()> handler) { undecipherable_ = std::move(handler); }

protected:
    void SendRaw(const std::uint8_t* bytes, std::size_t count) override { transport_(bytes, count); }
    void HandleMessage(std::string_view text) override {
        if (handler_) {
            handler_(text);
        }
    }
    void DeliveryHandled() noexcept override {
        if (delivered_) {
            delivered_();
        }
    }
    void Undecipherable() override {
        if (undecipherable_) {
            undecipherable_();
        }
    }

private:
    Transport transport_;
    MessageHandler handler_;
    DeliveryHandler delivered_;
    std::function<void()> undecipherable_;
};

} // namespace velisara
