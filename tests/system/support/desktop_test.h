#pragma once

// What every system test starts from: a private desktop under a window
// manager and the real program on it. A start that fails fails the test; a
// failing test prints the program's and the window manager's output; and at
// the end nothing started for the test may still be running.

#include "system/support/xdesktop.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace systest {

class DesktopTest : public ::testing::Test {
protected:
    // Xvfb and `windowManager` (with ASSERT_NO_FATAL_FAILURE at the call);
    // `monitors` as XDesktop takes them.
    void StartDesktop(const std::string& windowManager = "openbox",
                      const std::vector<Rect>& monitors = {});
    // The program, on the desktop (openbox when none was started), until its
    // main window is viewable. `files`: written beside the executable first;
    // `folderPrefix`: how the name of the executable's folder begins.
    void StartApp(const std::map<std::string, std::string>& files = {},
                  const AppUnderTest::Wrap& wrap = nullptr,
                  const std::string& folderPrefix = "kestrava-app");
    void TearDown() override;

    // Once a dialog of the program has closed: waits until the window manager
    // is done with it, so that the next right press reaches the window. The
    // focus is then back on the window, or on none (openbox leaves the closed
    // dialog's id behind); mutter, handing the focus back, swallows a press
    // that comes in that moment. False at the deadline.
    bool WaitUntilDoneWithClosedDialog() const;

    // Waits until the window manager has handled every request made before
    // this call: it takes on a window of the test's own, mapped now, only
    // after the requests that came before the map. False at the deadline.
    bool WindowManagerCaughtUp() const;

    std::unique_ptr<XDesktop> desktop;
    std::unique_ptr<AppUnderTest> app;
    xcb_window_t window = XCB_WINDOW_NONE;
};

// A test run once per window manager the harness knows (GetParam()), each on
// a desktop of that window manager; skipped, saying why, for one that
// KESTRAVA_TEST_WMS does not select. Instantiate it with
// ::testing::ValuesIn(KnownWindowManagers()).
class WindowManagerTest : public DesktopTest, public ::testing::WithParamInterface<std::string> {
protected:
    // A fixture that adds to it checks IsSkipped() and HasFatalFailure() first.
    void SetUp() override;
};

} // namespace systest
