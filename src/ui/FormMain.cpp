#include "ui/FormMain.h"

#include "app/OperatorCommands.h"
#include "app/OperatorInterface.h"
#include "chat/BotLog.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/TerminalText.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// The pictures are compiled into this static library, which nothing else would make the linker keep. The
// macro must be used outside any namespace.
static void LoadIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace velisara {
namespace {

QString Q(const std::string& cp1251Text) {
    return QString::fromStdString(Cp1251ToUtf8(cp1251Text));
}

// Texts of the chat keep their CR LF; a widget wants LF.
QString Lines(const std::string& cp1251Text) {
    QString text = Q(cp1251Text);
    text.replace("\r\n", "\n");
    return text;
}

// A text from the chat (a nick, a message) for a tool tip, which would take anything that looks like HTML
// as HTML: escaped, its blanks and line breaks kept.
QString PlainToolTip(const QString& text) {
    return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

QIcon Icon(const char* name) {
    return QIcon(QString(":/icons/%1.svg").arg(name));
}

// A tool-bar picture as it stands out from background: on a dark one, each of its colours that stands out by
// less than a picture needs is made lighter until it does (the light details stay as drawn); on a light one,
// as drawn.
QIcon ToolIcon(const QString& name, const QColor& background) {
    QFile file(QString(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QIcon();
    }
    QString svg = QString::fromUtf8(file.readAll());
    if (ColourContrast(Qt::white, background) > ColourContrast(Qt::black, background)) {
        static const QRegularExpression colour("#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\\b");
        QString made;
        qsizetype last = 0;
        for (auto found = colour.globalMatch(svg); found.hasNext();) {
            const QRegularExpressionMatch match = found.next();
            made += svg.mid(last, match.capturedStart() - last);
            made += ReadableOn(background, QColor(match.captured()), PictureContrast).name();
            last = match.capturedEnd();
        }
        svg = made + svg.mid(last);
    }
    QSvgRenderer renderer(svg.toUtf8());
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 48, 64}) {
        QPixmap drawn(size, size);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(drawn);
    }
    return icon;
}

QIcon StatusIcon(int picture) {
    static const char* names[4] = {"status0", "status1", "status2", "status3"};
    return picture >= 0 && picture < 4 ? Icon(names[picture]) : QIcon();
}

// The pictures of the tabs, numbered as the log's tab is told them: a receipt, the common channel, a private
// message; the information tab has one of its own.
constexpr int InformationTabPicture = 5;

QIcon TabIcon(int picture) {
    switch (picture) {
    case 0:
        return Icon("tab-receipt");
    case 1:
        return Icon("tab-common");
    case 2:
        return Icon("tab-private");
    default:
        return Icon("tab-info");
    }
}

} // namespace

MemoMessage::MemoMessage() {
    setTabChangesFocus(true); // no tab goes into the chat: Tab and Shift+Tab move through the window
    // Where the last change put text in; the document cannot be changed again while it reports a change,
    // so the cut waits for the change to be over.
    QObject::connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        insertedFrom_ = position;
        insertedTo_ = position + added;
    });
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The document counts one paragraph end more than the text holds.
        const int length = document()->characterCount() - 1;
        const int excess = length - MaxLength;
        // A change of the whole text reports the paragraph end too: the inserted text ends at the end at
        // most.
        insertedTo_ = std::min(insertedTo_, length);
        if (excess <= 0 || insertedTo_ <= insertedFrom_) {
            return;
        }
        QTextCursor cut(document());
        cut.setPosition(std::max(insertedFrom_, insertedTo_ - excess));
        cut.setPosition(insertedTo_, QTextCursor::KeepAnchor);
        insertedTo_ = insertedFrom_;
        cut.removeSelectedText();
    });
}

void MemoMessage::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) {
        return;
    }
    std::string clean = WithoutTerminalControls(source->text().toStdString());
    std::replace(clean.begin(), clean.end(), '\t', ' ');
    insertPlainText(QString::fromStdString(clean));
}

