// The parts of the running bot that the command table and the incoming dispatch work on, each owned by the
// application and handed out here by reference. A feature itself takes only the parts it uses.
#pragma once

namespace velisara {

struct BotIdentity;
class BotLog;
class BotStores;
struct ChatTables;
class Outbox;
class ShareScanner;
struct Surroundings;
struct WordLists;

struct BotParts {
    const Surroundings& Env;
    BotIdentity& Identity;
    ChatTables& Tables;
    BotLog& Log;
    BotStores& Stores;
    Outbox& Out;
    WordLists& Words;
    ShareScanner& Scanner;
};

} // namespace velisara
