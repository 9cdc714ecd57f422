// The window layer as the rest of the bot sees it. WindowState keeps the state of every element that the
// session and the bot change; a front end derives from it and shows that state (the Qt window with
// widgets, the headless console by printing the log).
#pragma once

#include "chat/LogLines.h"
#include "chat/WindowGeometry.h"

#include <array>
#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace velisara {

// One item of the user list view: a user's nickname, the picture of the status he announced, and the check
// box that makes him a recipient of the operator's private messages.
struct UserListItem {
    std::string Caption;
    int Picture = 0;
    bool Checked = false;
    bool operator==(const UserListItem&) const = default;
};

// The log keeps its latest lines within this many bytes of HTML, the oldest going first: no flood of long
// lines can make it grow without end. A single line over it is kept on its own.
inline constexpr std::size_t KeptLogBytes = 4 * 1024 * 1024;

class WindowState {
public:
    WindowState();
    virtual ~WindowState() = default;

    // Log view: every line is CP1251 HTML made by MakeLogLine.
    virtual void AppendLogHtml(const std::string& line) { KeepLogLine(line); }
    // One log entry, as the view shows it (its HTML line) and as a console prints it (its plain text).
    virtual void AppendLogEntry(const LogLine& line) { AppendLogHtml(line.Html); }
    // The forms of a log entry that this front end reads (a window its HTML; a console, standard output and
    // the control socket's consoles its plain text): only those are made.
    virtual LogForms LogFormsRead() const { return {}; }
    virtual void ClearLog() {
        LogLines.clear();
        logBytes_ = 0;
    }
    // The latest lines of the log, within KeptLogBytes (and the line limit of the front end).
    std::deque<std::string> LogLines;

    // Main window and the user list view's width.
    virtual void SetGeometry(const WindowGeometry& geometry) { geometry_ = geometry; }
    virtual WindowGeometry Geometry() const { return geometry_; }
    virtual void SetMainWindowVisible(bool visible) { mainWindowVisible_ = visible; }
    bool MainWindowVisible() const { return mainWindowVisible_; }

    virtual void SetTrayIconVisible(bool visible) { trayIconVisible_ = visible; }
    bool TrayIconVisible() const { return trayIconVisible_; }

    // The four status buttons form one group; exactly one is down.
    virtual void SetStatusButtonDown(int button, bool down) {
        statusDown_.at(static_cast<std::size_t>(button)) = down;
    }
    bool StatusButtonDown(int button) const { return statusDown_.at(static_cast<std::size_t>(button)); }

    // The four status buttons: the one clicked goes down, the others up.
    void SelectStatusButton(int button) {
        for (int other = 0; other < 4; ++other) {
            SetStatusButtonDown(other, other == button);
        }
    }
    // Tray menu items "Active mode" and "Silent Mode": exactly one is enabled, the one that changes the mode.
    virtual void SetTrayModeItems(bool activeEnabled, bool silentEnabled) {
        activeItemEnabled_ = activeEnabled;
        silentItemEnabled_ = silentEnabled;
    }
    bool ActiveModeItemEnabled() const { return activeItemEnabled_; }
    bool SilentModeItemEnabled() const { return silentItemEnabled_; }

    virtual void SetTrayHint(const std::string& hint) { trayHint_ = hint; }
    const std::string& TrayHint() const { return trayHint_; }

    // Whether the bot is connected to the chat server, and since when (hh:mm:ss) it is not.
    virtual void SetConnected(bool connected, const std::string& lostAt = {}) {
        connected_ = connected;
        lostAt_ = connected ? std::string() : lostAt;
    }
    bool Connected() const { return connected_; }
    const std::string& LostAt() const { return lostAt_; }

    // The icon of the log tab: 0 a delivery receipt came, 1 a common-channel message, 2 a private one.
    virtual void SetLogTabIcon(int picture) { logTabIcon_ = picture; }
    int LogTabIcon() const { return logTabIcon_; }

    // The users label ("Пользователей: " and the count).
    virtual void SetUsersLabel(const std::string& text) { usersLabel_ = text; }
    const std::string& UsersLabel() const { return usersLabel_; }

    // The user list view, kept sorted by caption. Items are found by exact caption, first in view order.
    virtual void AddUserItem(const std::string& caption, int picture);
    virtual void DeleteUserItem(std::size_t index);
    virtual void RenameUserItem(std::size_t index, const std::string& caption);
    virtual void SetUserItemPicture(std::size_t index, int picture);
    virtual void SetUserItemChecked(std::size_t index, bool checked);
    // Lays the items out again (left-aligned, then top-aligned, or the other way round).
    virtual void ArrangeUserItems() {}
    // The index of the first item whose caption is exactly the text, or -1.
    long FindUserItem(const std::string& caption) const;
    const std::vector<UserListItem>& UserItems() const { return userItems_; }

    // A message box with one OK button. A front end without message boxes returns false, and the text is
    // logged instead.
    virtual bool ShowMessageBox(const std::string& text) {
        MessageBoxes.push_back(text);
        return true;
    }
    std::vector<std::string> MessageBoxes;

    // An error that escaped an event handler (the popup in the window).
    virtual void ShowError(const std::string& text) { Errors.push_back(text); }
    std::vector<std::string> Errors;

protected:
    // Adds the line to LogLines and lets the oldest go while there are more than maxLines or more than
    // KeptLogBytes of them.
    void KeepLogLine(const std::string& line, std::size_t maxLines = std::numeric_limits<std::size_t>::max());

private:
    std::size_t logBytes_ = 0; // of LogLines
    void InsertSorted(UserListItem item);

    std::vector<UserListItem> userItems_;
    bool activeItemEnabled_ = false;
    bool silentItemEnabled_ = true;
    std::string trayHint_;
    bool connected_ = false; // until the first connection is made
    std::string lostAt_;
    int logTabIcon_ = 0;
    std::string usersLabel_;
    WindowGeometry geometry_;
    bool mainWindowVisible_ = false;
    bool trayIconVisible_ = false;
    std::array<bool, 4> statusDown_ = {true, false, false, false};
};

// The first status button that is down gives '0' to '3', which is stored in statusChar; when none is down
// statusChar keeps its value. Returns statusChar.
char ReadStatusChar(const WindowState& window, char& statusChar);

} // namespace velisara
