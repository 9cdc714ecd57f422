// The running bot, made once the settings are read: who it is, what it knows of the chat, its stores and
// word lists, its presence, its chat session with the connection, the weather download and the share
// scans. Each feature is handed the parts it works on as it is made: nothing here is missing or set later.
#pragma once

#include "app/Environment.h"
#include "bot/CommandParts.h"
#include "bot/Conversation.h"
#include "bot/Extras.h"
#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "net/Connection.h"
#include "net/MainLoop.h"
#include "services/ShareScan.h"
#include "services/WeatherDownload.h"
#include "session/ChatSession.h"
#include "session/IncomingDispatch.h"
#include "session/Presence.h"
#include "session/StatsSaving.h"
#include "stats/BotStores.h"

#include <atomic>

namespace velisara {

class BotLog;
struct Settings;
class WindowState;

struct Bot {
    // Reads the word files of the home (a FileError when one cannot be read). Throws std::invalid_argument,
    // naming the setting, for a "ProtocolKey" outside 1 to 256 bytes. The connection is not opened yet.
    Bot(const Settings& settings, const Environment& environment, MainLoop& loop, BotLog& log,
        WindowState& window, const std::atomic<bool>& quitting);
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    BotIdentity Identity;
    ChatTables Tables;
    BotStores Stores;
    WordLists Words;
    ChatExtras Extras;
    EndRequest End;
    StatsSaving Saving;
    // The session and its connection refer to each other, and so do the session and the features whose
    // replies it sends: each is only kept by the other until they are all made.
    ChatSession Session;
    ChatConnection Connection;
    BotPresence Presence;
    CommandParts Parts;
    IncomingDispatch Dispatch;
    // The weather download, and the share scans one after the other: last, so that their work stops
    // before the parts their results go to.
    WeatherLoader Weather;
    ShareScanner Scanner;
};

} // namespace velisara
