/*
 * Drives the bot's window and its application together and checks what an operator sees, types and
 * clicks. The fixture builds both in a temporary folder with a fixed clock and scripted random
 * numbers. Chat traffic comes in as enciphered server packets given to the session, and what the
 * bot sends out is gathered in a vector instead. A test starts the fixture first, then feeds
 * packets or Qt events, and reads the result from the widgets, the kept log lines, the gathered
 * messages or the settings on the disk. What Qt does later, such as layout, activation and timers,
 * has to be waited for before it is checked.
 */
#include "ui/FormMain.h"

#include "app/Application.h"
#include "app/OperatorCommands.h"
#include "bot/Conversation.h"
#include "chat/BotLog.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/Random.h"
#include "support/BotFixture.h"
#include "support/LogLineReference.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::WriteFile;
using ::testing::ElementsAre;

// The fixture of nearly all the tests here. A test calls Start itself, since some need files on
// the disk first, no tray, or another folder; until then window and app are null.
class Window : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder outlives the window and the application
    // that work in it.
    test::TempDir home;
    QtMainLoop loop;
    // The time stands still at 14:03:27, so a log line's stamp can be written out in full, as in
    // "[14:03:27] <Велисара><Оля> привет".
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    ScriptedRandom random;
    // The messages the bot sends, in their order. Each entry has its receiver and its text, which
    // Field takes apart.
    std::vector<test::Sent> sent;
    // The application is built on a reference to the window, so the window is declared before it
    // and outlives it.
    std::unique_ptr<FormMain> window;
    std::unique_ptr<Application> app;
    std::vector<std::string> errors;
    bool trayPresent = true; // what the window finds when it looks for the desktop's tray

    // The bot's folder: the temporary folder, or one made in it.
    void Start(bool tray = true, const std::filesystem::path& sub = {}) {
        // A sub-folder serves the tests that need a special path, such as one with Cyrillic
        // letters.
        const std::filesystem::path folder = sub.empty() ? home.Path() : home / sub;
        std::filesystem::create_directories(folder);
        test::WriteBotHome(folder, "");
        // The preferences test expects this address and port in its dialog and compares the file
        // with its first content, so a change here must be made there too.
        WriteFile(folder / "Velisara.ini", "[Connection]\r\nServer=127.0.0.1\r\nServerPort=6666\r\n");
        trayPresent = tray;
        // The window gets a function and not a value: it reads the field at each call, so a test
        // can take the tray away or bring it back while the window runs.
        window = std::make_unique<FormMain>(loop, folder, [this] { return trayPresent; });
        const Environment environment = test::RecordingEnvironment(folder, clock, random, sent);
        // The two need each other: the application takes the window in its constructor, and Attach
        // then gives the window the application. Both must be done before app->Start().
        app = std::make_unique<Application>(loop, *window, environment);
        window->Attach(*app);
        // As the program does it: an escaping error ends in the popup.
        loop.SetErrorHook([this](const std::exception& error) {
            // The text is kept as thrown; the popup gets it through ErrorPopupText.
            errors.push_back(error.what());
            window->ShowError(ErrorPopupText(error));
        });
        app->Start();
        // What the start itself logged and sent is dropped, so that a test can count lines and
        // messages from nothing.
        window->ClearLog();
        sent.clear();
    }
    void TearDown() override {
        // In this order, because the application refers to the window.
        app.reset();
        window.reset();
    }
    // Brings a chat message in as the server would send it. The fields are numbered as in Field: 0
    // "iChat", 1 the counter, 2 the sender, 3 the kind, then its data. They are packed and
    // enciphered by the test's own code, and the session has to decipher and parse them.
    void Receive(const std::string& sender, std::initializer_list<std::string_view> kindAndData) {
        // These views own nothing. They point at the sender and at the caller's strings, whose
        // temporaries live until the call of Receive has ended.
        std::vector<std::string_view> fields = {"iChat", "7", sender};
        fields.insert(fields.end(), kindAndData.begin(), kindAndData.end());
        const std::string packet = test::ServerPacket(test::Message(fields));
        app->Started().Session.ReceiveBytes(AsBytes(packet));
    }
    // Lets a user enter the common channel. The computer name comp is the sender, and later
    // messages of that user must use the same one; the nick is given in UTF-8 and travels in
    // CP1251.
    void Join(const std::string& comp, const std::string& utf8Nick, const std::string& status = "0") {
        Receive(comp,
                {"CONNECT", MainChannel, "login", cp1251(utf8Nick), "", "hi", "*", ClientVersion, status});
    }
    // A sent message's field n (1: counter, 3: kind, 4...: data), as UTF-8.
    static std::string Field(const test::Sent& s, int n) {
        // NextField moves position past the field it reads, so n calls skip fields 0 to n-1 and
        // the next one gives field n. For n = 3 the prefix, the counter and the sender are skipped
        // and the kind is returned.
        std::size_t position = 0;
        for (int i = 0; i < n; ++i) {
            NextField(s.message, position, '\x13', '\x13');
        }
        return Cp1251ToUtf8(NextField(s.message, position, '\x13', '\x13').Field);
    }
    // What Qt shows of a tool tip: a text it takes for HTML as rendered, any other as it is.
    static std::string ShownText(const QString& tip) {
        // Qt makes the same guess when it shows a tool tip, so a nick with tags that reached the
        // tip unescaped would come back from here without them and fail the comparison.
        if (!Qt::mightBeRichText(tip)) {
            return tip.toStdString();
        }
        QTextDocument shown;
        shown.setHtml(tip);
        return shown.toPlainText().toStdString();
    }
    // The captions in the order of the list, so that one comparison checks both who is there and
    // how they are sorted.
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < window->UserList().count(); ++i) {
            captions.push_back(window->UserList().item(i)->text().toStdString());
        }
        return captions;
    }
    void Type(const QString& text, Qt::KeyboardModifiers enter = Qt::NoModifier) {
        // Replaces what is in the box, then presses Enter with the given modifier: none sends to
        // the common channel, Alt to the ticked users.
        window->Memo().setPlainText(text);
        QTest::keyClick(&window->Memo(), Qt::Key_Return, enter);
    }
};

