// The real program's caption once the counters move: "Kestrava" and the link
// speed, as the window manager sees the window's name.

#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace systest;

namespace {

using Caption = DesktopTest;

TEST_F(Caption, ShowsTheLinkSpeedOnceTheGraphMoves) {
    ASSERT_NO_FATAL_FAILURE(StartApp());
    EXPECT_EQ(desktop->WindowName(window), "Kestrava");
    const std::regex withSpeed("Kestrava [0-9]+");
    EXPECT_TRUE(WaitUntil([&] { return std::regex_match(desktop->WindowName(window), withSpeed); }))
        << desktop->WindowName(window);
}

} // namespace
