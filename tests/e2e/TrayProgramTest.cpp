// The tray program on a real X display (Xvfb) with a real system tray (trayer): its icon is embedded, a
// click opens the window, a chat user's private message reaches its log, and "Выход" of the tray menu says
// goodbye to the chat and ends it with status 0; consoles and scripts operate it through its control socket.
#include "BotWorld.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>
#include <xcb/xcb.h>

namespace velisara::test {
namespace {

// Whether a system tray holds the tray selection of the display's first screen.
bool TrayManagerPresent(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool present = false;
    if (xcb_connection_has_error(connection) == 0) {
        const std::string selection = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str()),
            nullptr);
        if (atom != nullptr) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            present = owner != nullptr && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return present;
}

// The window ids that xdotool prints, one a line.
std::vector<std::string> WindowIds(const std::string& printed) {
    std::vector<std::string> ids;
    for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
        ids.push_back(printed.substr(at, end - at));
    }
    return ids;
}

bool Poll(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

class TrayProgram : public BotWorld {
protected:
    std::unique_ptr<ChildProcess> display;
    std::unique_ptr<ChildProcess> tray;
    std::unique_ptr<ChildProcess> windowManager;
    std::string name;
    // The desktop: a tray, a window manager, or both.
    bool withTray = true;
    bool withWindowManager = false;

    void SetUp() override {
        BotWorld::SetUp();
        for (const char* program :
             {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xwininfo"}) {
            ASSERT_TRUE(std::filesystem::exists(program))
                << program << " is missing: scripts/setup installs it";
        }
        // Tests run side by side: Xvfb picks a free display itself and says its number once it takes
        // connections, so that no two tests take one display and none talks to a server not yet up.
        display = std::make_unique<ChildProcess>(
            "Xvfb", std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24",
                                             "-nolisten", "tcp"});
        Poll([&] { return !display->Output().empty() || !display->Running(); }, 30s);
        if (display->Running() && !display->Output().empty()) {
            name = ":" + display->Output().front();
        }
        ASSERT_FALSE(name.empty()) << "no display of its own: " << display->Everything();
        ::setenv("DISPLAY", name.c_str(), 1);
        if (withWindowManager) {
            ASSERT_TRUE(std::filesystem::exists("/usr/bin/openbox"))
                << "openbox is missing: scripts/setup installs it";
            // The window manager is up once it holds the screen's manager selection. On a loaded machine it
            // has been seen to give up at once on a display that had just said it was ready: it is started
            // again then, a few times.
            const auto managing = [&] {
                return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                       std::string::npos;
            };
            for (int attempt = 0; attempt < 3 && !managing(); ++attempt) {
                windowManager =
                    std::make_unique<ChildProcess>("openbox", std::vector<std::string>{"/usr/bin/openbox"});
                Poll([&] { return managing() || !windowManager->Running(); }, 30s);
                if (!windowManager->Running()) {
                    std::this_thread::sleep_for(300ms);
                }
            }
            ASSERT_TRUE(managing()) << windowManager->Everything();
        }
        if (!withTray) {
            return;
        }
        tray = std::make_unique<ChildProcess>(
            "trayer", std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right",
                                               "--widthtype", "request", "--height", "24"});
        // The program is started only once the tray is there, as at a desktop's login once the panel is up.
        ASSERT_TRUE(Poll([&] { return TrayManagerPresent(name); })) << tray->Everything();
    }
    void TearDown() override {
        BotWorld::TearDown();
        windowManager.reset();
        tray.reset();
        display.reset();
    }
    // The embedded tray icon's centre on the screen, once trayer holds it.
    std::optional<std::pair<int, int>> IconCentre() {
        static const std::regex icon(R"re(\("velisara" "Велисара"\)\s+22x22\+\S+\s+\+(-?\d+)\+(-?\d+))re");
        std::smatch found;
        const std::string tree = Shell("xwininfo -root -tree 2>/dev/null");
        if (std::regex_search(tree, found, icon)) {
            return std::make_pair(std::stoi(found[1]) + 11, std::stoi(found[2]) + 11);
        }
        return std::nullopt;
    }
    // The relay, a chat user in it, and the tray program connected.
    std::unique_ptr<ChildProcess> StartWithAUser() {
        StartRelay();
        auto peer = Peer("Вася");
        bot = std::make_unique<ChildProcess>(
            "velisara", std::vector<std::string>{(Bin / "velisara").string(), "--home", home.Path().string()},
            home.Path());
        bot->Expect("the connection", Contains(MadeLine()));
        return peer;
    }
    int VisibleWindows() {
        const std::string ids = Shell("xdotool search --onlyvisible --classname velisara 2>/dev/null");
        return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
    }
    std::string OurWindow() {
        // The main window is the largest of the program's windows that show.
        std::string best;
        int largest = 0;
        for (const std::string& id :
             WindowIds(Shell("xdotool search --onlyvisible --classname velisara 2>/dev/null"))) {
            static const std::regex size(R"(Geometry: (\d+)x(\d+))");
            std::smatch found;
            const std::string geometry = Shell("xdotool getwindowgeometry " + id + " 2>/dev/null");
            if (std::regex_search(geometry, found, size) &&
                std::stoi(found[1]) * std::stoi(found[2]) > largest) {
                largest = std::stoi(found[1]) * std::stoi(found[2]);
                best = id;
            }
        }
        return best;
    }
};