void MemoMessage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (Send) {
            Send((event->modifiers() & Qt::AltModifier) != 0);
        }
        return; // the Enter that sent the text does not stay in the box
    }
    QPlainTextEdit::keyPressEvent(event);
}

FormMain::FormMain(QtMainLoop& loop, const std::filesystem::path& programFolder,
                   std::function<bool()> trayPresent)
    : loop_(loop), programFolder_(programFolder), trayPresent_(std::move(trayPresent)),
      trayAvailable_(trayPresent_()), log_(programFolder), usersBox_("Пользователей:"),
      weatherButton_("Загрузить погоду"), companionButton_("Запустить DaraZuvi") {
    LoadIcons();
    setObjectName("FormMain");
    setWindowTitle("Велисара");
    setWindowIcon(Icon("velisara"));
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    tools_.setObjectName("ToolBar");
    tools_.setMovable(false);
    tools_.setFloatable(false);
    tools_.setOrientation(Qt::Vertical);
    tools_.setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Small enough that every button shows at the default size (500 by 300): a tool bar that overflows
    // hides its last buttons behind a chevron.
    tools_.setIconSize(QSize(16, 16));
    addToolBar(Qt::RightToolBarArea, &tools_);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_.setObjectName("PageControl");
    layout->addWidget(&tabs_, 1);
    memo_.setObjectName("MemoMessage");
    memo_.setFrameShape(QFrame::NoFrame);
    memo_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_.setFixedHeight(40);
    layout->addWidget(&memo_);
    setCentralWidget(central);

    auto* common = new QWidget;
    common->setObjectName("tsCommon");
    auto* commonLayout = new QHBoxLayout(common);
    commonLayout->setContentsMargins(0, 0, 0, 0);
    splitter_.addWidget(&log_);
    treeView_.setObjectName("TreeView");
    treeView_.setViewMode(QListView::ListMode);
    treeView_.setFlow(QListView::TopToBottom); // columns from the left
    treeView_.setWrapping(true);
    treeView_.setResizeMode(QListView::Adjust);
    treeView_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView_.setSortingEnabled(false); // the window layer keeps the order
    splitter_.addWidget(&treeView_);
    splitter_.setStretchFactor(0, 1);
    splitter_.setChildrenCollapsible(false);
    commonLayout->addWidget(&splitter_);
    tabs_.addTab(common, TabIcon(0), "Протокол выполнения");

    auto* board = new QWidget;
    board->setObjectName("tsMessageBoard");
    auto* boardLayout = new QHBoxLayout(board);
    usersBox_.setObjectName("Label1");
    usersBox_.setFixedWidth(153);
    auto* boxLayout = new QVBoxLayout(&usersBox_);
    boxLayout->addWidget(&weatherButton_);
    boxLayout->addWidget(&companionButton_);
    boxLayout->addStretch();
    boardLayout->addWidget(&usersBox_);
    boardLayout->addStretch();
    tabs_.addTab(board, TabIcon(InformationTabPicture), "Информация");
    tabs_.setCurrentIndex(0);
    // A click on a tab leaves the keyboard with the message box, and so does switching the tabs.
    tabs_.tabBar()->setFocusPolicy(Qt::TabFocus);
    QObject::connect(&tabs_, &QTabWidget::currentChanged, this,
                     [this] { memo_.setFocus(Qt::OtherFocusReason); });
    // What is typed in the log or the user list (after a click there) goes to the message box.
    log_.installEventFilter(this);
    treeView_.installEventFilter(this);

    ShowConnection();
    tray_.setContextMenu(&trayMenu_);
    popup_.hide();
    // A tray may come after the program (one started at login before the panel) and go away while it runs
    // (the panel ends or restarts).
    trayWatch_.setInterval(1000);
    QObject::connect(&trayWatch_, &QTimer::timeout, this, [this] {
        const bool present = trayPresent_();
        if (present != trayAvailable_) {
            loop_.Guarded([this, present] { present ? TrayBecameAvailable() : TrayWentAway(); });
        }
    });
    trayWatch_.start();
}

std::function<void()> FormMain::Guard(std::function<void()> handler) {
    return [this, handler = std::move(handler)] { loop_.Guarded(handler); };
}

