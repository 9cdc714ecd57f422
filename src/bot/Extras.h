// What the settings add to the chat's usual commands, off unless they ask for it: the operator's own
// replies ("[Extras] OwnReplies"), "!был" ("[Extras] Seen") and "!передай" ("[Extras] Tell").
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
    bool AnyOn() const { return Own.On() || Seen || Tell; }
    // The own words as their file holds them now (read again when it changed), its newly refused rows and a
    // first failure said in the log; a file that cannot be read leaves the words read last. None when off.
    const std::vector<OwnReply>& OwnWords(BotLog& log);
    // The own replies' file read now whatever its version (at the start and at a reload), its refused rows
    // said again, and how many words it gave.
    void ReadNow(BotLog& log);

    OwnRepliesFile Own;
    bool Seen = false; // "!был", and the last-seen records it answers from
    bool Tell = false; // "!передай", and the delivery of what waits
};

} // namespace velisara
