#include "system/support/desktop_test.h"

#include <algorithm>
#include <iostream>

namespace systest {

void DesktopTest::StartDesktop(const std::string& windowManager,
                               const std::vector<Rect>& monitors) {
    try {
        desktop = std::make_unique<XDesktop>(windowManager, kDeadline, monitors);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

void DesktopTest::StartApp(const std::map<std::string, std::string>& files,
                           const AppUnderTest::Wrap& wrap, const std::string& folderPrefix) {
    if (!desktop) {
        ASSERT_NO_FATAL_FAILURE(StartDesktop());
    }
    try {
        app = std::make_unique<AppUnderTest>(*desktop, files, KESTRAVA_BINARY, wrap, folderPrefix);
        window = app->WaitForMainWindow();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

bool DesktopTest::WaitUntilDoneWithClosedDialog() const {
    return WaitUntil([&] {
        const xcb_window_t active = desktop->ActiveWindow();
        const auto clients = desktop->ClientList();
        return active == window ||
               std::find(clients.begin(), clients.end(), active) == clients.end();
    });
}

bool DesktopTest::WindowManagerCaughtUp() const {
    xcb_connection_t* c = desktop->Connection();
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, desktop->Root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_HINTS: input given (flag 1) and not taken, so that the probe leaves
    // the focus where it is.
    const uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        9, hints);
    xcb_map_window(c, probe);
    xcb_flush(c);
    // Every window manager marks a window it manages with WM_STATE.
    const bool managed = WaitUntil([&] { return !desktop->Property32(probe, "WM_STATE").empty(); });
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return managed;
}

void WindowManagerTest::SetUp() {
    if (!IsSelected(GetParam()))
        GTEST_SKIP() << GetParam()
                     << " is not in KESTRAVA_TEST_WMS (scripts/test --all-wms selects it)";
    ASSERT_NO_FATAL_FAILURE(StartDesktop(GetParam()));
}

void DesktopTest::TearDown() {
    if (HasFailure() && app)
        std::cerr << "--- program output ---\n" << app->Log() << "\n";
    if (HasFailure() && desktop)
        std::cerr << "--- window manager output ---\n" << desktop->WindowManagerLog() << "\n";
    if (!desktop)
        return;
    // Every program on the desktop has its HOME. Each must be in a process
    // group that the teardown stops: a session bus launched on the side, for
    // one, detaches, and nothing here would stop it.
    const std::string home = "HOME=" + desktop->Home().string();
    std::vector<pid_t> groups = desktop->ProcessGroups();
    if (app)
        groups.push_back(app->Pid());
    std::vector<ProcessInfo> stray;
    for (const ProcessInfo& p : ProcessesWithEnvironment(home))
        if (std::find(groups.begin(), groups.end(), p.group) == groups.end())
            stray.push_back(p);
    EXPECT_TRUE(stray.empty()) << "started for the test, but outside its process groups: "
                               << ::testing::PrintToString(stray);
    app.reset();
    desktop.reset();
    std::vector<ProcessInfo> left;
    EXPECT_TRUE(WaitUntil([&] { return (left = ProcessesWithEnvironment(home)).empty(); }))
        << "still running after the test: " << ::testing::PrintToString(left);
}

} // namespace systest
