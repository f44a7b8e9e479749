// The window's standing with the window manager, with another program's
// window beside it as on any desktop: the window has the focus from the
// start and gets it back when each of its dialogs closes, Stay On Top
// follows what the window manager did to the window, and a dialog the window
// manager iconified anyway comes straight back. The real program under Xvfb
// and each window manager, looked at and driven from outside.

#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

using namespace systest;

namespace {

class WindowStateTest : public WindowManagerTest {
public:
    // A plain top-level window of the test's own connection, which the window
    // manager takes for another program's (the terminal the program was
    // started from), mapped and managed, at the screen's lower left where the
    // program's window does not go.
    xcb_window_t OpenOtherProgram() {
        xcb_connection_t* c = desktop->Connection();
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t background = 0x000080;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, desktop->Root(), 20, 380, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &background);
        const std::string name = "other program";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(name.size()), name.data());
        // WM_HINTS: input given (flag 1), and taken.
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            9, hints);
        // WM_NORMAL_HINTS: the position and size are the user's (1 and 2).
        uint32_t normal[18] = {1 | 2, 20, 380, 300, 200};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, normal);
        const xcb_atom_t protocols[] = {desktop->Atom("WM_DELETE_WINDOW")};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, desktop->Atom("WM_PROTOCOLS"),
                            XCB_ATOM_ATOM, 32, 1, protocols);
        xcb_map_window(c, w);
        xcb_flush(c);
        EXPECT_TRUE(WaitUntil([&] {
            const auto clients = desktop->ClientList();
            return desktop->IsViewable(w) &&
                   std::find(clients.begin(), clients.end(), w) != clients.end();
        })) << "the window manager did not take on the other window: viewable "
            << desktop->IsViewable(w) << ", clients " << ::testing::PrintToString(desktop->ClientList());
        return w;
    }

    // A click on it, as the user gives a window the focus.
    bool ClickToFocus(xcb_window_t w) const {
        const Rect f = desktop->ClientRect(w).value_or(Rect{});
        desktop->Click(f.TopLeft() + Point{f.width / 2, f.height / 2});
        return WaitUntil([&] { return desktop->ActiveWindow() == w; });
    }

    // The program's windows other than its main window that are on screen.
    std::vector<xcb_window_t> Dialogs() const {
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : desktop->ClientList())
            if (w != window && desktop->IsViewable(w) &&
                desktop->CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(app->Pid()))
                found.push_back(w);
        return found;
    }

    // The one dialog on screen once it has the focus; none at the deadline.
    xcb_window_t WaitForActiveDialog() const {
        xcb_window_t dialog = XCB_WINDOW_NONE;
        WaitUntil([&] {
            const auto open = Dialogs();
            dialog = XCB_WINDOW_NONE;
            if (open.size() == 1 && desktop->ActiveWindow() == open.front())
                dialog = open.front();
            return dialog != XCB_WINDOW_NONE;
        });
        return dialog;
    }

    // The command menu through the keyboard alone: the Applications key
    // reaches the window only while it has the keyboard focus.
    bool MenuByKeyboard() const {
        if (!WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }))
            return false;
        desktop->Key("Menu");
        return WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); });
    }

    // The command menu by a right click on the chart.
    bool OpenMenu() const {
        if (!WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }))
            return false;
        const Rect f = desktop->FrameRect(window).value_or(Rect{});
        desktop->Click(f.TopLeft() + Point{f.width / 2, f.height / 3}, 3);
        return WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); });
    }

    bool Above() const { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"); }
    bool Below() const { return desktop->HasNetWmState(window, "_NET_WM_STATE_BELOW"); }

    // What a pager, wmctrl or the window manager's own window menu asks for.
    void ChangeStateFromOutside(bool add, const std::string& state) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = desktop->Atom("_NET_WM_STATE");
        message.data.data32[0] = add ? 1 : 0;
        message.data.data32[1] = desktop->Atom(state);
        message.data.data32[3] = 2; // from a pager
        xcb_send_event(desktop->Connection(), 0, desktop->Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(desktop->Connection());
    }

    std::string Settings() const { return ReadFile(app->Folder() / "KESTRAVA.INI"); }
};