TEST_F(Window, TheTrayIconsLeftClickShowsAndHidesTheWindowARightClickDoesNot) {
    Start();
    // With a tray present the window starts hidden, so the first click has to show it.
    EXPECT_FALSE(window->isVisible());
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    window->TrayIconActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window->isVisible());
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    // Minimising or closing hides it too.
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    window->showMinimized();
    // The change of state reaches the window as an event; without this the check could run before
    // the window has hidden itself.
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->close()); // refused
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, TheTrayMenusReloadReadsTheWordFilesAgain) {
    Start();
    QAction* reload = nullptr;
    // The item is found by its caption. If the caption changes, the ASSERT below ends the test
    // before a null action is triggered.
    for (QAction* item : window->TrayMenu().actions()) {
        if (item->text() == "Перечитать файлы") {
            reload = item;
        }
    }
    ASSERT_NE(reload, nullptr);
    WriteFile(home / "main.wrd", cp1251("new||Новое.\r\nline||Ещё.\r\n"));
    reload->trigger();
    // Start emptied the log, so the first line is what the reload wrote. The new file has two
    // entries, hence "строк 2" in the line and a list of size 2.
    ASSERT_FALSE(window->LogLines.empty());
    EXPECT_NE(LogLineAsPlainText(window->LogLines.front()).find("main.wrd, строк 2"), std::string::npos)
        << LogLineAsPlainText(window->LogLines.front());
    EXPECT_EQ(app->Started().Words.MainList.size(), 2u);
}

TEST_F(Window, EveryTrayMenuItemHasAPictureOfItsOwn) {
    Start();
    std::vector<std::pair<QString, QImage>> pictures;
    for (QAction* item : window->TrayMenu().actions()) {
        if (!item->isSeparator()) {
            ASSERT_FALSE(item->icon().isNull()) << item->text().toStdString();
            // The rendered pixels are compared, not the icon names, so the same drawing under two
            // names is found as well.
            pictures.emplace_back(item->text(), item->icon().pixmap(16, 16).toImage());
        }
    }
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        for (std::size_t b = a + 1; b < pictures.size(); ++b) {
            EXPECT_NE(pictures[a].second, pictures[b].second)
                << pictures[a].first.toStdString() << " and " << pictures[b].first.toStdString();
        }
    }
}

TEST_F(Window, AtTheDefaultSizeEveryToolBarButtonShowsAndTheMessageBoxHasTheFocus) {
    Start(false); // without a tray the window shows at start
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->size(), QSize(500, 300));
    EXPECT_EQ(QApplication::focusWidget(), &window->Memo());
    QToolBar& tools = window->Tools();
    for (QAction* item : tools.actions()) {
        if (!item->isSeparator()) {
            const QWidget* button = tools.widgetForAction(item);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << item->toolTip().toStdString();
            // A button can count as visible and still be cut off, so its whole rectangle has to
            // lie inside the tool bar.
            EXPECT_TRUE(tools.rect().contains(button->geometry())) << item->toolTip().toStdString();
        }
    }
    for (const QToolButton* button : tools.findChildren<QToolButton*>()) {
        // The name Qt gives the arrow button that holds the actions a tool bar has no room for.
        if (button->objectName() == "qt_toolbar_ext_button") {
            EXPECT_FALSE(button->isVisible()) << "the tool bar overflows";
        }
    }
    // Hidden and shown again, the focus is back in the message box.
    window->UserList().setFocus();
    // With no tray yet this close leaves the window in sight. The second one, after a tray has
    // turned up, hides it, and the click on the icon then brings it back.
    window->close();
    window->TrayBecameAvailable();
    window->close();
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->focusWidget(), &window->Memo()); // the focus it gives when active
}

TEST_F(Window, WithoutATrayTheWindowStaysInSight) {
    Start(false);
    EXPECT_TRUE(window->isVisible());
    window->showMinimized();
    // Lets the minimising take effect first; only then does the check show that the window came
    // back by itself.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_TRUE(window->isVisible());
    // A tray that turns up later takes the icon, and the window may then hide behind it.
    EXPECT_FALSE(window->Tray().isVisible());
    window->TrayBecameAvailable();
    EXPECT_TRUE(window->Tray().isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    window->TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Window, ATrayThatGoesAwayWhileTheWindowIsHiddenLeavesItShown) {
    Start();
    EXPECT_FALSE(window->isVisible());
    trayPresent = false; // the panel ended
    // Nothing signals the change of the field: the window has to ask its function again by itself,
    // for which it gets up to three seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 3000));
    EXPECT_FALSE(window->Tray().isVisible());
    window->close();
    EXPECT_TRUE(window->isVisible()); // nothing could bring it back
    EXPECT_THAT(window->LogLines.back(), ::testing::HasSubstr(cp1251("Системный трей пропал")));
    // The panel back, the window may hide behind the icon again.
    trayPresent = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Tray().isVisible(); }, 3000));
    window->close();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, EnterSendsToTheCommonChannelAltEnterToTheTickedUsers) {
    Start();
    Join("pc1", "Вася");
    Join("pc2", "Оля");
    Join("pc3", "Петя");
    // Drops whatever the three joins led to, so that the counts below hold for the typed texts
    // alone.
    sent.clear();
    window->ClearLog();

    Type("", Qt::NoModifier); // even an empty text goes out
    ASSERT_EQ(sent.size(), 1u);
    // "*" is the receiver of a text for the common channel, sent as one message; a text for ticked
    // users goes out as one message for each of them.
    EXPECT_EQ(sent[0].receiver, "*");
    EXPECT_EQ(Field(sent[0], 3), "TEXT");
    EXPECT_EQ(Field(sent[0], 4), "iTCniaM");
    EXPECT_EQ(Field(sent[0], 5), "");
    EXPECT_TRUE(window->Memo().toPlainText().isEmpty());

    sent.clear();
    Type("никому", Qt::AltModifier); // nobody ticked: the text stays, and the log says why
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(window->LogLines.size(), 1u);
    EXPECT_THAT(LogLineAsPlainText(window->LogLines[0]),
                ::testing::HasSubstr("Не отправлено: в списке пользователей никто не отмечен"));
    EXPECT_EQ(window->Memo().toPlainText().toStdString(), "никому");
    window->ClearLog();

    window->UserList().item(0)->setCheckState(Qt::Checked); // Вася
    // The rows follow the sorted list: Вася is 0, Оля 1 and Петя 2. Петя stays unticked and must
    // get nothing.
    window->UserList().item(1)->setCheckState(Qt::Checked); // Оля
    Type("привет", Qt::AltModifier);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].receiver, "pc1");
    EXPECT_EQ(Field(sent[0], 4), "gsMTCI");
    EXPECT_EQ(Field(sent[0], 5), "привет");
    EXPECT_EQ(Field(sent[0], 6), "Вася");
    EXPECT_EQ(sent[1].receiver, "pc2");
    // One log line for each receiver; the second is Оля's, stamped with the fixed clock's time.
    ASSERT_EQ(window->LogLines.size(), 2u);
    EXPECT_THAT(window->LogLines[1], ::testing::StartsWith("<font color=\"blue\">"));
    EXPECT_EQ(LogLineAsPlainText(window->LogLines[1]), "[14:03:27] <Велисара><Оля> привет");
    EXPECT_TRUE(window->Memo().toPlainText().isEmpty());
}

