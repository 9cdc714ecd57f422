// Where the main window is and how wide its user list is, as the settings keep them.
#pragma once

namespace velisara {

struct WindowGeometry {
    int Left = 300;
    int Top = 300;
    int Width = 500;
    int Height = 300;
    int TreeWidth = 150;
    bool operator==(const WindowGeometry&) const = default;
};

} // namespace velisara
