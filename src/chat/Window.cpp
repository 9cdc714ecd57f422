/*
 * Holds the front-end-independent state of the log and the user list. Log lines enter at the back
 * and leave at the front under a line limit and a byte limit. User items stay in collation order
 * because adding and renaming both go through InsertSorted, so an index is good only until the
 * next add, delete or rename.
 */
#include "chat/Window.h"

#include "core/Cp1251.h"
#include "core/RussianCollation.h"

#include <algorithm>

namespace velisara {

WindowState::WindowState() : trayHint_(cp1251("Велисара - Ichat")), usersLabel_(cp1251("Пользователей:")) {}

void WindowState::KeepLogLine(const std::string& line, std::size_t maxLines) {
    LogLines.push_back(line);
    logBytes_ += line.size();
    // The newest line always stays, even when it alone is over the limit. Three lines of 2 MiB
    // make 6 MiB, so the oldest goes and the remaining 4 MiB, being exactly the limit, stay.
    while (LogLines.size() > 1 && (LogLines.size() > maxLines || logBytes_ > KeptLogBytes)) {
        logBytes_ -= LogLines.front().size();
        LogLines.pop_front();
    }
}

void WindowState::AddUserItem(const std::string& caption, int picture) {
    InsertSorted({caption, picture, false});
}

void WindowState::InsertSorted(UserListItem item) {
    // A new item goes after the items that sort equal to it.
    const auto at = std::upper_bound(userItems_.begin(), userItems_.end(), item.Caption,
                                     [](const std::string& text, const UserListItem& other) {
                                         // as a reader of Russian expects it («ё» with «е»)
                                         return CollatesBefore(text, other.Caption);
                                     });
    userItems_.insert(at, std::move(item));
}

void WindowState::DeleteUserItem(std::size_t index) {
    userItems_.erase(userItems_.begin() + static_cast<long>(index));
}

void WindowState::RenameUserItem(std::size_t index, const std::string& caption) {
    // Copied before the erase, so the picture and check mark survive the move to the new sorted
    // place.
    UserListItem item = userItems_.at(index);
    DeleteUserItem(index);
    item.Caption = caption;
    InsertSorted(std::move(item));
}

void WindowState::SetUserItemPicture(std::size_t index, int picture) {
    userItems_.at(index).Picture = picture;
}

void WindowState::SetUserItemChecked(std::size_t index, bool checked) {
    userItems_.at(index).Checked = checked;
}

char ReadStatusChar(const WindowState& window, char& statusChar) {
    // The lowest button that is down wins: with only button 2 down the result is '2'.
    for (int button = 0; button < 4; ++button) {
        if (window.StatusButtonDown(button)) {
            statusChar = static_cast<char>('0' + button);
            break;
        }
    }
    return statusChar;
}

// The match is byte for byte while the order is by collation, hence a linear walk.
long WindowState::FindUserItem(const std::string& caption) const {
    for (std::size_t i = 0; i < userItems_.size(); ++i) {
        if (userItems_[i].Caption == caption) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

} // namespace velisara