TEST_P(WindowStateTest, ActiveFromTheStartAndAgainWhenEachOfItsDialogsCloses) {
    const xcb_window_t other = OpenOtherProgram();
    ASSERT_TRUE(ClickToFocus(other)) << "the other program did not get the focus";
    ASSERT_NO_FATAL_FAILURE(StartApp());
    EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
        << "not active at start; active " << desktop->ActiveWindow() << ", other " << other;
    ASSERT_TRUE(MenuByKeyboard()) << "the Applications key did not reach the window at start";

    struct Row {
        const char* what;
        std::vector<std::string> keys; // the menu's access keys
        // The keys for each dialog in turn: a wrong number in the seconds
        // box is followed by the error report.
        std::vector<std::vector<std::string>> answers;
    };
    const Row rows[] = {
        {"about box", {"a"}, {{"Return"}}},
        {"seconds to plot", {"p"}, {{"Escape"}}},
        {"colour", {"u", "b"}, {{"Escape"}}},
        {"error report", {"p"}, {{"x", "Return"}, {"Return"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The menu is open (by the keyboard) from the start or the last row.
        for (const std::string& key : row.keys)
            desktop->Key(key);
        for (const auto& answer : row.answers) {
            const xcb_window_t dialog = WaitForActiveDialog();
            ASSERT_NE(dialog, XCB_WINDOW_NONE) << "no dialog with the focus";
            for (const std::string& key : answer)
                desktop->Key(key);
            ASSERT_TRUE(WaitUntil([&] { return !desktop->IsViewable(dialog); }))
                << "the dialog stayed open";
        }
        EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
            << "the focus did not come back; active " << desktop->ActiveWindow() << ", other "
            << other;
        ASSERT_TRUE(MenuByKeyboard()) << "the Applications key did not reach the window";
    }
    desktop->Key("Escape");
    EXPECT_TRUE(app->Running());

    // A report that follows no other dialog: a command whose save is refused
    // by a read-only settings file.
    app.reset();
    ASSERT_TRUE(ClickToFocus(other)) << "the other program did not get the focus again";
    ASSERT_NO_FATAL_FAILURE(
        StartApp({{"KESTRAVA.INI", "[KESTRAVA]\n"}}, [](const std::vector<std::string>& argv) {
            ::chmod((std::filesystem::path(argv.front()).parent_path() / "KESTRAVA.INI").c_str(),
                    0444);
            return argv;
        }));
    ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }));
    ASSERT_TRUE(MenuByKeyboard());
    desktop->Key("n"); // No Title
    const xcb_window_t report = WaitForActiveDialog();
    ASSERT_NE(report, XCB_WINDOW_NONE) << "no error report with the focus";
    desktop->Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return !desktop->IsViewable(report); }));
    EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
        << "the focus did not come back from the report; active " << desktop->ActiveWindow()
        << ", other " << other;
}