void FormMain::Attach(OperatorInterface& app) {
    app_ = &app;
    // The place goes into the settings once a move or resize has settled, when it differs from theirs.
    placeSettles_.setSingleShot(true);
    placeSettles_.setInterval(700);
    QObject::connect(&placeSettles_, &QTimer::timeout, this, Guard([this, &app] {
        if (const WindowGeometry now = Geometry(); !(now == savedPlace_)) {
            app.SaveWindowPlace();
            savedPlace_ = now;
        }
    }));
    QObject::connect(&splitter_, &QSplitter::splitterMoved, this, [this] { PlaceChanged(); });
    // A picture copied from the log gives its smile's code (the first one the table has for the file).
    log_.SetSmileCodes([&app](const std::string& file) {
        for (const Smile& smile : app.Smiles().Smiles) {
            if (smile.File == file) {
                return smile.Mask;
            }
        }
        return std::string();
    });
    // An action of the window, with its key; its tool tip names the key.
    const auto action = [&](const char* icon, const char* text, const QKeySequence& keys,
                            std::function<void()> run) {
        auto* item = new QAction(QString(text).replace("\r\n", "\n"), this);
        toolIcons_.emplace_back(item, QString(icon));
        item->setShortcut(keys);
        const QString key = "(" + keys.toString(QKeySequence::NativeText) + ")";
        item->setToolTip(item->text() + (item->text().contains('\n') ? "\n" : " ") + key);
        QObject::connect(item, &QAction::triggered, this, Guard(std::move(run)));
        return item;
    };
    const auto add = [&](QAction* item, bool showHint) {
        tools_.addAction(item);
        if (!showHint) {
            tools_.widgetForAction(item)->installEventFilter(&noHint_);
        }
        return item;
    };
    QAction* clear = add(action("clear", "Очистить", Qt::CTRL | Qt::Key_L, [&app] { app.ClearLog(); }), true);
    QAction* refresh = add(action("refresh", "Обновить", Qt::Key_F5, [&app] { app.Refresh(); }), true);
    tools_.addSeparator();
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const char* hints[4] = {
        "Normal mode\r\nнормальный режим работы - \r\nдоступны все функции", "не работает",
        "Silent mode\r\nРежим тихой работы.\r\nСообщения не посылаются вообще.", "не работает"};
    for (int n = 0; n < 4; ++n) {
        const std::string icon = "status" + std::to_string(n);
        QAction* item = add(action(icon.c_str(), hints[n], QKeySequence(Qt::CTRL | (Qt::Key_0 + n)),
                                   [&app, n] { app.SetStatus(n); }),
                            true);
        item->setCheckable(true);
        item->setChecked(StatusButtonDown(n));
        group->addAction(item);
        status_[static_cast<std::size_t>(n)] = item;
    }
    tools_.addSeparator();
    prefs_ = std::make_unique<PrefsForm>(app.SettingsPath(), this);
    QObject::connect(&prefs_->Ok(), &QPushButton::clicked, this, Guard([this, &app] {
        const std::optional<int> port = prefs_->OkClick();
        // The connection keeps its port until the next start: the log says so when the port changed.
        if (port && *port != app.ChatServerPort()) {
            app.Note(ChatText(cp1251("Порт сервера чата ") + std::to_string(*port) +
                              cp1251(" записан в настройки: бот подключится к нему при следующем запуске")),
                     LogKind::Event);
        }
    }));
    const auto showPrefs = [this] {
        prefs_->move(geometry().center() - prefs_->rect().center());
        prefs_->show();
        prefs_->raise();
        prefs_->activateWindow();
    };
    // The preferences stay on top; an open message box goes above them once they are in front.
    prefs_->installEventFilter(this);
    QAction* options = add(action("options", "Настройки", Qt::CTRL | Qt::Key_Comma, showPrefs), false);
    QAction* about =
        add(action("about", "Информация обо мне", Qt::Key_F1, [&app] { app.ShowAbout(); }), true);
    QAction* exit = add(action("exit", "Выход", Qt::CTRL | Qt::Key_Q, [&app] { app.Quit(); }), false);
    // The window is never lower than its tool bar.
    setMinimumHeight(tools_.sizeHint().height());
    QAction* reload =
        action("reload", "Перечитать файлы", Qt::CTRL | Qt::Key_R, [&app] { app.ReloadFiles(); });
    addAction(reload);
    ShowToolIcons();
    tools_.installEventFilter(this); // a theme of other colours draws them again
    // Escape puts the window away behind the tray icon, as its close button does.
    auto* hide = new QAction(this);
    hide->setShortcut(Qt::Key_Escape);
    QObject::connect(hide, &QAction::triggered, this, Guard([this] { SetMainWindowVisible(false); }));
    addAction(hide);

    QObject::connect(&weatherButton_, &QPushButton::clicked, this, Guard([&app] { app.LoadWeather(); }));
    QObject::connect(&companionButton_, &QPushButton::clicked, this, Guard([this] { StartCompanion(); }));
    memo_.Send = [this](bool alt) { loop_.Guarded([this, alt] { SendMemo(alt); }); };
    QObject::connect(&treeView_, &QListWidget::itemChanged, this, Guard([this] {
        if (syncing_) {
            return;
        }
        for (int i = 0; i < treeView_.count(); ++i) {
            const bool checked = treeView_.item(i)->checkState() == Qt::Checked;
            if (static_cast<std::size_t>(i) < UserItems().size() &&
                UserItems()[static_cast<std::size_t>(i)].Checked != checked) {
                WindowState::SetUserItemChecked(static_cast<std::size_t>(i), checked);
            }
        }
    }));

    // The tray's menu holds every action of the window too, for trays that only ever show the menu; the
    // window's own actions show their keys there.
    activeItem_ = trayMenu_.addAction(Icon("status0"), "Active mode");
    silentItem_ = trayMenu_.addAction(Icon("status2"), "Silent Mode");
    activeItem_->setEnabled(ActiveModeItemEnabled());
    silentItem_->setEnabled(SilentModeItemEnabled());
    QObject::connect(activeItem_, &QAction::triggered, this, Guard([&app] { app.SetMode(true); }));
    QObject::connect(silentItem_, &QAction::triggered, this, Guard([&app] { app.SetMode(false); }));
    trayMenu_.addSeparator();
    trayMenu_.addAction(clear);
    trayMenu_.addAction(refresh);
    trayMenu_.addAction(reload);
    trayMenu_.addSeparator();
    QObject::connect(trayMenu_.addAction(Icon("velisara"), "Показать или скрыть окно"), &QAction::triggered,
                     this, Guard([this] { ToggleWindow(); }));
    QObject::connect(trayMenu_.addAction(Icon("weather"), "Загрузить погоду"), &QAction::triggered, this,
                     Guard([&app] { app.LoadWeather(); }));
    trayMenu_.addAction(options);
    trayMenu_.addAction(about);
    trayMenu_.addSeparator();
    trayMenu_.addAction(exit);
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         loop_.Guarded([this, reason] { TrayIconActivated(reason); });
                     });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, Guard([&app] { app.LogOffQuery(); }));
}

