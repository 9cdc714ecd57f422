// A text in the chat's own encoding, CP1251, where it goes from one part of the program to another: the log
// takes it, and the operator's interface takes and gives it. Inside a feature, chat text is the std::string
// of CP1251 bytes that the wire carries; at these edges the type says which encoding a text is in, so that a
// UTF-8 text (a file's path, an error's reason, what the operator typed) handed on as a chat text does not
// compile: it is converted (FromUtf8), or its bytes are said to be CP1251 (the explicit constructor).
#pragma once

#include "core/Cp1251.h"

#include <string>
#include <string_view>
#include <utility>

namespace velisara {

class ChatText {
public:
    ChatText() = default;
    // A literal, checked when the program is built.
    ChatText(Cp1251Literal literal) : bytes_(cp1251(literal)) {} // NOLINT: a literal says its encoding
    // Bytes that are CP1251 already: from the wire, the stores, the chat's tables, a cp1251() text.
    // (ChatText("…") does not compile: it could be either; a literal is Cp1251Literal("…").)
    explicit ChatText(std::string cp1251Bytes) : bytes_(std::move(cp1251Bytes)) {}
    // A UTF-8 text, with "?" for each character that CP1251 cannot hold.
    static ChatText FromUtf8(std::string_view utf8) { return ChatText(Utf8ToCp1251(utf8)); }

    const std::string& Bytes() const { return bytes_; }
    std::string Utf8() const { return Cp1251ToUtf8(bytes_); }
    bool Empty() const { return bytes_.empty(); }

    ChatText& operator+=(const ChatText& more) {
        bytes_ += more.bytes_;
        return *this;
    }
    friend ChatText operator+(ChatText text, const ChatText& more) { return text += more; }
    bool operator==(const ChatText&) const = default;

private:
    std::string bytes_;
};

} // namespace velisara