TEST_F(Window, CharactersTheChatCannotHoldGoAsQuestionMarksAndTheLogSaysSo) {
    Start();
    sent.clear();
    window->ClearLog();
    // CP1251 has neither ☺ nor 中, so each becomes "?". Together with the typed "?" that makes
    // three in the sent text, but the log has to count two.
    Type("привет ☺ 中 ?");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Field(sent[0], 5), "привет ? ? ?");
    std::vector<std::string> notes;
    // The log may hold the sent text as well, so the note is picked out by its wording and not by
    // its place.
    for (const std::string& line : window->LogLines) {
        const std::string plain = LogLineAsPlainText(line);
        if (plain.find("В кодировке чата нет знаков") != std::string::npos) {
            notes.push_back(plain);
        }
    }
    EXPECT_THAT(notes, ElementsAre(::testing::EndsWith("они ушли как «?»: 2"))); // the typed "?" is no loss
    Type("всё в порядке");
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(Window, TheLogHasTheBackgroundOfTextAreasAsTheUserListHas) {
    Start();
    // The colour is read through the role the viewport is painted with, so a changed role is
    // noticed as well as a changed palette.
    const QColor log = window->Log().palette().color(window->Log().viewport()->backgroundRole());
    EXPECT_EQ(log, QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(log, window->UserList().palette().color(window->UserList().viewport()->backgroundRole()));
    EXPECT_NE(log, QApplication::palette().color(QPalette::Window)); // not the dialogs' grey
}

TEST_F(Window, TheMessageBoxHoldsItsLimitHoweverTextComesInAndEditsFreelyAtIt) {
    Start();
    MemoMessage& memo = window->Memo();
    const auto length = [&] { return memo.toPlainText().size(); };
    // A paste, as the clipboard's and a drop's text both come in.
    QApplication::clipboard()->setText(QString(400, 'p'));
    // 400 characters come in and the box keeps MaxLength of them, which is 256 by the last case of
    // this test: 250 + 4 + 2.
    memo.paste();
    EXPECT_EQ(length(), MemoMessage::MaxLength);
    QTest::keyClicks(&memo, "more");
    EXPECT_EQ(length(), MemoMessage::MaxLength);
    // Typing over a selection, cutting, undoing: all work at the limit.
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&memo, "x");
    EXPECT_EQ(memo.toPlainText().toStdString(), "x");
    // Setting the text also empties the undo history, so the one undo below can bring back nothing
    // but the cut.
    memo.setPlainText(QString(MemoMessage::MaxLength, 'q'));
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(length(), 0);
    QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(length(), MemoMessage::MaxLength);
    // What a paste brings into the middle is cut; the text around it stays.
    memo.setPlainText(QString(250, 'a') + "zz");
    QTextCursor at = memo.textCursor();
    // Between the last "a" and the "zz". The box holds 252 characters, so there is room for four
    // of the ten pasted: "0123".
    at.setPosition(250);
    memo.setTextCursor(at);
    QApplication::clipboard()->setText("0123456789");
    memo.paste();
    EXPECT_EQ(memo.toPlainText().toStdString(), std::string(250, 'a') + "0123" + "zz");
}

TEST_F(Window, WhatIsPastedIsCleanedAsItComesSoThatTheLimitCountsWhatIsSent) {
    Start();
    MemoMessage& memo = window->Memo();
    QString pasted;
    for (int i = 0; i < 60; ++i) {
        // Four characters each time, 240 in all. If the limit were applied before the cleaning,
        // only 16 characters of the sentence would fit; cleaned first, 66 + 1 + 5 = 72 characters
        // are left and all go in.
        pasted += "\x1b[0m";
    }
    const QString sentence = "привет всем, это длинное предложение, которое целиком уходит в чат";
    QApplication::clipboard()->setText(pasted + sentence + "\x07\tконец");
    memo.paste();
    // The bell byte is gone and the tab has become a blank.
    EXPECT_EQ(memo.toPlainText(), sentence + " конец");
    sent.clear();
    QTest::keyClick(&memo, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Field(sent[0], 5), (sentence + " конец").toStdString());
}