void FormMain::AppendLogHtml(const std::string& line) {
    WindowState::AppendLogHtml(line);
    log_.Append(line);
}

void FormMain::AppendLogEntry(const LogLine& line) {
    AppendLogHtml(line.Html);
    if (!line.Html.empty()) {
        // For whoever started the program from a terminal.
        output_.WriteLines(line.Plain);
        if (plainListener_) {
            plainListener_(line.Plain);
        }
        if (htmlListener_) {
            htmlListener_(line.Html);
        }
    }
}

void FormMain::ClearLog() {
    WindowState::ClearLog();
    log_.Clear();
    if (htmlListener_) {
        htmlListener_({});
    }
}

void FormMain::PlaceChanged() {
    if (isVisible()) {
        placeSettles_.start();
    }
}

void FormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceChanged();
}

void FormMain::SetGeometry(const WindowGeometry& geometry) {
    WindowState::SetGeometry(geometry);
    savedPlace_ = geometry;
    // "Left" and "Top" are those of the window's inside, which is what comes back whatever frame a window
    // manager puts around it (the frame's corner would move the window by the frame at every start).
    QRect inside(geometry.Left, geometry.Top, geometry.Width, geometry.Height);
    // A size below what the window can be (Width=5, a negative height) is taken as that least size before
    // the place is checked: the window shown has it.
    const QSize least = minimumSizeHint().expandedTo(minimumSize());
    inside.setSize(inside.size().expandedTo(least));
    // A title bar above or beside every screen could not be taken to drag the window back.
    const QPoint title(inside.left() + std::min(inside.width() / 2, 40), inside.top() - 10);
    const auto screens = QGuiApplication::screens();
    if (!screens.isEmpty() && std::none_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
            return screen->availableGeometry().contains(title);
        })) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int frame = 30; // room for a title bar
        inside.moveLeft(
            std::clamp(inside.left(), area.left(), std::max(area.left(), area.right() - inside.width())));
        inside.moveTop(std::clamp(inside.top(), area.top() + frame,
                                  std::max(area.top() + frame, area.bottom() - inside.height())));
    }
    setGeometry(inside);
    const int list = std::max(0, geometry.TreeWidth);
    splitter_.setSizes({std::max(1, geometry.Width - list), list});
}