TEST_F(TrayProgram, TheTrayIconOpensTheWindowAndItsMenuQuits) {
    auto peer = StartWithAUser();
    std::optional<std::pair<int, int>> centre;
    ASSERT_TRUE(Poll([&] { return (centre = IconCentre()).has_value(); })) << "no tray icon in the tray:\n"
                                                                           << Shell("xwininfo -root -tree");
    const int hidden = VisibleWindows();
    EXPECT_EQ(hidden, 1) << "the window should start hidden, only the icon showing";
    // The tray may still move the icon once it has taken it in (its panel grows to hold it), and a busy
    // machine may be slow to pass on the first events: the place is read anew for every try.
    const auto place = [&] {
        const auto found = IconCentre();
        return found ? std::to_string(found->first) + " " + std::to_string(found->second)
                     : std::string("0 0");
    };
    const auto at = [&] {
        std::string now = place();
        for (int settle = 0; settle < 20; ++settle) {
            std::this_thread::sleep_for(100ms);
            const std::string again = place();
            if (again == now) {
                break;
            }
            now = again;
        }
        return now;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        Shell("xdotool mousemove " + at() + " click 1");
        opened = Poll([&] { return VisibleWindows() > hidden; }, 3s);
    }
    EXPECT_TRUE(opened) << "the click did not open the window";

    peer->WriteLine("/msg Велисара привет из чата");
    bot->Expect("the message in the log", Contains("] <Вася><Велисара> привет из чата"));

    // The tray menu's last item is "Выход". The keys go only once the menu shows (a window more of the
    // program's): sent before, on a busy machine, they went to the window instead, and the menu opened
    // after them. A menu that did not open in time is opened again.
    bool quit = false;
    for (int attempt = 0; attempt < 5 && !quit; ++attempt) {
        const int before = VisibleWindows();
        Shell("xdotool mousemove " + at() + " click 3");
        if (!Poll([&] { return VisibleWindows() > before; }, 3s)) {
            Shell("xdotool key Escape");
            continue;
        }
        std::this_thread::sleep_for(200ms); // the menu takes the keyboard once it is mapped
        Shell("xdotool key Up Return");
        quit = bot->Wait(3s).has_value();
    }
    ASSERT_TRUE(quit) << "the tray menu's Выход did not end the program";
    peer->Expect("the goodbye", StartsWith("DISCONNECT\t"));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
}

TEST_F(TrayProgram, ConsolesAndScriptsOperateTheTrayProgramAndSeeTheLogItsWindowShows) {
    IniFile(home / "Velisara.ini").WriteString("Web", "Listen", "127.0.0.1:0");
    auto peer = StartWithAUser();
    bot->Expect("the control socket", Contains("Управление: velisarad --console или --command"));
    // It serves the web view too.
    const auto note = bot->Expect("the web view", Contains("Веб-просмотр: http://127.0.0.1:"));
    ASSERT_TRUE(note);
    std::string address = note->substr(note->find("http://"));
    address = address.substr(0, address.find(' '));
    std::string online;
    EXPECT_TRUE(Poll([&] {
        online = Shell("curl -s --max-time 5 " + address + "online.json");
        return online.find("\"nick\":\"Вася\"") != std::string::npos;
    })) << address
        << " " << online;
    ChildProcess console("velisarad --console",
                         {(Bin / "velisarad").string(), "--home", home.Path().string(), "--console"});
    console.Expect("the log so far", Contains(MadeLine()));
    peer->WriteLine("/msg Велисара привет из чата");
    bot->Expect("the message in the log", Contains("] <Вася><Велисара> привет из чата"));
    console.Expect("the same line at the console", Contains("] <Вася><Велисара> привет из чата"));

    const auto command = [&](const std::string& line) {
        ChildProcess client("velisarad --command", {(Bin / "velisarad").string(), "--home",
                                                    home.Path().string(), "--command", line});
        const int status = client.Wait(20s).value_or(-1);
        return std::make_pair(status, client.Everything());
    };
    const auto status = command("/status 2");
    EXPECT_EQ(status.first, 0) << status.second;
    EXPECT_NE(status.second.find("Статус: 2 (нет на месте)"), std::string::npos) << status.second;
    peer->Expect("the status", StartsWith("STATUS\t"));
    const auto quit = command("/quit");
    EXPECT_EQ(quit.first, 0) << quit.second;
    peer->Expect("the goodbye", StartsWith("DISCONNECT\t"));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    // The console is told why it is left.
    EXPECT_EQ(console.Wait(), 1) << console.Everything();
    EXPECT_NE(console.Errors().find("Бот завершает работу"), std::string::npos) << console.Everything();
}

