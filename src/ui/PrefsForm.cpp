#include "ui/PrefsForm.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/InputLines.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

namespace velisara {
namespace {

QString Text(const std::string& cp1251Text) {
    return QString::fromStdString(Cp1251ToUtf8(cp1251Text));
}

std::string Cp1251(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}

} // namespace

// The fields and buttons are members that the layout also makes children of the dialog. They are
// destroyed before the QDialog base, so Qt does not delete them again.
PrefsForm::PrefsForm(std::filesystem::path settingsFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settingsFile_(std::move(settingsFile)), ok_("OK"), cancel_("Отмена") {
    setObjectName("prefsForm");
    setWindowTitle("Настройки");
    setModal(false);
    eAddr_.setObjectName("eAddr");
    ePort_.setObjectName("ePort");
    ePort_.setToolTip("Новый порт вступит в силу при следующем запуске бота");
    eAddr_.setEnabled(false); // the connection always goes to this computer: the address is only shown
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("IP адрес сервера:"), 0, 0, 1, 2);
    layout->addWidget(&eAddr_, 1, 0, 1, 2);
    layout->addWidget(new QLabel("Порт"), 2, 0, 1, 2);
    layout->addWidget(&ePort_, 3, 0, 1, 2);
    layout->addWidget(&ok_, 4, 0);
    layout->addWidget(&cancel_, 4, 1);
    setFixedSize(194, 136);
    // Read through the member, since the parameter has already been moved from.
    const IniDocument settings = IniDocument::Load(settingsFile_);
    eAddr_.setText(Text(settings.ReadString("Connection", "Server", "127.0.0.1")));
    ePort_.setText(Text(settings.ReadString("Connection", "ServerPort", "6666")));
    // What was typed stays in the fields after "Отмена".
    QObject::connect(&cancel_, &QPushButton::clicked, this, [this] { hide(); });
}

std::optional<int> PrefsForm::OkClick() {
    // Read as the start-up reads the setting: blanks around it dropped, decimal or hexadecimal.
    const auto port = ParseIniInteger(TrimmedBlanks(Cp1251(ePort_.text())));
    if (!port || *port < 1 || *port > 65535) {
        auto* box = new QMessageBox(QMessageBox::Warning, "Настройки",
                                    "Порт должен быть числом от 1 до 65535.", QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return std::nullopt;
    }
    IniFile(settingsFile_).Update([&](IniDocument& ini) {
        ini.WriteString("Connection", "Server", Cp1251(eAddr_.text()));
        ini.WriteString("Connection", "ServerPort", Cp1251(ePort_.text()));
    });
    hide();
    return static_cast<int>(*port);
}

} // namespace velisara