TEST_P(WindowStateTest, StayOnTopFollowsWhatTheWindowManagerDidToTheWindow) {
    struct Row {
        const char* what;
        const char* stayOnTop; // in the file at the start
        bool add;              // what the window manager is asked, from outside
        const char* state;
        const char* key; // then chosen from the menu: "t" Stay On Top, "x" Exit
        bool above;      // the window's state after it
        const char* line;
    };
    const Row rows[] = {
        {"taken out of the top layer, Stay On Top puts it back", "1", false,
         "_NET_WM_STATE_ABOVE", "t", true, "StayOnTop=1"},
        {"put below others, Stay On Top puts it on top", "1", true, "_NET_WM_STATE_BELOW", "t",
         true, "StayOnTop=1"},
        {"put on top, Stay On Top takes it off", "0", true, "_NET_WM_STATE_ABOVE", "t", false,
         "StayOnTop=0"},
        {"taken out of the top layer, Exit keeps that", "1", false, "_NET_WM_STATE_ABOVE", "x",
         false, "StayOnTop=0"},
        {"put on top, Exit keeps that", "0", true, "_NET_WM_STATE_ABOVE", "x", true,
         "StayOnTop=1"},
    };
    int done = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app.reset();
        ASSERT_NO_FATAL_FAILURE(
            StartApp({{"KESTRAVA.INI", std::string("[KESTRAVA]\nStayOnTop=") + row.stayOnTop +
                                           "\n"}}));
        const bool onTop = row.stayOnTop[0] == '1';
        ASSERT_TRUE(WaitUntil([&] { return Above() == onTop; }));
        // Once the program has told the window manager what it keeps, as it
        // does when it first paints, and the window manager has done it.
        ASSERT_TRUE(OpenMenu()) << "no menu";
        desktop->Key("Escape");
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        ASSERT_TRUE(WindowManagerCaughtUp());
        ChangeStateFromOutside(row.add, row.state);
        ASSERT_TRUE(WindowManagerCaughtUp());
        // icewm does not take a window out of the top layer by a removal,
        // xfwm4 puts no window on top below others: nothing to follow there.
        if ((Above() && !Below()) != !onTop) {
            std::cout << GetParam() << " did not do it (" << row.what << "): "
                      << ::testing::PrintToString(desktop->NetWmState(window)) << "\n";
            continue;
        }
        ++done;

        ASSERT_TRUE(OpenMenu()) << "no menu";
        desktop->Key(row.key);
        if (row.key == std::string("x")) {
            ASSERT_TRUE(app->WaitForExit()) << "Exit did not end the program";
        } else {
            EXPECT_TRUE(WaitUntil([&] { return Above() == row.above && !Below(); }))
                << ::testing::PrintToString(desktop->NetWmState(window));
        }
        EXPECT_TRUE(WaitUntil([&] {
            return Settings().find(std::string(row.line) + "\n") != std::string::npos;
        })) << Settings();
    }
    EXPECT_GE(done, 3) << "the window manager did too little of what was asked";
}

TEST_P(WindowStateTest, AModalDialogIconifiedAnywayComesBack) {
    ASSERT_NO_FATAL_FAILURE(StartApp());
    struct Row {
        const char* what;
        std::vector<std::string> keys;    // the menu's access keys
        std::vector<std::string> reach;   // typed into the first dialog to reach this one
        const char* close;                // the key that closes it
    };
    const Row rows[] = {
        {"about box", {"a"}, {}, "Return"},
        {"error report", {"p"}, {"x", "Return"}, "Return"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WaitUntilDoneWithClosedDialog());
        ASSERT_TRUE(OpenMenu()) << "no menu";
        for (const std::string& key : row.keys)
            desktop->Key(key);
        if (!row.reach.empty()) {
            const xcb_window_t first = WaitForActiveDialog();
            ASSERT_NE(first, XCB_WINDOW_NONE) << "no first dialog";
            for (const std::string& key : row.reach)
                desktop->Key(key);
            ASSERT_TRUE(WaitUntil([&] { return !desktop->IsViewable(first); }));
        }
        const xcb_window_t dialog = WaitForActiveDialog();
        ASSERT_NE(dialog, XCB_WINDOW_NONE) << "no dialog";
        // Iconified the way a window menu or a pager does it (WM_CHANGE_STATE).
        desktop->Xdotool({"windowminimize", std::to_string(dialog)});
        ASSERT_TRUE(WindowManagerCaughtUp()) << "the window manager did not answer";
        // WM_STATE: NormalState 1, IconicState 3.
        EXPECT_TRUE(WaitUntil([&] {
            const auto state = desktop->Property32(dialog, "WM_STATE");
            return desktop->IsViewable(dialog) && !state.empty() && state[0] == 1;
        })) << "the dialog stayed iconified";
        desktop->Xdotool({"windowactivate", std::to_string(dialog)});
        ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == dialog; }));
        desktop->Key(row.close);
        EXPECT_TRUE(WaitUntil([&] { return !desktop->IsViewable(dialog); }))
            << "the dialog did not take its key";
        EXPECT_TRUE(app->Running());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowStateTest,
                         ::testing::ValuesIn(KnownWindowManagers()),
                         [](const auto& info) { return info.param; });

} // namespace