TEST_F(TrayProgram, AStartUpFailureIsShownInAMessageBoxAndOnStandardErrorInUtf8) {
    std::filesystem::remove(home / "main.wrd");
    test::WriteFile(home / "a-file", "");
    const struct {
        std::string home;
        std::string said;
    } cases[] = {
        // Started in its home with "--home .", as the README shows: the path in the error has no "." step.
        {".", "velisara: Возникла ошибка: не удаётся открыть «" + (home / "main.wrd").string() +
                  "»: нет такого файла или папки"},
        // A home folder that cannot be one.
        {"a-file", "velisara: домашняя папка «" + (home / "a-file").string() + "» — не папка, а файл"},
    };
    for (const auto& c : cases) {
        bot = std::make_unique<ChildProcess>(
            "velisara", std::vector<std::string>{(Bin / "velisara").string(), "--home", c.home}, home.Path());
        ASSERT_TRUE(Poll([&] { return bot->Errors().find(c.said) != std::string::npos; }))
            << bot->Everything();
        // The box of this very process (no window of the case before it): of the windows of that name, the
        // one with the program's picture. A slow, sanitized build has shown another window of the name for a
        // moment, which went again, so each look takes them all afresh.
        const auto findBox = [&] {
            const std::string found = Shell("xdotool search --onlyvisible --pid " +
                                            std::to_string(bot->Pid()) + " --name '^Велисара$' 2>/dev/null");
            std::size_t at = 0;
            for (std::size_t end; (end = found.find('\n', at)) != std::string::npos; at = end + 1) {
                const std::string window = found.substr(at, end - at);
                if (Shell("xprop -id " + window + " _NET_WM_ICON 2>/dev/null")
                        .find("_NET_WM_ICON(CARDINAL) =") != std::string::npos) {
                    return window;
                }
            }
            return std::string();
        };
        std::string box;
        ASSERT_TRUE(Poll([&] { return !(box = findBox()).empty(); }))
            << "no message box with the program's picture:\n"
            << Shell("xwininfo -root -tree");
        EXPECT_FALSE(bot->Wait(300ms).has_value()) << "it must wait for the user to read the box";
        // No tray icon of a bot that is not running stands beside it.
        EXPECT_FALSE(IconCentre().has_value()) << Shell("xwininfo -root -tree");
        // One key press, then the end: a key sent again to a box that has gone is no use.
        Shell("xdotool key --window " + box + " Return 2>/dev/null");
        for (int attempt = 0; attempt < 4 && !bot->Wait(2s).has_value(); ++attempt) {
            Shell("xdotool key --window " + findBox() + " Return 2>/dev/null");
        }
        EXPECT_EQ(bot->Wait(), 1) << bot->Everything();
    }
}

class TrayProgramUnderAWindowManager : public TrayProgram {
protected:
    TrayProgramUnderAWindowManager() {
        withTray = false;
        withWindowManager = true;
    }