TEST_F(Window, TheMessageBoxSendsNoControlBytesOrEscapeSequencesAndTabLeavesIt) {
    Start();
    // The literals are split after \x07 because a following "B" or "c" is a hex digit and would be
    // read as part of the escape. The second case has a title sequence, which goes with its text
    // up to the bell. In the last, U+009B opens an escape sequence in one character, so "2J" goes
    // with it and just "!" is left.
    const std::vector<std::pair<QString, std::string>> cases = {
        {"A\x1b[31mRED\x07"
         "B",
         "AREDB"},
        {"a\tb\x1b]0;title\x07"
         "c",
         "a bc"}, // a pasted tab is a blank, as in a console line
        {"две\nстроки", "две\r\nстроки"},
        {"\x7f\u0085\u009b2J!", "!"},
    };
    for (const auto& [typed, expected] : cases) {
        sent.clear();
        Type(typed);
        // Enter sends one message even for a text of two lines; the line break goes out as CR LF.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Field(sent[0], 5), expected) << typed.toStdString();
    }
    EXPECT_TRUE(window->Memo().tabChangesFocus());
    QTest::keyClick(&window->Memo(), Qt::Key_Tab);
    EXPECT_FALSE(window->Memo().toPlainText().contains('\t'));
}

TEST_F(Window, TheKeyboardReachesEveryActionAndTypingAlwaysGoesToTheMessageBox) {
    Start();
    window->SetMainWindowVisible(true);
    QApplication::setActiveWindow(window.get());
    // Shortcuts and keyboard focus work in an active window, so the test cannot go on without
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Every button of the tool bar has a key, which its hint names where the hint shows.
    for (QAction* item : window->Tools().actions()) {
        if (item->isSeparator()) {
            continue;
        }
        const QString key = item->shortcut().toString(QKeySequence::NativeText);
        EXPECT_FALSE(key.isEmpty()) << item->text().toStdString();
        EXPECT_TRUE(item->toolTip().contains(key)) << item->toolTip().toStdString();
    }
    // Ctrl+2 must do what a click on the status button would: press it down and send a STATUS
    // message.
    QTest::keyClick(&window->Memo(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(window->StatusButtonDown(2));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Field(sent.back(), 3), "STATUS");
    // After a click in the user list, or switching the tabs, what is typed goes to the message box.
    Join("pc1", "Вася");
    window->UserList().setFocus();
    // The keys go to the list, yet the letters have to arrive in the message box, the first one
    // included, and the focus with them.
    QTest::keyClicks(&window->UserList(), "abc");
    EXPECT_EQ(window->Memo().toPlainText().toStdString(), "abc");
    EXPECT_TRUE(window->Memo().hasFocus());
    window->Tabs().setCurrentIndex(1);
    window->Tabs().setCurrentIndex(0);
    EXPECT_TRUE(window->Memo().hasFocus());
    // Space ticks the user in the list instead.
    window->UserList().setFocus();
    window->UserList().setCurrentRow(0);
    // Space is the exception: it ticks the current row, and the box still holds "abc" with no
    // blank added.
    QTest::keyClick(&window->UserList(), Qt::Key_Space);
    EXPECT_EQ(window->UserList().item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(window->Memo().toPlainText().toStdString(), "abc");
    // Escape puts the window away behind the tray icon.
    QTest::keyClick(&window->Memo(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, ASavedSizeTooSmallIsTakenAsTheLeastTheWindowCanBe) {
    Start();
    window->SetMainWindowVisible(true);
    // The larger of the layout's need and the set minimum, taken for width and height apart.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A tiny size, an empty one, a negative one, and one far too narrow but very tall, so that
    // width and height are each put right on their own.
    for (const QSize& saved : {QSize(5, 5), QSize(0, 0), QSize(-300, -200), QSize(1, 5000)}) {
        // The saved place is almost off the screen too: 5 pixels from the right edge, the point 40
        // pixels into the window would lie 35 pixels outside. The window has to be moved as well
        // as enlarged.
        window->SetGeometry({screen.right() - 5, 40, saved.width(), saved.height(), 150});
        const QRect shown = window->geometry();
        EXPECT_GE(shown.width(), least.width()) << saved.width() << "x" << saved.height();
        EXPECT_GE(shown.height(), least.height()) << saved.width() << "x" << saved.height();
        // The title bar, a little above the inside's top-left part, is on the screen.
        EXPECT_TRUE(screen.contains(QPoint(shown.left() + 40, shown.top() - 10)))
            << saved.width() << "x" << saved.height() << " at " << shown.left() << "," << shown.top();
    }
}

TEST_F(Window, TheUserListFollowsTheChatSortedWithStatusPictures) {
    Start();
    Join("pc1", "Вася", "0");
    Join("pc2", "Боб", "2");
    Join("pc3", "анна", "1");
    Join("pc4", "Ёжик", "0"); // «ё» sorts with «е», not before «а» as its byte would
    // «анна» stands before «Боб» though it begins with a small letter: the order does not go by
    // case.
    EXPECT_THAT(Captions(), ElementsAre("анна", "Боб", "Вася", "Ёжик"));
    // A new nick has to move the entry as well: Вася was third and, as Аркадий, is second, after
    // «анна» because «н» comes before «р».
    Receive("pc1", {"RENAME", cp1251("Аркадий")});
    EXPECT_THAT(Captions(), ElementsAre("анна", "Аркадий", "Боб", "Ёжик"));
    Receive("pc2", {"STATUS", "3", "away"});
    Receive("pc3", {"DISCONNECT", MainChannel});
    EXPECT_THAT(Captions(), ElementsAre("Аркадий", "Боб", "Ёжик"));
    // The tool tip holds the whole nick, which a narrow list cuts.
    EXPECT_EQ(ShownText(window->UserList().item(0)->toolTip()), "Аркадий");
    const QIcon expected(":/icons/status3.svg");
    // QIcon has no comparison of its own, so both are rendered at the same size and their pixels
    // compared. Row 1 is Боб, whose status has just become 3.
    EXPECT_EQ(window->UserList().item(1)->icon().pixmap(16).toImage(), expected.pixmap(16).toImage());
    EXPECT_FALSE(window->UserList().item(1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(window->UsersBox().title().toStdString(), "Пользователей: 3");
}

TEST_F(Window, NicksAndMessagesShowAsTypedNeverAsHtml) {
    Start();
    // Read as HTML, the first would be large and red, and the second would lose its comment and
    // look just like the real «Оля» after it. The last would lose its tags, one of its two blanks
    // and the "amp;".
    const std::vector<std::string> nicks = {"<font color=red size=7>ЖУК</font>", "Оля<!-- поддельная -->",
                                            "Оля", "<b>Жирный</b>  &amp;"};
    for (std::size_t i = 0; i < nicks.size(); ++i) {
        Join("pc" + std::to_string(i), nicks[i]);
    }
    // All four must stand as entries of their own, the two that begin with «Оля» included.
    ASSERT_EQ(window->UserList().count(), static_cast<int>(nicks.size()));
    for (int i = 0; i < window->UserList().count(); ++i) {
        const QListWidgetItem* item = window->UserList().item(i);
        EXPECT_EQ(ShownText(item->toolTip()), item->text().toStdString());
    }
    Receive("pc0", {"TEXT", PrivateChannel, cp1251("<i>тише</i>"), cp1251("Велисара")});
    EXPECT_EQ(ShownText(window->Tray().toolTip()),
              "Velisara - iChat\n<font color=red size=7>ЖУК</font>: <i>тише</i>");
    window->ShowError(cp1251("<b>громко</b>"));
    // With this format the label does not guess whether a text is HTML, so the tags show as typed.
    EXPECT_EQ(window->ErrorPopup().Label().textFormat(), Qt::PlainText);
}

TEST_F(Window, AnErrorTooLongForTheScreenLosesItsMiddleInThePopup) {
    Start();
    const std::string start = "Возникла ошибка: не удаётся записать «/home/";
    const std::string end = "/Velisara.ini»: нет места на диске";
    std::string path;
    for (int i = 0; i < 60; ++i) {
        // 20 characters, 60 times: a path of 1200 characters, too wide for the popup on one line.
        path += "очень-длинная-папка/";
    }
    window->ShowError(cp1251(start + path + end));
    const QLabel& label = window->ErrorPopup().Label();
    const QString shown = label.text();
    // Measured with the label's own font, since it is the width in pixels that counts and not the
    // number of characters.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), window->ErrorPopup().width());
    // The beginning says what failed and the end says why, so the cut has to fall within the path.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(start).left(20))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromStdString(end))) << shown.toStdString();
    EXPECT_THAT(window->LogLines.back(), ::testing::HasSubstr(cp1251(path)));
}

TEST(StartUpFailureBox, SaysTheErrorAsASentence) {
    EXPECT_EQ(StartUpFailureText("домашняя папка «/tmp/ё» уже занята").toStdString(),
              "Домашняя папка «/tmp/ё» уже занята");
    // An empty text has no first letter to raise and must come through as it is.
    EXPECT_EQ(StartUpFailureText("").toStdString(), "");
}

TEST_F(Window, ErrorsShowInThePopupForThreeSecondsFromTheFirst) {
    Start();
    Popup& popup = window->ErrorPopup();
    EXPECT_FALSE(popup.isVisible());
    window->ShowError(cp1251("первая"));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.Timer().interval(), 3000);
    // Lets the three seconds run down a little, so that a timer started again by the second error
    // would show more time left than before.
    QTest::qWait(150);
    const int left = popup.Timer().remainingTime();
    window->ShowError(cp1251("вторая"));
    EXPECT_EQ(popup.Label().text().toStdString(), "вторая");
    EXPECT_LE(popup.Timer().remainingTime(), left); // not restarted by the second
    // The log keeps every error, after the popup has gone.
    ASSERT_GE(window->LogLines.size(), 2u);
    EXPECT_THAT(window->LogLines.back(), ::testing::HasSubstr(cp1251("вторая")));
    EXPECT_THAT(popup.Label().styleSheet().toStdString(), ::testing::HasSubstr("red"));
    // The timer's end hides it and gives the label its idle colour back.
    popup.Timer().setInterval(10);
    // Started again with 10 ms, so that the timer's end can be tested without waiting the three
    // seconds.
    popup.Timer().start();
    QTest::qWait(100);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_THAT(popup.Label().styleSheet().toStdString(), ::testing::HasSubstr("fuchsia"));
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    // Clicks pass through the popup to whatever lies below it.
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowTransparentForInput);
    // 170 of 255 is about 0.667; the tolerance leaves room for the rounding of the opacity.
    EXPECT_NEAR(popup.windowOpacity(), 170.0 / 255.0, 0.01);
}

TEST_F(Window, AnErrorOfAnEventHandlerEndsInThePopupReadableWhateverThePath) {
    // The folder's Cyrillic name is part of the message, so the path has to stay readable through
    // every change of encoding on its way to the popup and the log.
    Start(true, "Дом");
    window->CompanionButton().click(); // there is no companion program beside the bot
    const std::string failure = "не удаётся запустить «" + (home / "Дом" / "DaraZuvi").string() + "»: ";
    // The popup shows it, cut in the middle to fit; the log keeps it whole.
    EXPECT_THAT(window->ErrorPopup().Label().text().toStdString(),
                ::testing::StartsWith("Возникла ошибка: не удаётся"));
    EXPECT_THAT(window->ErrorPopup().Label().text().toStdString(),
                ::testing::EndsWith("нет такого файла или папки"));
    EXPECT_THAT(LogLineAsPlainText(window->LogLines.back()),
                ::testing::HasSubstr(failure + "нет такого файла или папки"));
    // An error shows in the popup; it does not bring the hidden window up.
    EXPECT_FALSE(window->isVisible());
    // One that is there but may not be run says that.
    WriteFile(home / "Дом" / "DaraZuvi", "#!/bin/sh\n");
    // The file now exists but was written as plain data without the right to be run, so the reason
    // has to change while the rest of the message stays.
    window->CompanionButton().click();
    EXPECT_THAT(LogLineAsPlainText(window->LogLines.back()),
                ::testing::HasSubstr(failure + "нет права на запуск"));
}

TEST_F(Window, ThePreferencesKeepWhatWasTypedOnCancelAndRefuseABadPort) {
    Start();
    PrefsForm& prefs = *window->Prefs();
    EXPECT_EQ(prefs.Address().text().toStdString(), "127.0.0.1");
    EXPECT_FALSE(prefs.Address().isEnabled());
    EXPECT_EQ(prefs.Port().text().toStdString(), "6666");
    // The whole file is compared, so a cancelled or refused dialog may not change even one byte of
    // it.
    const std::string before = test::ReadFile(home / "Velisara.ini");
    prefs.show();
    prefs.Port().setText("7000");
    prefs.Cancel().click();
    EXPECT_FALSE(prefs.isVisible());
    EXPECT_EQ(prefs.Port().text().toStdString(), "7000");
    EXPECT_EQ(test::ReadFile(home / "Velisara.ini"), before);
    // One above the largest port 65535, one below the smallest, and one that is no number.
    for (const char* bad : {"70000", "0", "порт"}) {
        prefs.show();
        prefs.Port().setText(bad);
        prefs.Ok().click();
        EXPECT_TRUE(prefs.isVisible()) << bad;
        EXPECT_EQ(test::ReadFile(home / "Velisara.ini"), before) << bad;
        // A refusal may leave a message box open. It is closed before the next round, so that it
        // does not stand in the way of the dialog.
        for (QWidget* box : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(box)) {
                box->close();
            }
        }
    }
    // The window put away behind the tray takes the dialog with it.
    window->SetMainWindowVisible(true);
    prefs.show();
    window->SetMainWindowVisible(false);
    EXPECT_FALSE(prefs.isVisible());
    // What the start-up takes, the dialog takes: blanks around it, hexadecimal.
    prefs.show();
    prefs.Port().setText(" 0x4175");
    prefs.Ok().click();
    EXPECT_FALSE(prefs.isVisible());
    // Hexadecimal 4175 is 16757, a valid port. It is read back as a number, so the test does not
    // depend on how the dialog writes it.
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadInteger("Connection", "ServerPort", 0), 0x4175);
    prefs.show();
    prefs.Port().setText("7000");
    prefs.Ok().click();
    EXPECT_FALSE(prefs.isVisible());
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadString("Connection", "ServerPort", ""), "7000");
    // The address cannot be edited in the dialog, and saving the port has to leave it in the file.
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadString("Connection", "Server", ""), "127.0.0.1");
    // When the port counts is said.
    ASSERT_FALSE(window->LogLines.empty());
    EXPECT_THAT(window->LogLines.back(),
                ::testing::HasSubstr(cp1251("7000 записан в настройки: бот подключится к "
                                            "нему при следующем запуске")));
    EXPECT_THAT(prefs.Port().toolTip().toStdString(), ::testing::HasSubstr("при следующем запуске"));
}

