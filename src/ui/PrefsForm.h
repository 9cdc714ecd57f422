// The preferences dialog: the server's address (shown only) and port, written to the settings file.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <optional>

namespace velisara {

class PrefsForm : public QDialog {
public:
    // Reads both fields from the settings file once, now.
    PrefsForm(std::filesystem::path settingsFile, QWidget* parent = nullptr);

    QLineEdit& Address() { return eAddr_; }
    QLineEdit& Port() { return ePort_; }
    QPushButton& Ok() { return ok_; }
    QPushButton& Cancel() { return cancel_; }

    // "OK": a port from 1 to 65535 is written with the address and the dialog hides, and the port written
    // is given back; any other port is refused with a message and nothing is written.
    std::optional<int> OkClick();

private:
    std::filesystem::path settingsFile_;
    QLineEdit eAddr_;
    QLineEdit ePort_;
    QPushButton ok_;
    QPushButton cancel_;
};

} // namespace velisara
