// What the bot knows of the chat's users: the user table, the ignore list "OUTERS", the flood table and
// how many users are online.
#pragma once

#include "chat/FloodTable.h"
#include "chat/Users.h"

#include <filesystem>

namespace velisara {

struct ChatTables {
    // "OUTERS" is read in the given folder.
    explicit ChatTables(const std::filesystem::path& currentFolder) : Outers(currentFolder) {}

    UserTable Users;
    // The users the bot does not answer.
    OutersList Outers;
    FloodTable Floods;
    int UserCount = 0;
};

} // namespace velisara