TEST_F(Window, TheLogViewShowsWhatAFullReloadOfItsLinesShows) {
    // The smile table is put on the disk before Start so that the bot has it when the message with
    // ":)" arrives.
    std::filesystem::create_directories(home / "Smiles");
    WriteFile(home / "Smiles" / "Smiles.ini",
              "[Options]\r\nCount=1\r\n[Smile1]\r\nMask=:)\r\nFile=smile.gif\r\n");
    Start();
    Join("pc1", "Вася");
    Receive("pc1", {"TEXT", MainChannel, cp1251("привет [b]всем[/b] :)\r\nвторая строка"), "*"});
    app->ShowAbout();
    // The same lines as the whole document of the log shows, whatever blanks it puts between them.
    const auto lines = [](const QString& text) {
        // Blank lines and outer blanks are dropped on both sides, because the view and the whole
        // document may space the lines differently while showing the same text.
        std::vector<std::string> out;
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
            out.push_back(line.trimmed().toStdString());
        }
        return out;
    };
    EXPECT_EQ(lines(window->Log().toPlainText()), lines(LogView::DocumentText(window->LogLines)));
    EXPECT_EQ(lines(window->Log().toPlainText()).size(), 5u);
    // The smile is a picture, in the line's colour (as far as it is readable); "[b]" is bold.
    const QColor base = window->Log().palette().color(QPalette::Base);
    // Block numbers start at 0, so this is the second line of the view, where the first line of
    // Вася's message has to stand.
    const QTextBlock second = window->Log().document()->findBlockByNumber(1);
    bool picture = false, bold = false;
    for (auto part = second.begin(); !part.atEnd(); ++part) {
        // A fragment is a run of text in one format, so the picture and the bold word each come as
        // a piece of their own.
        const QTextCharFormat format = part.fragment().charFormat();
        picture = picture || format.stringProperty(SmilePictures::FileProperty) == "smile.gif";
        bold = bold || (format.fontWeight() == QFont::Bold && part.fragment().text() == "всем");
        // The line asks for fuchsia; the view may change the shade to keep it readable on its
        // background, so the expected colour goes through the same function.
        EXPECT_EQ(format.foreground().color(), ReadableOn(base, QColor("fuchsia")))
            << part.fragment().text().toStdString();
    }
    EXPECT_TRUE(picture);
    EXPECT_TRUE(bold);
    // A copy of the lines gives the smile's code, not the picture's placeholder.
    window->Log().selectAll();
    window->Log().copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("<Вася> привет всем :)\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("] <Вася> вторая строка")) << copied.toStdString();
    // Qt holds a picture in the text as this one character; left in a copy, it would stand where
    // the smile's code belongs.
    EXPECT_FALSE(copied.contains(QChar::ObjectReplacementCharacter));
    window->ClearLog();
    EXPECT_TRUE(window->Log().document()->isEmpty());
}

