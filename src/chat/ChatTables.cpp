/*
 * Keeps the online-user count and the window's users label in step, storing the new sum before
 * showing it.
 */
#include "chat/ChatTables.h"

#include "chat/Window.h"
#include "core/Cp1251.h"

namespace velisara {

void ChatTables::ChangeUserCount(int change, WindowState& window) {
    UserCount += change;
    static const std::string label = cp1251("Пользователей: ");
    window.SetUsersLabel(label + std::to_string(UserCount));
}

} // namespace velisara
