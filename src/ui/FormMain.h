// The main window and the tray icon: the window layer of the bot with widgets. Hidden at start; the tray
// icon's click shows and hides it.
#pragma once

#include "app/OperatorCommands.h"
#include "chat/Window.h"
#include "net/BoundedOutput.h"
#include "ui/LogView.h"
#include "ui/Popup.h"
#include "ui/PrefsForm.h"
#include "ui/QtMainLoop.h"

#include <QActionGroup>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

namespace velisara {

class OperatorInterface;

// The message box: Enter sends to the common channel, Alt+Enter privately to the ticked users. It holds at
// most MaxLength characters however the text comes in (typing, paste, drop): what goes past the limit is cut
// from what came in, and every editing key keeps working at the limit.
class MemoMessage : public QPlainTextEdit {
public:
    static constexpr int MaxLength = static_cast<int>(MessageBoxCharacters);
    MemoMessage();
    std::function<void(bool alt)> Send;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A paste or a drop comes in as it will be sent (no control bytes or escape sequences, a tab a blank),
    // so that the limit counts what goes to the chat.
    void insertFromMimeData(const QMimeData* source) override;

private:
    int insertedFrom_ = 0;
    int insertedTo_ = 0;
};

// Keeps a widget's tool tip from showing.
class NoToolTip : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

class FormMain : public QMainWindow, public WindowState {
public:
    // trayPresent: whether the desktop has a system tray now, asked at the start and every second; without
    // one the window stays in sight.
    FormMain(QtMainLoop& loop, const std::filesystem::path& programFolder, std::function<bool()> trayPresent);

    // Connects the window's events to the bot; before the bot starts.
    void Attach(OperatorInterface& app);
    // Where every log entry and error goes as plain UTF-8 text too (the consoles attached to the bot).
    void SetPlainLogListener(std::function<void(const std::string& text)> listener) {
        plainListener_ = std::move(listener);
    }
    // Where every log entry goes as its HTML line too (the web view's live log); an empty line: the log
    // was cleared.
    void SetHtmlLogListener(std::function<void(const std::string& html)> listener) {
        htmlListener_ = std::move(listener);
    }

    // The window layer.
    void AppendLogHtml(const std::string& line) override;
    void AppendLogEntry(const LogLine& line) override;
    void ClearLog() override;
    void SetGeometry(const WindowGeometry& geometry) override;
    WindowGeometry Geometry() const override;
    void SetMainWindowVisible(bool visible) override;
    void SetTrayIconVisible(bool visible) override;
    void SetStatusButtonDown(int button, bool down) override;
    void SetTrayModeItems(bool activeEnabled, bool silentEnabled) override;
    void SetTrayHint(const std::string& hint) override;
    void SetConnected(bool connected, const std::string& lostAt) override;
    void SetLogTabIcon(int picture) override;
    void SetUsersLabel(const std::string& text) override;
    void AddUserItem(const std::string& caption, int picture) override;
    void DeleteUserItem(std::size_t index) override;
    void RenameUserItem(std::size_t index, const std::string& caption) override;
    void SetUserItemPicture(std::size_t index, int picture) override;
    void SetUserItemChecked(std::size_t index, bool checked) override;
    void ShowError(const std::string& text) override;
    bool ShowMessageBox(const std::string& text) override;

    // The tray icon was activated: a left click shows or hides the window.
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    // A system tray turned up after the start (a program started at login may come before the panel):
    // the icon goes into it, and from now on the window may hide behind it.
    void TrayBecameAvailable();
    // The tray went away (its panel ended): the window shows, as nothing else could bring it back.
    void TrayWentAway();
    // "Запустить DaraZuvi".
    void StartCompanion();

    // The parts, for the tests and the screenshot.
    LogView& Log() { return log_; }
    QListWidget& UserList() { return treeView_; }
    MemoMessage& Memo() { return memo_; }
    QTabWidget& Tabs() { return tabs_; }
    QGroupBox& UsersBox() { return usersBox_; }
    QToolBar& Tools() { return tools_; }
    QSystemTrayIcon& Tray() { return tray_; }
    QMenu& TrayMenu() { return trayMenu_; }
    Popup& ErrorPopup() { return popup_; }
    PrefsForm* Prefs() { return prefs_.get(); }
    QAction* StatusAction(int n) { return status_.at(static_cast<std::size_t>(n)); }
    QAction* ActiveModeItem() { return activeItem_; }
    QAction* SilentModeItem() { return silentItem_; }
    QPushButton& WeatherButton() { return weatherButton_; }
    QPushButton& CompanionButton() { return companionButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(const std::string&)> plainListener_;
    std::function<void(const std::string&)> htmlListener_;
    // For whoever started the program from a terminal; one that does not read never holds up the window.
    BoundedOutput output_{STDOUT_FILENO, "стандартный вывод"};
    // A handler for a Qt signal that runs behind the error guard.
    std::function<void()> Guard(std::function<void()> handler);
    void SyncUserList();
    // The tray icon and its hint, which say when the bot is cut off from the chat.
    void ShowConnection();
    void SendMemo(bool alt);
    void ToggleWindow();

    QtMainLoop& loop_;
    std::filesystem::path programFolder_;
    std::function<bool()> trayPresent_;
    bool trayAvailable_;
    OperatorInterface* app_ = nullptr;

    NoToolTip noHint_;
    QToolBar tools_;
    std::array<QAction*, 4> status_{};
    QTabWidget tabs_;
    QSplitter splitter_;
    LogView log_;
    QListWidget treeView_;
    QGroupBox usersBox_;
    QPushButton weatherButton_;
    QPushButton companionButton_;
    MemoMessage memo_;
    QSystemTrayIcon tray_;
    QTimer trayWatch_;
    QMenu trayMenu_;
    QAction* activeItem_ = nullptr;
    QAction* silentItem_ = nullptr;
    Popup popup_;
    std::unique_ptr<PrefsForm> prefs_;
    // The one message box a failure opens (a later one gives it its text). It is not modal: a window shown
    // from the tray above a box hidden under it must still take the keyboard.
    QPointer<QMessageBox> box_;
    // A move, a resize or the splitter settles this long after its last step, and the place is saved then.
    QTimer placeSettles_;
    WindowGeometry savedPlace_{}; // as the settings hold it
    QElapsedTimer shownAt_;       // since the window was last shown
    void PlaceChanged();
    // The tool bar's pictures, drawn to stand out from its background (again when the palette changes).
    std::vector<std::pair<QAction*, QString>> toolIcons_;
    void ShowToolIcons();
    // Brings the message box, when one is open, above the window and the preferences.
    void RaiseMessageBox();
    bool syncing_ = false;
    bool snapping_ = false;
};

// Makes the program's pictures (compiled in) known, so that what shows before the window (a box of a home
// that cannot be used) has them too; the window does it itself.
void LoadProgramPictures();

// A start-up that failed, told in a message box that waits for the user (a program started from the
// desktop's menu has no terminal to say it on).
void ShowStartUpFailure(const std::string& utf8Text);
// The box's text: the error's own (UTF-8), as a sentence.
QString StartUpFailureText(const std::string& utf8Text);

} // namespace velisara