    // Starts the program on the home, waits for its window, quits it as the session's end would (SIGTERM)
    // and gives the position it stored.
    std::pair<int, int> StartAndQuit() {
        bot = std::make_unique<ChildProcess>(
            "velisara", std::vector<std::string>{(Bin / "velisara").string(), "--home", home.Path().string()},
            home.Path());
        EXPECT_TRUE(Poll([&] { return VisibleWindows() > 0; })) << bot->Everything();
        // The window manager has framed and placed it: its frame is told, and its place has stayed the same
        // for half a second (a busy machine may take a while for both).
        const auto placed = [&] {
            const std::string id = Shell("xdotool search --onlyvisible --classname velisara 2>/dev/null");
            const std::string window = id.substr(0, id.find('\n'));
            if (window.empty() ||
                Shell("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null").find('=') ==
                    std::string::npos) {
                return std::string();
            }
            return Shell("xdotool getwindowgeometry " + window + " 2>/dev/null");
        };
        EXPECT_TRUE(Poll(
            [&] {
                const std::string before = placed();
                std::this_thread::sleep_for(500ms);
                return !before.empty() && placed() == before;
            },
            20s))
            << bot->Everything();
        bot->Signal(SIGTERM);
        EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        IniFile settings(home / "Velisara.ini");
        return {settings.ReadInteger("Window", "Left", -1), settings.ReadInteger("Window", "Top", -1)};
    }
};

TEST_F(TrayProgramUnderAWindowManager, TheWindowComesBackWhereItWasAndATitleBarOffTheScreenIsBroughtBack) {
    IniFile(home / "Velisara.ini").WriteInteger("Window", "Left", 100);
    // Clear of the screen's edge: a window manager may pull a frame that nearly touches it onto the edge.
    IniFile(home / "Velisara.ini").WriteInteger("Window", "Top", 60);
    for (int start = 0; start < 3; ++start) {
        EXPECT_EQ(StartAndQuit(), std::make_pair(100, 60)) << "start " << start;
    }
    IniFile(home / "Velisara.ini").WriteInteger("Window", "Top", -60);
    const auto [left, top] = StartAndQuit();
    EXPECT_EQ(left, 100);
    EXPECT_GE(top, 20) << "the title bar is above the screen";
}

// Near the screen's left edge, where the window snaps to it, the place comes back the same at every start.
TEST_F(TrayProgramUnderAWindowManager, AWindowNearTheLeftEdgeStaysWhereItIsFromStartToStart) {
    for (const int left : {1, 4, 9}) {
        IniFile(home / "Velisara.ini").WriteInteger("Window", "Left", left);
        IniFile(home / "Velisara.ini").WriteInteger("Window", "Top", 60);
        const auto first = StartAndQuit();
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(StartAndQuit(), first) << "Left=" << left << ", start " << start;
        }
    }
}

// A desktop as a user has it: a window manager that gives the focus, and a tray.
class TrayProgramAtADesktop : public TrayProgram {
protected:
    TrayProgramAtADesktop() { withWindowManager = true; }

