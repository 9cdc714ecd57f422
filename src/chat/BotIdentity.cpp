/*
 * Replaces the shutdown phrase with eight asterisks whatever its length; an empty phrase changes
 * nothing.
 */
#include "chat/BotIdentity.h"

#include "chat/ChatLog.h"

namespace velisara {

std::string BotIdentity::MaskSecret(std::string text) const {
    return ShutdownPhrase.empty() ? text : ReplaceAll(text, ShutdownPhrase, "********");
}

} // namespace velisara
