// The main window's frame as the user meets it: the real program under Xvfb
// and a real window manager, looked at and driven from outside.

#include "platform/toolwindow.h"
#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

using namespace systest;

namespace {

constexpr Rect kFirstStart{396, 7, 332, 190};
constexpr int kFrame = TToolWindow::kFrameWidth;
constexpr int kCaption = TToolWindow::kCaptionHeight;
constexpr int kStripHeight = 33;

class FrameTest : public WindowManagerTest {
public:
    void SetUp() override {
        WindowManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(StartApp());
        ASSERT_TRUE(WaitForFrame(kFirstStart)) << "start geometry " << Frame();
    }

    Rect Frame() const { return desktop->FrameRect(window).value_or(Rect{}); }

    bool WaitForFrame(const Rect& expected) const {
        return WaitUntil([&] { return Frame() == expected; });
    }

    // Points of the window, from its current outer rectangle.
    Point OnChart() const {
        return Frame().TopLeft() + Point{Frame().width / 2, kFrame + kCaption + 40};
    }
    Point OnStrip() const {
        return Frame().TopLeft() +
               Point{Frame().width / 3, Frame().height - kFrame - kStripHeight / 2};
    }
    Point OnCaption() const { return Frame().TopLeft() + Point{60, kFrame + kCaption / 2}; }
    Point OnCloseBox() const {
        const Rect f = Frame();
        return f.TopLeft() +
               Point{f.width - kFrame - 2 - TToolWindow::kCloseBoxWidth / 2, kFrame + kCaption / 2};
    }
    Point OnBottomRightCorner() const {
        const Rect f = Frame();
        return {f.Right() - 1, f.Bottom() - 1};
    }
    Point CaptionSample() const { return Frame().TopLeft() + Point{kFrame + 1, kFrame + 1}; }

    std::optional<Rect> WaitForPopup() const {
        std::optional<Rect> popup;
        WaitUntil([&] { return (popup = desktop->FindPopup(app->Pid())).has_value(); });
        return popup;
    }

    void ClosePopup() const {
        desktop->Key("Escape");
        EXPECT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
    }

    void Activate() const {
        desktop->Click(OnChart());
        ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
            << "the window did not become active";
    }
};

TEST_P(FrameTest, FirstStartIsFramelessToTheWindowManagerAtTheDefaultRectangle) {
    // What the user sees (the WM's frame) is our window and nothing more.
    EXPECT_EQ(desktop->ClientRect(window).value_or(Rect{}), kFirstStart);
    EXPECT_TRUE(WaitUntil([&] {
        return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE") &&
               desktop->HasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR") &&
               desktop->HasNetWmState(window, "_NET_WM_STATE_SKIP_PAGER");
    })) << "states: "
        << ::testing::PrintToString(desktop->NetWmState(window));
}

TEST_P(FrameTest, GivesTheWindowManagerTheProgramIconInItsUsualSizes) {
    std::vector<XDesktop::IconImage> icons;
    ASSERT_TRUE(WaitUntil([&] { return !(icons = desktop->NetWmIcon(window)).empty(); }))
        << "no _NET_WM_ICON";
    for (const uint32_t size : {16u, 32u, 48u}) {
        const auto it = std::find_if(icons.begin(), icons.end(), [&](const auto& icon) {
            return icon.width == size && icon.height == size;
        });
        ASSERT_NE(it, icons.end()) << size << " x " << size;
        // Drawn, not blank: the middle of the picture is opaque.
        EXPECT_EQ(it->argb[size / 2 * size + size / 2] >> 24, 0xFFu) << size;
    }
}

TEST_P(FrameTest, DialogsOpenInTheirPlaceCountingTheWindowManagersFrame) {
    // The place of a dialog is a rule about what the user sees: the window
    // with the frame the window manager puts around it, on the first opening
    // as on every later one. The boxes are centred on the screen; the colour
    // chooser is placed in the screen's free area (without a task bar).
    const Rect screen = desktop->ClientRect(desktop->Root()).value_or(Rect{});
    const auto dialogs = [&] {
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : desktop->ClientList())
            if (w != window && desktop->IsViewable(w) &&
                desktop->CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(app->Pid()))
                found.push_back(w);
        return found;
    };
    struct Row {
        const char* what;
        std::vector<std::string> keys; // the menu's access keys
        bool freeArea;                 // placed in the work area, not on the whole screen
        int aboveShare;                // of the free height above the window: 2 centred, 3 a third
        const char* close;             // the key that closes it
    };
    const Row rows[] = {
        {"about box", {"a"}, false, 2, "Return"},
        {"seconds to plot", {"p"}, false, 2, "Escape"},
        {"colour, first opening", {"u", "b"}, true, 3, "Escape"},
        {"colour, again", {"u", "s"}, true, 3, "Escape"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop->Click(OnChart(), 3);
        ASSERT_TRUE(WaitForPopup()) << "no menu";
        for (const std::string& key : row.keys)
            desktop->Key(key);
        std::vector<xcb_window_t> open;
        ASSERT_TRUE(WaitUntil([&] { return (open = dialogs()).size() == 1; })) << "no dialog";
        // Once mapped, the window manager may still be putting its frame on,
        // and where it tells the frame only then, the dialog moves once to
        // its place.
        Rect frame, client, area;
        const auto placed = [&] {
            frame = desktop->FrameRect(open.front()).value_or(Rect{});
            client = desktop->ClientRect(open.front()).value_or(Rect{});
            area = row.freeArea ? desktop->WorkArea() : screen;
            return frame.height > client.height &&
                   std::abs(frame.x - (area.x + (area.width - frame.width) / 2)) <= 1 &&
                   std::abs(frame.y - (area.y + (area.height - frame.height) / row.aboveShare)) <=
                       1;
        };
        EXPECT_TRUE(WaitUntil(placed)) << frame << " (client " << client << ") in " << area;
        // A new dialog takes the focus, so what the user types goes to it.
        EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == open.front(); }))
            << "the dialog did not get the focus";
        desktop->Key(row.close);
        ASSERT_TRUE(WaitUntil([&] { return dialogs().empty(); })) << "the dialog stayed open";
        EXPECT_TRUE(WaitUntilDoneWithClosedDialog()) << "the focus is still on the closed dialog";
    }
}