    // Waits until the main window shows and has the keyboard (the window manager gives it to a window that
    // asks, as the program does when it shows its window).
    bool OursIsActive() {
        return Poll([&] {
            const std::string window = OurWindow();
            return !window.empty() && Shell("xdotool getactivewindow 2>/dev/null") == window + "\n";
        });
    }
    void ClickAt(const std::string& window, int x, int y) {
        Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
        std::this_thread::sleep_for(200ms);
    }
    // Types a line as a user does, and Enter.
    void TypeLine(const std::string& text) {
        Shell("xdotool type --delay 15 '" + text + "'");
        Shell("xdotool key Return");
    }
    bool ClickTheIcon() {
        const int before = VisibleWindows();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto centre = IconCentre();
            if (centre) {
                Shell("xdotool mousemove " + std::to_string(centre->first) + " " +
                      std::to_string(centre->second) + " click 1");
                if (Poll([&] { return VisibleWindows() > before; }, 3s)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }
};

TEST_F(TrayProgramAtADesktop, TheKeyboardReachesEverythingAndWhatIsTypedGoesToTheChat) {
    auto peer = StartWithAUser();
    ASSERT_TRUE(Poll([&] { return IconCentre().has_value(); })) << Shell("xwininfo -root -tree");
    ASSERT_TRUE(ClickTheIcon()) << "the click did not open the window";
    ASSERT_TRUE(OursIsActive()) << Shell("xdotool getactivewindow");
    const std::string window = OurWindow();
    // Shown, the window has the keyboard in its message box.
    TypeLine("hello from the keyboard");
    peer->Expect("the typed line", Contains("\thello from the keyboard\t*"));
    // A key of the tool bar: status 2.
    Shell("xdotool key ctrl+2");
    peer->Expect("the status", StartsWith("STATUS\t"));
    // A click on the other tab and back, or into the user list, leaves the typing with the message box.
    ClickAt(window, 190, 10);
    ClickAt(window, 40, 10);
    TypeLine("after the tabs");
    peer->Expect("the line typed after the tabs", Contains("\tafter the tabs\t*"));
    ClickAt(window, 400, 60);
    TypeLine("after the list");
    peer->Expect("the line typed after the list", Contains("\tafter the list\t*"));
    // Escape puts the window away behind the icon; the icon brings it back with the keyboard.
    const int shown = VisibleWindows();
    Shell("xdotool key Escape");
    ASSERT_TRUE(Poll([&] { return VisibleWindows() < shown; })) << "Escape did not hide the window";
    ASSERT_TRUE(ClickTheIcon());
    ASSERT_TRUE(OursIsActive());
    TypeLine("back again");
    peer->Expect("the line typed after showing", Contains("\tback again\t*"));

    // The server gone, what is typed is not lost without a word.
    relay->Signal(SIGTERM);
    EXPECT_EQ(relay->Wait(), 0);
    bot->Expect("the break", Contains(BrokenLine()));
    TypeLine("nobody hears this");
    bot->Expect("the refusal", Contains("Не отправлено: нет связи с сервером чата 127.0.0.1:"));

    // The tray gone while the window is hidden, the window comes back.
    const int withWindow = VisibleWindows();
    Shell("xdotool key Escape");
    ASSERT_TRUE(Poll([&] { return VisibleWindows() < withWindow; }));
    tray.reset(); // its icon goes with it: the main window is the one window of the program that shows
    EXPECT_TRUE(bot->Expect("the note", Contains("Системный трей пропал")));
    EXPECT_TRUE(Poll([&] { return VisibleWindows() == 1 && !OurWindow().empty(); }))
        << "the window stayed hidden without a tray";
    // Ctrl+Q quits.
    Shell("xdotool windowactivate --sync " + OurWindow() + " key ctrl+q");
    EXPECT_EQ(bot->Wait(10s).value_or(-1), 0) << bot->Everything();
}

// A weather load that fails while the window is hidden opens its box; the tray click shows the window, which
// takes the keyboard with the box in sight above it. Failures one after the other share one box.
TEST_F(TrayProgramAtADesktop, AFailureBoxOpenedWhileHiddenLeavesTheWindowShownLaterUsable) {
    IniFile(home / "Velisara.ini")
        .WriteString("Weather", "URL", "http://127.0.0.1:" + std::to_string(FreePort()) + "/forecasts");
    auto peer = StartWithAUser();
    ASSERT_TRUE(Poll([&] { return IconCentre().has_value(); })) << Shell("xwininfo -root -tree");
    // The windows in sight titled as the box is, but the main window once it shows.
    std::string main;
    const auto boxes = [&] {
        int count = 0;
        for (const std::string& id :
             WindowIds(Shell("xdotool search --onlyvisible --name '^Велисара$' 2>/dev/null"))) {
            count += id != main;
        }
        return count;
    };
    for (int load = 1; load <= 3; ++load) {
        ChildProcess client("velisarad --command", {(Bin / "velisarad").string(), "--home",
                                                    home.Path().string(), "--command", "/weather"});
        EXPECT_EQ(client.Wait(20s).value_or(-1), 0) << client.Everything();
        bot->Expect("the failed load", Contains("Погода не загружена"));
        ASSERT_TRUE(Poll([&] { return boxes() >= 1; })) << "no box for load " << load;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(boxes(), 1) << "one box for three failures";
    ASSERT_TRUE(ClickTheIcon()) << "the click did not open the window";
    ASSERT_TRUE(OursIsActive()) << Shell("xdotool getactivewindow");
    main = OurWindow();
    EXPECT_EQ(boxes(), 1) << "the box went out of sight";
    TypeLine("typed with the box open");
    peer->Expect("the line typed with the box open", Contains("\ttyped with the box open\t*"));
    // The preferences, which stay on top, open below the box.
    const std::string before = Shell("xdotool search --onlyvisible --classname velisara 2>/dev/null");
    Shell("xdotool key ctrl+comma");
    std::string prefs;
    ASSERT_TRUE(Poll([&] {
        for (const std::string& id :
             WindowIds(Shell("xdotool search --onlyvisible --classname velisara 2>/dev/null"))) {
            if (before.find(id) == std::string::npos) {
                prefs = id;
            }
        }
        return !prefs.empty();
    })) << "the preferences did not open";
    std::string box;
    for (const std::string& id :
         WindowIds(Shell("xdotool search --onlyvisible --name '^Велисара$' 2>/dev/null"))) {
        if (id != main) {
            box = id;
        }
    }
    std::this_thread::sleep_for(300ms);
    // The window manager's stacking order, bottom to top, in hexadecimal.
    const std::string stacking = Shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    const auto place = [&](const std::string& id) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
        return stacking.find(hex);
    };
    ASSERT_FALSE(box.empty());
    EXPECT_NE(place(box), std::string::npos) << stacking;
    EXPECT_GT(place(box), place(prefs)) << "the preferences cover the box: " << stacking;
    Shell("xdotool key Escape");
    Shell("xdotool windowactivate --sync " + OurWindow() + " key ctrl+q");
    EXPECT_EQ(bot->Wait(10s).value_or(-1), 0) << bot->Everything();
}

// The window's place is saved once a move has settled, so that an end that never reaches the quit keeps it:
// the display going away (the X server killed, as a session without a session manager ends) is said in
// Russian, saves the counts and removes the control socket.
TEST_F(TrayProgram, TheWindowsPlaceOutlivesTheDisplayAndItsLossIsSaidAndCleanedUp) {
    auto peer = StartWithAUser();
    ASSERT_TRUE(Poll([&] { return IconCentre().has_value(); })) << Shell("xwininfo -root -tree");
    const auto centre = IconCentre();
    Shell("xdotool mousemove " + std::to_string(centre->first) + " " + std::to_string(centre->second) +
          " click 1");
    ASSERT_TRUE(Poll([&] { return VisibleWindows() >= 2; })) << "the click did not open the window";
    const std::string main = OurWindow();
    Shell("xdotool windowmove " + main + " 123 77");
    EXPECT_TRUE(Poll([&] {
        IniFile settings(home / "Velisara.ini");
        return settings.ReadInteger("Window", "Left", -1) == 123 &&
               settings.ReadInteger("Window", "Top", -1) == 77;
    })) << "the place was not saved after the move: "
        << ReadFile(home / "Velisara.ini");
    const int posts = IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0);
    peer->WriteLine("привет всем");
    bot->Expect("the post", Contains("<Вася> привет всем"));
    const std::string lock = ReadFile(home / "velisara.lock");
    const std::filesystem::path socket =
        lock.substr(lock.find('\n') + 1, lock.rfind('\n') - lock.find('\n') - 1);
    ASSERT_TRUE(std::filesystem::exists(socket)) << lock;

    display.reset(); // the X server ends
    EXPECT_EQ(bot->Wait(10s).value_or(-1), 1) << bot->Everything();
    EXPECT_NE(bot->Errors().find("связь с графическим сеансом (DISPLAY=" + name + ") прервалась"),
              std::string::npos)
        << bot->Everything();
    EXPECT_EQ(bot->Errors().find("The X11 connection broke"), std::string::npos) << bot->Everything();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the control socket stayed behind";
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadInteger("Window", "Left", -1), 123);
    EXPECT_EQ(IniFile(home / "Stats").ReadInteger("Statistika", "Posts", 0), posts + 1); // counted and saved
}

