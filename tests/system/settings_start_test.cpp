// The real program started beside a settings file written by hand: the
// window must come up where and how the file says, seen from outside.

#include "platform/toolwindow.h"
#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

using namespace systest;

namespace {

struct StartCase {
    const char* name;
    std::string file;
    Rect frame;       // the window manager's frame; width 0: anywhere on screen
    bool above;       // _NET_WM_STATE_ABOVE
    bool titleHidden; // the chart's background reaches the window's top edge
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Background colour in the files below: pure green (0x00BBGGRR).
constexpr uint32_t kGreen = 0x00FF00;

class SettingsStartTest : public DesktopTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SettingsStartTest, WindowComesUpAsTheFileSays) {
    const StartCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartApp({{"KESTRAVA.INI", c.file}}));
    const auto frame = [&] { return desktop->FrameRect(window).value_or(Rect{}); };
    if (c.frame.width) {
        EXPECT_TRUE(WaitUntil([&] { return frame() == c.frame; })) << frame();
    } else {
        const Rect f = frame();
        EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.Right() < 1280 && f.Bottom() < 1024) << f;
        EXPECT_EQ(f.width, 350);
        EXPECT_EQ(f.height, 200);
    }
    EXPECT_EQ(desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"), c.above);
    EXPECT_TRUE(desktop->HasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
    // Just inside the chart's one-pixel outline: the background colour when
    // there is no caption above the chart.
    const Point inside = frame().TopLeft() + Point{2, 2};
    const auto titleHidden = [&] { return desktop->PixelAt(inside) == kGreen; };
    if (c.titleHidden) {
        EXPECT_TRUE(WaitUntil(titleHidden)) << std::hex << desktop->PixelAt(inside).value_or(0);
    } else {
        EXPECT_TRUE(WaitUntil([&] { return desktop->PixelAt(inside).has_value(); }));
        EXPECT_FALSE(titleHidden());
    }
}

INSTANTIATE_TEST_SUITE_P(
    HandWritten, SettingsStartTest,
    ::testing::Values(
        StartCase{"crlf_case_quotes_hex",
                  "; mine\r\n[kestrava]\r\n  top = 40 \r\nLEFT=\"120\"\r\nWidth='400'\r\n"
                  "Height=0x000000C8\r\nStayOnTop=0\r\nHideTitle=2\r\n"
                  "Colors - Background=$0000FF00\r\n",
                  {120, 40, 400, 200},
                  false,
                  true},
        StartCase{"title_shown_on_top",
                  "[KESTRAVA]\nTop=100\nLeft=50\nHideTitle=0\nColors - Background=65280\n",
                  {50, 100, 332, 190},
                  true,
                  false},
        StartCase{"lost_monitor",
                  "[KESTRAVA]\nLeft=-5000\nTop=3000\nWidth=350\nHeight=200\nHideTitle=1\n"
                  "Colors - Background=65280\n",
                  {},
                  true,
                  true},
        StartCase{"damaged",
                  std::string("[KESTRAVA\n\0\xff\xfeTop==\nLeft=abc\nWidth=$\nHeight=0x\n", 40) +
                      "Colors - Background=0x0000FF00\nHideTitle=1",
                  {396, 7, 332, 190},
                  true,
                  false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
