// The window layer as the rest of the bot sees it. WindowState keeps the state of every element that the
// session and the bot change; a front end derives from it and shows that state (the Qt window with
// widgets, the headless console by printing the log).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace velisara {

struct WindowGeometry {
    int Left = 300;
    int Top = 300;
    int Width = 500;
    int Height = 300;
    int TreeWidth = 150;
    bool operator==(const WindowGeometry&) const = default;
};

class WindowState {
public:
    virtual ~WindowState() = default;

    // Log view: every line is CP1251 HTML made by FormatLogLine.
    virtual void AppendLogHtml(const std::string& line) { LogLines.push_back(line); }
    virtual void ClearLog() { LogLines.clear(); }
    std::vector<std::string> LogLines;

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

    // An error that escaped an event handler (the popup in the window).
    virtual void ShowError(const std::string& text) { Errors.push_back(text); }
    std::vector<std::string> Errors;

private:
    WindowGeometry geometry_;
    bool mainWindowVisible_ = false;
    bool trayIconVisible_ = false;
    std::array<bool, 4> statusDown_ = {true, false, false, false};
};

} // namespace velisara