class TrayProgramWithoutADisplay : public BotWorld {};

TEST_F(TrayProgramWithoutADisplay, SaysItNeedsAGraphicalSessionAndEndsWithStatus1) {
    const struct {
        std::vector<std::string> environment;
        const char* says;
    } cases[] = {
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"}, "нет графического сеанса"},
        // A display that names no server; the session it names is said, and only our words.
        {{"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=:1999"},
         "графический сеанс не открывается (DISPLAY=:1999: сервер не отвечает)"},
        {{"-u", "DISPLAY", "-u", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY=wayland-velisara-none"},
         "графический сеанс не открывается (WAYLAND_DISPLAY=wayland-velisara-none: сервер не отвечает)"},
        // Only the platform named: no server is there to fail to answer.
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"},
         "нет графического сеанса (не заданы DISPLAY и WAYLAND_DISPLAY; QT_QPA_PLATFORM=xcb)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"/usr/bin/env"};
        arguments.insert(arguments.end(), c.environment.begin(), c.environment.end());
        arguments.insert(arguments.end(), {(Bin / "velisara").string(), "--home", home.Path().string()});
        ChildProcess program("velisara", arguments);
        EXPECT_EQ(program.Wait(), 1) << program.Everything();
        EXPECT_EQ(program.Errors().rfind("velisara: " + std::string(c.says), 0), 0u) << program.Errors();
        EXPECT_NE(program.Errors().find("velisarad"), std::string::npos);
    }
}

} // namespace
} // namespace velisara::test