WindowGeometry FormMain::Geometry() const {
    const QList<int> sizes = splitter_.sizes();
    const QRect inside = geometry();
    return {inside.x(), inside.y(), inside.width(), inside.height(),
            sizes.size() == 2 ? sizes[1] : WindowState::Geometry().TreeWidth};
}

void FormMain::SetMainWindowVisible(bool visible) {
    // Without a tray nothing could bring a hidden window back.
    visible = visible || !trayAvailable_;
    WindowState::SetMainWindowVisible(visible);
    if (visible) {
        if (!isVisible()) {
            shownAt_.start(); // the window manager's placing begins
        }
        showNormal();
        raise();
        activateWindow();
        memo_.setFocus(Qt::ActiveWindowFocusReason); // typing goes to the message box
        RaiseMessageBox();                           // in sight above the window, which keeps the keyboard
    } else {
        hide();
        prefs_->hide(); // no dialog of the window is left alone on screen
    }
}

void FormMain::SetTrayIconVisible(bool visible) {
    WindowState::SetTrayIconVisible(visible);
    tray_.setVisible(visible && trayAvailable_);
}

void FormMain::TrayWentAway() {
    trayAvailable_ = false;
    tray_.setVisible(false);
    if (!isVisible() && app_) {
        app_->Note(
            ChatText(cp1251("Системный трей пропал, а с ним и значок: окно показано и остаётся на виду")),
            LogKind::Event);
    }
    SetMainWindowVisible(true); // nothing else could bring it back
}

void FormMain::TrayBecameAvailable() {
    trayAvailable_ = true;
    tray_.setVisible(TrayIconVisible());
}

void FormMain::SetStatusButtonDown(int button, bool down) {
    WindowState::SetStatusButtonDown(button, down);
    if (QAction* item = status_.at(static_cast<std::size_t>(button))) {
        const QSignalBlocker quiet(item);
        item->setChecked(down);
    }
}

void FormMain::SetTrayModeItems(bool activeEnabled, bool silentEnabled) {
    WindowState::SetTrayModeItems(activeEnabled, silentEnabled);
    if (activeItem_) {
        activeItem_->setEnabled(activeEnabled);
        silentItem_->setEnabled(silentEnabled);
    }
}

void FormMain::SetTrayHint(const std::string& hint) {
    WindowState::SetTrayHint(hint);
    ShowConnection();
}

void FormMain::SetConnected(bool connected, const std::string& lostAt) {
    WindowState::SetConnected(connected, lostAt);
    ShowConnection();
    SyncUserList();
}

void FormMain::ShowConnection() {
    const bool lost = !Connected() && !LostAt().empty();
    tray_.setIcon(Icon(lost ? "velisara-offline" : "velisara"));
    QString hint = Lines(TrayHint());
    if (lost) {
        hint += "\nНет связи с сервером чата с " + Q(LostAt());
    }
    tray_.setToolTip(PlainToolTip(hint));
}