TEST_F(Window, TheLogKeepsItsEndInSightWhenTheWindowIsMadeSmaller) {
    Start();
    window->SetMainWindowVisible(true);
    window->resize(500, 400);
    // Enough lines to need a scroll bar at both heights; without one the checks of its value would
    // pass for nothing.
    for (int i = 0; i < 200; ++i) {
        app->Log().Add(ChatText("line " + std::to_string(i)), LogKind::Private);
    }
    QApplication::processEvents();
    QScrollBar* bar = window->Log().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Both ways: smaller, where the end could slip below the edge, and back to the larger size.
    for (const int height : {250, 400}) {
        window->resize(500, height);
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum()) << height;
    }
    // One that was scrolled back to read stays where it was.
    bar->setValue(bar->maximum() / 2);
    // Halfway up, where a jump to the end or to the top would be far more than the one step of
    // tolerance allowed below.
    const int reading = bar->value();
    window->resize(500, 300);
    QApplication::processEvents();
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_NEAR(bar->value(), reading, 1);
}

TEST_F(Window, TheLogViewKeepsNoMoreThanFourMegabytesOfLines) {
    Start();
    window->ClearLog();
    for (int i = 0; i < 300; ++i) {
        const std::string text = "n" + std::to_string(i) + std::string(20000, 'x');
        // Goes straight to the window, past the bot's log. Each line has a little over 20,000
        // characters, so 300 of them make about 6 MB, and four megabytes hold roughly 200.
        window->AppendLogHtml(test::FormatLogLine(text, "fuchsia", "10:00:00", {}));
    }
    const int shown = window->Log().document()->blockCount();
    EXPECT_LT(shown, 300);
    EXPECT_GT(shown, 150);
    // The shown document and the kept lines have to be cut together.
    EXPECT_EQ(static_cast<std::size_t>(shown), window->LogLines.size());
    // The oldest went first; the first line shown is the first one kept.
    const std::string first = window->Log().document()->firstBlock().text().toStdString();
    // The lines are numbered from 0, so with 200 shown the first is n100. The "x" after the number
    // ends it, so that n10 could not pass for n100.
    EXPECT_THAT(first, ::testing::StartsWith("[10:00:00] n" + std::to_string(300 - shown) + "x"));
    EXPECT_THAT(window->Log().document()->lastBlock().text().toStdString(),
                ::testing::StartsWith("[10:00:00] n299x"));
}