TEST_P(FrameTest, LeftDragAnywhereMovesByExactlyTheMouseTravel) {
    struct Case {
        const char* where;
        Point (FrameTest::*point)() const;
        Point travel;
    };
    const Case cases[] = {
        {"chart", &FrameTest::OnChart, {57, 33}},
        {"figures strip", &FrameTest::OnStrip, {-41, 120}},
        {"caption", &FrameTest::OnCaption, {103, -29}},
        {"chart, short hop", &FrameTest::OnChart, {6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const Rect before = Frame();
        const Point from = (this->*c.point)();
        desktop->Drag(from, from + c.travel);
        const Rect expected{before.x + c.travel.x, before.y + c.travel.y, before.width,
                            before.height};
        EXPECT_TRUE(WaitForFrame(expected)) << "expected " << expected << ", got " << Frame();
    }
}

TEST_P(FrameTest, DragOnFrameEdgesAndCornersResizes) {
    struct Case {
        const char* where;
        Point (*point)(const Rect&);
        Point travel;
        Rect (*expected)(const Rect&, Point);
    };
    const Case cases[] = {
        {"bottom-right corner",
         [](const Rect& f) {
             return Point{f.Right() - 1, f.Bottom() - 1};
         },
         {30, 20},
         [](const Rect& f, Point t) {
             return Rect{f.x, f.y, f.width + t.x, f.height + t.y};
         }},
        {"left edge",
         [](const Rect& f) {
             return Point{f.x + 1, f.y + f.height / 2};
         },
         {-25, 7},
         [](const Rect& f, Point t) {
             return Rect{f.x + t.x, f.y, f.width - t.x, f.height};
         }},
        {"top edge",
         [](const Rect& f) {
             return Point{f.x + f.width / 2, f.y + 1};
         },
         {5, 12},
         [](const Rect& f, Point t) {
             return Rect{f.x, f.y + t.y, f.width, f.height - t.y};
         }},
        {"top-left corner",
         [](const Rect& f) {
             return Point{f.x + 1, f.y + 1};
         },
         {10, -6},
         [](const Rect& f, Point t) {
             return Rect{f.x + t.x, f.y + t.y, f.width - t.x, f.height - t.y};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const Rect before = Frame();
        const Point from = c.point(before);
        desktop->Drag(from, from + c.travel);
        const Rect expected = c.expected(before, c.travel);
        EXPECT_TRUE(WaitForFrame(expected)) << "expected " << expected << ", got " << Frame();
    }
}

TEST_P(FrameTest, DoubleClickTogglesTheTitleBarAndKeepsTheOuterRectangle) {
    Activate();
    ASSERT_TRUE(WaitUntil([&] { return desktop->PixelAt(CaptionSample()).has_value(); }));
    const uint32_t captionColour = *desktop->PixelAt(CaptionSample());

    desktop->Click(OnChart(), 1, 2);
    EXPECT_TRUE(WaitUntil([&] { return desktop->PixelAt(CaptionSample()) != captionColour; }))
        << "the caption is still drawn";
    EXPECT_EQ(Frame(), kFirstStart);

    // No frame and no close box now: a click where the close box was does
    // nothing, and a drag from the corner moves instead of sizing. (The X
    // server hands both to the program in order, so the move proves the
    // click was handled first and did not close the window.)
    desktop->Click(OnCloseBox());
    const Point corner = OnBottomRightCorner();
    desktop->Drag(corner, corner + Point{-20, 10});
    const Rect moved{kFirstStart.x - 20, kFirstStart.y + 10, kFirstStart.width, kFirstStart.height};
    EXPECT_TRUE(WaitForFrame(moved)) << "expected " << moved << ", got " << Frame();
    EXPECT_TRUE(app->Running());

    desktop->Click(OnChart(), 1, 2);
    EXPECT_TRUE(WaitUntil([&] { return desktop->PixelAt(CaptionSample()) == captionColour; }))
        << "the caption did not come back";
    EXPECT_EQ(Frame(), moved);

    // The sizing frame is back.
    const Point corner2 = OnBottomRightCorner();
    desktop->Drag(corner2, corner2 + Point{15, 15});
    const Rect sized{moved.x, moved.y, moved.width + 15, moved.height + 15};
    EXPECT_TRUE(WaitForFrame(sized)) << "expected " << sized << ", got " << Frame();
}

TEST_P(FrameTest, RightPressOpensTheMenuAtTheWindowOriginPlusTen) {
    // Move the window first, so the origin has to come from where it really is.
    desktop->Drag(OnChart(), OnChart() + Point{37, 23});
    const Rect start{kFirstStart.x + 37, kFirstStart.y + 23, kFirstStart.width, kFirstStart.height};
    ASSERT_TRUE(WaitForFrame(start)) << Frame();

    struct Case {
        const char* where;
        Point point;
    };
    const Case cases[] = {
        {"chart", OnChart()},
        {"caption", OnCaption()},
        {"frame edge", Point{start.Right() - 1, start.y + start.height / 2}},
        {"figures strip", OnStrip()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        desktop->MouseMove(c.point);
        desktop->MouseDown(3);
        const auto popup = WaitForPopup();
        desktop->MouseUp(3);
        ASSERT_TRUE(popup.has_value()) << "no menu appeared";
        EXPECT_EQ(popup->TopLeft(), (Point{start.x + 10, start.y + 10}));
        ClosePopup();
    }
}

TEST_P(FrameTest, StayOnTopChangeKeepsTheWindowAndItsPlace) {
    desktop->Drag(OnChart(), OnChart() + Point{-60, 44});
    const Rect placed{kFirstStart.x - 60, kFirstStart.y + 44, kFirstStart.width,
                      kFirstStart.height};
    ASSERT_TRUE(WaitForFrame(placed)) << Frame();
    ASSERT_TRUE(WaitUntil([&] { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"); }));

    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "back on top" : "off top");
        desktop->MouseMove(OnCaption());
        desktop->MouseDown(3);
        const bool shown = WaitForPopup().has_value();
        desktop->MouseUp(3);
        ASSERT_TRUE(shown) << "no menu appeared";
        desktop->Key("t"); // Stay On &Top
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        EXPECT_TRUE(WaitUntil(
            [&] { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE") == above; }));
        // KWin keeps its own name for the state beside the standard one; off
        // top, neither is left.
        if (!above) {
            EXPECT_FALSE(desktop->HasNetWmState(window, "_NET_WM_STATE_STAYS_ON_TOP"))
                << ::testing::PrintToString(desktop->NetWmState(window));
        }
        // The same X window, where it was: nothing was re-created.
        EXPECT_EQ(desktop->FindClientWindow(app->Pid()), window);
        EXPECT_TRUE(desktop->IsViewable(window));
        EXPECT_EQ(Frame(), placed);
        EXPECT_TRUE(desktop->HasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
    }
}

TEST_P(FrameTest, ApplicationsKeyAndShiftF10OpenTheMenuAtTheClientArea) {
    Activate();
    for (const char* key : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(key);
        desktop->Key(key);
        const auto popup = WaitForPopup();
        ASSERT_TRUE(popup.has_value()) << "no menu appeared";
        EXPECT_EQ(popup->TopLeft(),
                  (Point{kFirstStart.x + kFrame, kFirstStart.y + kFrame + kCaption}));
        ClosePopup();
    }
}

TEST_P(FrameTest, CloseBoxEndsTheProgram) {
    desktop->Click(OnCloseBox());
    ASSERT_TRUE(app->WaitForExit()) << "still running";
    const auto status = app->WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST_P(FrameTest, AltF4EndsTheProgram) {
    if (IsWaylandCompositor(GetParam()))
        GTEST_SKIP() << "a Wayland compositor's own shortcuts take keys from its input devices; "
                        "keys sent through XWayland's XTEST reach only X clients";
    Activate();
    desktop->Key("alt+F4");
    ASSERT_TRUE(app->WaitForExit())
        << "still running; active window " << desktop->ActiveWindow() << ", ours " << window
        << ", its states " << ::testing::PrintToString(desktop->NetWmState(window));
    const auto status = app->WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST_P(FrameTest, TheDesktopsCloseRequestEndsTheProgram) {
    desktop->RequestClose(window);
    ASSERT_TRUE(app->WaitForExit()) << "still running";
    const auto status = app->WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(WindowManagerSelection, NamesOnlyWindowManagersTheHarnessCanStart) {
    const auto known = KnownWindowManagers();
    for (const auto& wm : WindowManagersUnderTest())
        EXPECT_NE(std::find(known.begin(), known.end(), wm), known.end())
            << "KESTRAVA_TEST_WMS names " << wm << ", which no test runs under";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FrameTest, ::testing::ValuesIn(KnownWindowManagers()),
                         [](const auto& info) { return info.param; });

} // namespace