void FormMain::SetLogTabIcon(int picture) {
    WindowState::SetLogTabIcon(picture);
    tabs_.setTabIcon(0, TabIcon(picture));
}

void FormMain::SetUsersLabel(const std::string& text) {
    WindowState::SetUsersLabel(text);
    usersBox_.setTitle(Q(text));
}

void FormMain::AddUserItem(const std::string& caption, int picture) {
    WindowState::AddUserItem(caption, picture);
    SyncUserList();
}

void FormMain::DeleteUserItem(std::size_t index) {
    WindowState::DeleteUserItem(index);
    SyncUserList();
}

void FormMain::RenameUserItem(std::size_t index, const std::string& caption) {
    WindowState::RenameUserItem(index, caption);
    SyncUserList();
}

void FormMain::SetUserItemPicture(std::size_t index, int picture) {
    WindowState::SetUserItemPicture(index, picture);
    SyncUserList();
}

void FormMain::SetUserItemChecked(std::size_t index, bool checked) {
    WindowState::SetUserItemChecked(index, checked);
    SyncUserList();
}

void FormMain::SyncUserList() {
    // At most 512 items: the view is simply laid out anew from the window layer's list.
    syncing_ = true;
    const auto& items = UserItems();
    const bool lost = !Connected() && !LostAt().empty();
    const std::string botNick = app_ ? app_->BotNick().Bytes() : std::string();
    while (treeView_.count() > static_cast<int>(items.size())) {
        delete treeView_.takeItem(treeView_.count() - 1);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        QListWidgetItem* item = treeView_.item(static_cast<int>(i));
        if (!item) {
            item = new QListWidgetItem(&treeView_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        item->setText(Q(items[i].Caption));
        item->setToolTip(PlainToolTip(Q(items[i].Caption))); // the whole nick, which a narrow list cuts
        // The bot's own entry shows that it is cut off from the chat while it is.
        item->setIcon(lost && items[i].Caption == botNick ? Icon("status-offline")
                                                          : StatusIcon(items[i].Picture));
        item->setCheckState(items[i].Checked ? Qt::Checked : Qt::Unchecked);
    }
    syncing_ = false;
}

void FormMain::ShowError(const std::string& text) {
    WindowState::ShowError(text);
    popup_.ShowText(Q(text));
    // The popup is gone in three seconds: the log keeps the error, for the window, standard output and the
    // consoles alike.
    if (app_) {
        app_->Note(ChatText(text), LogKind::Failure);
    } else if (plainListener_) {
        plainListener_(MarkContinuationLines(ConsoleText(text)));
    }
}

bool FormMain::ShowMessageBox(const std::string& text) {
    WindowState::ShowMessageBox(text);
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::NoIcon, "Велисара", QString(), QMessageBox::Ok, this);
        box_->setTextFormat(Qt::PlainText);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setWindowModality(Qt::NonModal);
        // Above the preferences, which stay on top.
        box_->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    box_->setText(Lines(text));
    box_->show();
    RaiseMessageBox();
    return true;
}

void FormMain::RaiseMessageBox() {
    if (box_ && box_->isVisible()) {
        box_->raise();
    }
}

void FormMain::SendMemo(bool alt) {
    const ChatText text = MessageBoxText(*app_, memo_.toPlainText().toStdString());
    if (const auto why = app_->WhyNothingCanBeSent()) {
        // The text stays in the box, to be sent once the bot is connected again.
        app_->Note(ChatText(cp1251("Не отправлено: ") + Utf8ToCp1251(*why) + ": ") + text, LogKind::NotSent);
        return;
    }
    if (alt && std::none_of(UserItems().begin(), UserItems().end(),
                            [](const UserListItem& item) { return item.Checked; })) {
        // Nobody to send it to: the text stays in the box until someone is ticked.
        app_->Note(ChatText(cp1251("Не отправлено: в списке пользователей никто не отмечен; отметьте "
                                   "получателей (Пробел) и нажмите Alt+Enter снова: ")) +
                       text,
                   LogKind::NotSent);
        return;
    }
    memo_.clear();
    if (alt) {
        app_->SendToTickedUsers(text);
    } else {
        app_->SendToCommonChannel(text);
    }
}

void FormMain::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        ToggleWindow();
    }
}

