#include "Presence.h"

namespace velisara {

char ReadStatusChar(const WindowState& window, char& statusChar) {
    for (int button = 0; button < 4; ++button) {
        if (window.StatusButtonDown(button)) {
            statusChar = static_cast<char>('0' + button);
            break;
        }
    }
    return statusChar;
}

} // namespace velisara