TEST_F(Window, ALostConnectionShowsInTheTrayAndOnTheBotsOwnEntry) {
    Start();
    // A user with the bot's own nick: the entry whose picture has to follow the connection.
    Join("pc0", "Велисара");
    Join("pc1", "Вася");
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
    const QImage normal = picture(window->Tray().icon());
    window->SetConnected(false, "14:03:27");
    EXPECT_NE(picture(window->Tray().icon()), normal);
    EXPECT_EQ(picture(window->Tray().icon()), picture(QIcon(":/icons/velisara-offline.svg")));
    EXPECT_EQ(ShownText(window->Tray().toolTip()), "Велисара - Ichat\nНет связи с сервером чата с 14:03:27");
    // Вася comes first («а» before «е»), so row 1 below is the bot's own entry and row 0 somebody
    // else's, which must keep its picture.
    ASSERT_THAT(Captions(), ElementsAre("Вася", "Велисара"));
    EXPECT_EQ(picture(window->UserList().item(1)->icon()), picture(QIcon(":/icons/status-offline.svg")));
    EXPECT_EQ(picture(window->UserList().item(0)->icon()), picture(QIcon(":/icons/status0.svg")));
    // A private message changes the hint meanwhile; the note stays until the bot is back.
    Receive("pc1", {"TEXT", PrivateChannel, cp1251("ау"), cp1251("Велисара")});
    EXPECT_EQ(ShownText(window->Tray().toolTip()),
              "Velisara - iChat\nВася: ау\nНет связи с сервером чата с 14:03:27");
    window->SetConnected(true, {});
    EXPECT_EQ(picture(window->Tray().icon()), normal);
    // The note of the lost connection goes, while the private message that came meanwhile stays in
    // the hint.
    EXPECT_EQ(ShownText(window->Tray().toolTip()), "Velisara - iChat\nВася: ау");
    EXPECT_EQ(picture(window->UserList().item(1)->icon()), picture(QIcon(":/icons/status0.svg")));
}

// A new line scrolls the log to its end only for a reader who is at the end: one who scrolled back to read
// keeps his place, as after a resize.
TEST_F(Window, ANewLineKeepsThePlaceOfAReaderWhoScrolledBack) {
    Start();
    window->SetMainWindowVisible(true);
    for (int i = 0; i < 200; ++i) {
        app->Log().Add(ChatText::FromUtf8("строка " + std::to_string(i)), LogKind::Event);
    }
    QScrollBar* bar = window->Log().verticalScrollBar();
    // More than 20, so that the value 10 used below is a real place in the middle and not the end
    // of the log.
    ASSERT_GT(bar->maximum(), 20);
    EXPECT_EQ(bar->value(), bar->maximum());
    app->Log().Add(ChatText::FromUtf8("ещё одна"), LogKind::Event);
    EXPECT_EQ(bar->value(), bar->maximum()); // at the end, it follows
    bar->setValue(10);
    // The line at the top left of the view. It is compared as well, because the bar's value could
    // stay at 10 while other lines moved under it.
    const QString read = window->Log().cursorForPosition(QPoint(5, 5)).block().text();
    app->Log().Add(ChatText::FromUtf8("пришла, пока он читал"), LogKind::Event);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(window->Log().cursorForPosition(QPoint(5, 5)).block().text(), read);
    bar->setValue(bar->maximum());
    app->Log().Add(ChatText::FromUtf8("и ещё"), LogKind::Event);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// On a dark palette the tool bar's pictures stand out by 3:1 at least (their fully drawn pixels, the light
// details and the body alike); on a light one they are drawn as they are.
TEST_F(Window, TheToolBarsPicturesStandOutFromADarkPalette) {
    Start();
    QToolBar& tools = window->Tools();
    // Gives the tool bar the background and returns the buttons whose picture is hard to see on
    // it, each with its counts, so that a failure names the picture.
    const auto poorlyDrawn = [&](const QColor& background) {
        QPalette palette = tools.palette();
        palette.setColor(tools.backgroundRole(), background);
        tools.setPalette(palette);
        std::vector<std::string> poor;
        for (QAction* item : tools.actions()) {
            if (item->isSeparator()) {
                continue;
            }
            EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString(); // every button has its picture
            const QImage drawn = item->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            int standingOut = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // Soft edges are half transparent and take on the background, so just the
                    // fully drawn pixels are judged.
                    if (pixel.alpha() == 255) {
                        ++opaque;
                        standingOut += ColourContrast(pixel, background) >= PictureContrast ? 1 : 0;
                    }
                }
            }
            // Nine pixels in ten are enough: of 500 full pixels 450 have to stand out. A picture
            // with no full pixel at all is listed too, as it would otherwise pass with 0 of 0.
            if (opaque == 0 || standingOut < opaque * 9 / 10) {
                poor.push_back(item->text().toStdString() + " (" + std::to_string(standingOut) + " of " +
                               std::to_string(opaque) + ")");
            }
        }
        return poor;
    };
    EXPECT_THAT(poorlyDrawn(QColor("#222020")), ::testing::IsEmpty());
    // Back on a light palette the pictures are as drawn: the exit's red is its own.
    poorlyDrawn(QColor("#efefef"));
    for (QAction* item : tools.actions()) {
        if (item->text() == "Выход") {
            // The pixel in the middle of the 32 by 32 picture. Its exact colour shows that the
            // change made for the dark palette was taken back.
            EXPECT_EQ(item->icon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor("#c0392b"));
        }
    }
}