void FormMain::ToggleWindow() {
    SetMainWindowVisible(!isVisible());
}

void FormMain::StartCompanion() {
    const std::filesystem::path path = (programFolder_ / "DaraZuvi").lexically_normal();
    const QString program = QString::fromStdString(path.string());
    // Why it cannot start, in the words of the bot's other errors: the launcher itself says only no.
    std::string why;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        why = SystemErrorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
        why = SystemErrorText(NotARegularFile);
    } else if (::access(path.c_str(), X_OK) != 0) {
        why = "нет права на запуск";
    }
    const bool started =
        why.empty() && QProcess::startDetached(
                           program, {}, QString::fromStdString(programFolder_.lexically_normal().string()));
    tabs_.setCurrentIndex(0);
    SetMainWindowVisible(false);
    if (!started) {
        throw std::runtime_error("не удаётся запустить «" + path.string() +
                                 "»: " + (why.empty() ? "программа не запускается" : why));
    }
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == prefs_.get() && event->type() == QEvent::WindowActivate) {
        RaiseMessageBox();
    }
    if (watched == &tools_ && event->type() == QEvent::PaletteChange) {
        ShowToolIcons();
    }
    if (event->type() != QEvent::KeyPress) {
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool typing =
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0 &&
        !key->text().isEmpty() && key->text().at(0).isPrint();
    // Space ticks the user list's current user.
    if (!typing || (watched == &treeView_ && key->key() == Qt::Key_Space)) {
        return QMainWindow::eventFilter(watched, event);
    }
    memo_.setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&memo_, event);
    return true;
}

void FormMain::closeEvent(QCloseEvent* event) {
    // Only "Выход" ends the program; closing hides the window (or leaves it be, without a tray).
    event->ignore();
    SetMainWindowVisible(false);
}

void FormMain::ShowToolIcons() {
    const QColor background = tools_.palette().color(tools_.backgroundRole());
    for (const auto& [item, name] : toolIcons_) {
        item->setIcon(ToolIcon(name, background));
    }
}

void FormMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        SetMainWindowVisible(false);
    }
}

void FormMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    PlaceChanged();
    // The window snaps to the edges of the screen's work area when it comes near them.
    const QScreen* screen = this->screen();
    // Not while the window manager frames and places a window just shown (moves of its own, which may come
    // late on a busy machine): that place is where the window was left, not a move of the user's, and a
    // window near an edge would move by its frame at every start.
    constexpr qint64 PlacingMs = 3000;
    if (snapping_ || !screen || !isVisible() || frameGeometry() == geometry() ||
        (shownAt_.isValid() && shownAt_.elapsed() < PlacingMs)) {
        return;
    }
    constexpr int Near = 10;
    const QRect work = screen->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    if (std::abs(frame.left() - work.left()) < Near) {
        to.setX(work.left());
    } else if (std::abs(frame.right() - work.right()) < Near) {
        to.setX(work.right() - frame.width() + 1);
    }
    if (std::abs(frame.top() - work.top()) < Near) {
        to.setY(work.top());
    } else if (std::abs(frame.bottom() - work.bottom()) < Near) {
        to.setY(work.bottom() - frame.height() + 1);
    }
    if (to != frame.topLeft()) {
        snapping_ = true;
        move(to);
        snapping_ = false;
    }
}

QString StartUpFailureText(const std::string& utf8Text) {
    QString text = QString::fromStdString(utf8Text);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper(); // a sentence of its own, which on standard error follows the name
    }
    return text;
}

void LoadProgramPictures() {
    LoadIcons();
}

void ShowStartUpFailure(const std::string& utf8Text) {
    QMessageBox box(QMessageBox::Critical, "Велисара", StartUpFailureText(utf8Text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText("Велисара не запущена.");
    box.exec();
}

} // namespace velisara
