// What the settings add to the chat's usual commands, off unless they ask for it: the operator's own
// replies ("[Extras] OwnReplies").
#pragma once

#include "bot/OwnReplies.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velisara {

class BotLog;
struct Settings;

// Every command word a row of the own replies may not clash with: the table's, and "!ПЕРЕДАЙ" and "!БЫЛ",
// kept for the message-keeping and last-seen commands.
std::vector<std::string> TakenCommandWords();

struct ChatExtras {
    // The extras as the settings of the home ask for them.
    ChatExtras(const Settings& settings, const std::filesystem::path& home);
    // The settings read again (SIGHUP, /reload): what they ask for now.
    void Apply(const Settings& settings, const std::filesystem::path& home);
    bool AnyOn() const { return Own.On() || Seen; }
    // The own replies' file read now (at the start and at a reload), its refused rows and a failure said in
    // the log; afterwards it is read again whenever it changes.
    void ReadNow(BotLog& log);

    OwnRepliesFile Own;
    bool Seen = false; // "!был", and the last-seen records it answers from
};

} // namespace velisara