TEST_F(Window, OnADarkOrLightBackgroundTheLogStaysReadableAndThePicturesVisible) {
    Start();
    const std::vector<const char*> colours = {"blue", "red",   "silver", "yellow", "fuchsia",
                                              "lime", "green", "black",  "navy",   "white"};
    // The bot's own kinds of entry, and colours that the chat's formatting codes may ask for.
    for (const char* colour : colours) {
        window->AppendLogEntry(MakeLogLine(cp1251("строка журнала"), colour, "14:03:27", app->Log().Smiles));
    }
    // Goes through the kinds by number, so it relies on their having no gaps and on KeyMismatch
    // being the last; a kind added after it would be left out.
    for (int kind = 0; kind <= static_cast<int>(LogKind::KeyMismatch); ++kind) {
        app->Log().Add(Cp1251Literal("строка журнала"), static_cast<LogKind>(kind));
    }
    // The pieces of text of every line, with the colour each shows in.
    const auto worstContrast = [&](const QColor& base) {
        // 21:1 is the highest contrast there is, black on white, so the first piece of text can
        // only lower it.
        double worst = 21;
        int pieces = 0;
        for (QTextBlock block = window->Log().document()->begin(); block.isValid(); block = block.next()) {
            for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
                worst =
                    std::min(worst, ColourContrast(piece.fragment().charFormat().foreground().color(), base));
                ++pieces;
            }
        }
        // With no text found, worst would stay at 21 and the test would pass; this makes sure that
        // there was something to measure.
        EXPECT_GE(pieces, static_cast<int>(colours.size()));
        return worst;
    };
    const auto themed = [&](const QColor& base, const QColor& text) {
        QPalette palette = window->Log().palette();
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        // The lines are already in the view when the palette changes, so their colours have to be
        // worked out again, not just those of new lines.
        window->Log().setPalette(palette);
    };
    const QColor dark("#3d3d3d");
    themed(dark, Qt::white);
    EXPECT_GE(worstContrast(dark), MinimumContrast);
    app->Log().Add(Cp1251Literal("пришла потом"), LogKind::Private); // a line after the change too
    // The line added after the change has to be fitted to the dark background as it comes in.
    EXPECT_GE(worstContrast(dark), MinimumContrast);
    themed(Qt::white, Qt::black);
    EXPECT_GE(worstContrast(Qt::white), MinimumContrast);
    // A colour that is readable as it is stays as the line asked.
    EXPECT_EQ(window->Log().document()->firstBlock().begin().fragment().charFormat().foreground().color(),
              QColor("blue"));

    // Every picture of the tray, the tabs and the user list has a stroke at least that stands out (3:1, as
    // the guidelines ask of a picture) from either background.
    for (const char* name : {"velisara", "velisara-offline", "tab-receipt", "tab-common", "tab-private",
                             "tab-info", "status0", "status1", "status2", "status3", "status-offline"}) {
        for (const QColor& base : {dark, QColor(Qt::white)}) {
            QImage drawn(16, 16, QImage::Format_ARGB32);
            // The picture is painted onto the background itself, so its soft edges are measured as
            // they would look on the screen.
            drawn.fill(base);
            QPainter painter(&drawn);
            QIcon(QString(":/icons/%1.svg").arg(name)).paint(&painter, drawn.rect());
            painter.end();
            int standingOut = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    standingOut += ColourContrast(drawn.pixelColor(x, y), base) >= 3.0 ? 1 : 0;
                }
            }
            // 12 of the 256 pixels, about one thin stroke; the rest of the picture may be fainter.
            EXPECT_GE(standingOut, 12) << name << " on " << base.name().toStdString();
        }
    }
}

TEST_F(Window, TheTabIconAndTheTrayHintFollowTheMessages) {
    Start();
    Join("pc1", "Вася");
    // A private message to the bot, with Велисара as its receiver. It has to show in the tray's
    // hint with the sender's nick, and change the icon of the log's tab.
    Receive("pc1", {"TEXT", PrivateChannel, cp1251("!инфо"), cp1251("Велисара")});
    EXPECT_EQ(ShownText(window->Tray().toolTip()), "Velisara - iChat\nВася: !инфо");
    EXPECT_EQ(window->LogTabIcon(), 2);
    EXPECT_EQ(window->Tabs().tabText(0).toStdString(), "Протокол выполнения");
    EXPECT_EQ(window->Tabs().tabText(1).toStdString(), "Информация");
}

} // namespace
} // namespace velisara
