// The real program's caption once the counters move: "Kestrava" and the link
// speed, as the window manager sees the window's name.

#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace systest;

namespace {

std::string WindowName(const XDesktop& desktop, xcb_window_t window) {
    xcb_connection_t* c = desktop.Connection();
    const xcb_atom_t utf8 = desktop.Atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, desktop.Atom("_NET_WM_NAME"), utf8, 0, 256), nullptr);
    std::string name;
    if (reply) {
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return name;
}

using Caption = DesktopTest;

TEST_F(Caption, ShowsTheLinkSpeedOnceTheGraphMoves) {
    ASSERT_NO_FATAL_FAILURE(StartApp());
    EXPECT_EQ(WindowName(*desktop, window), "Kestrava");
    const std::regex withSpeed("Kestrava [0-9]+");
    EXPECT_TRUE(WaitUntil([&] {
        return std::regex_match(WindowName(*desktop, window), withSpeed);
    })) << WindowName(*desktop, window);
}

} // namespace
