// What the command table's handlers and the incoming dispatch work on, each owned by the running bot and
// handed out here by reference. A feature that needs only two or three of them takes those alone.
#pragma once

namespace velisara {

struct BotIdentity;
class BotLog;
class BotStores;
struct ChatExtras;
struct ChatTables;
class ChatProtocol;
class ShareScanner;
struct Surroundings;
class WindowState;
struct WordLists;

struct CommandParts {
    const Surroundings& Env;
    const BotIdentity& Identity;
    ChatTables& Tables;
    BotLog& Log;
    WindowState& Window;
    BotStores& Stores;
    // Where replies go: the chat session, which exists as long as the parts do.
    ChatProtocol& Out;
    const WordLists& Words;
    ShareScanner& Scanner;
    // What the settings add to the usual commands.
    ChatExtras& Extras;
};

} // namespace velisara
