// The program as a screen reader finds it, read from outside over the
// desktop's accessibility bus: the window a frame named by its caption at
// its true place on screen, the graph a chart that reads the legend's
// values, the figures strip two rows read in order, and the dialogs named by
// their captions.

#include "system/support/accessibility_bus.h"
#include "system/support/desktop_test.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace systest;

namespace {

// The window's layout: the frame, the caption and the strip under the graph.
constexpr int kFrame = 4;
constexpr int kCaption = 16;
constexpr int kStrip = 33;
// The strip's labels stand in its client area, inside its single border.
constexpr int kStripBorder = 1;

class AccessibleTree : public DesktopTest {
protected:
    void TearDown() override {
        // The launcher, its bus and the registry it starts, before the
        // desktop's own check for processes left behind.
        bus.reset();
        qt.reset();
        DesktopTest::TearDown();
    }

    // The accessibility bus on a desktop of `windowManager`, and the program
    // on it offering its tree as it does where a screen reader runs.
    void Start(const std::string& windowManager, const std::string& scale = "1") {
        if (!AccessibilityBus::LauncherInstalled())
            GTEST_SKIP() << "no at-spi-bus-launcher (Debian package at-spi2-core)";
        static int argc = 1;
        static char name[] = "system_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_NO_FATAL_FAILURE(StartDesktop(windowManager));
        bus = std::make_unique<AccessibilityBus>(*desktop);
        ASSERT_TRUE(bus->Connect()) << "no accessibility bus";
        ASSERT_NO_FATAL_FAILURE(StartApp({}, [scale](const std::vector<std::string>& command) {
            std::vector<std::string> wrapped = {"env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                                "QT_SCALE_FACTOR=" + scale};
            wrapped.insert(wrapped.end(), command.begin(), command.end());
            return wrapped;
        }));
        ASSERT_TRUE(WaitUntil([&] { return (frame = FindFrame()).has_value(); }))
            << "no frame on the accessibility bus";
    }

    std::optional<Accessible> FindFrame() {
        for (const Accessible& w : bus->Windows(app->Pid()))
            if (bus->Role(w) == atspi::kRoleFrame)
                return w;
        return std::nullopt;
    }

    // The one object of this role in the window.
    Accessible Only(unsigned role) {
        const auto found = bus->FindByRole(*frame, role);
        EXPECT_EQ(found.size(), 1u) << "role " << role;
        return found.empty() ? Accessible{} : found.front();
    }

    // Shift+F10, pressed again until the menu shows: a Wayland
    // compositor's XWayland may take a moment more before a key reaches a
    // window that has just been given the focus.
    bool OpenMenuFromTheKeyboard() {
        return WaitUntil([&] {
            desktop->Key("shift+F10");
            return WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); }, 2s);
        });
    }

    Accessible Strip() {
        for (const Accessible& panel : bus->FindByRole(*frame, atspi::kRolePanel))
            if (bus->Name(panel) == "Figures")
                return panel;
        ADD_FAILURE() << "no panel named Figures";
        return {};
    }

    std::unique_ptr<QCoreApplication> qt;
    std::unique_ptr<AccessibilityBus> bus;
    std::optional<Accessible> frame;
};

class AccessibleTreeUnder : public AccessibleTree,
                            public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (!IsSelected(GetParam()))
            GTEST_SKIP() << GetParam()
                         << " is not in KESTRAVA_TEST_WMS (scripts/test --all-wms selects it)";
        ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    }
};

TEST_P(AccessibleTreeUnder, AFrameAtItsPlaceWithTheGraphsValuesAndTheFiguresByRows) {
    const std::optional<Rect> client = desktop->ClientRect(window);
    ASSERT_TRUE(client.has_value());
    const Rect c = *client;
    SCOPED_TRACE(::testing::PrintToString(c));

    // The frame, named by the caption, where X has the window.
    EXPECT_TRUE(WaitUntil([&] { return bus->Name(*frame) == desktop->WindowName(window); }))
        << bus->Name(*frame) << " / " << desktop->WindowName(window);
    EXPECT_EQ(desktop->WindowName(window).rfind("Kestrava", 0), 0u);
    EXPECT_EQ(bus->Extents(*frame), c);

    // The graph under the caption, the strip under the graph.
    const Accessible chart = Only(atspi::kRoleChart);
    EXPECT_EQ(bus->Name(chart), "Graph");
    EXPECT_EQ(bus->Extents(chart),
              (Rect{c.x + kFrame, c.y + kFrame + kCaption, c.width - 2 * kFrame,
                    c.height - 2 * kFrame - kCaption - kStrip}));
    const Accessible strip = Strip();
    EXPECT_EQ(bus->Extents(strip),
              (Rect{c.x + kFrame, c.Bottom() - kFrame - kStrip + 1, c.width - 2 * kFrame, kStrip}));

    // Two rows, sent first, each read as one line.
    const std::vector<Accessible> rows = bus->Children(strip);
    ASSERT_EQ(rows.size(), 2u);
    const std::regex sendRow("Send: ([0-9]+), Max: [0-9]+, Total: [0-9]+");
    const std::regex recvRow("Recv: ([0-9]+), Max: [0-9]+, Total: [0-9]+");
    const std::regex values("Send ([0-9]+), Recv ([0-9]+), CPU ([0-9]|[1-9][0-9]|100)");
    // The graph reads what the strip shows now: the same second's figures,
    // read again until no tick falls between the reads.
    std::string description, sent, received;
    // Both as its description and as its text, which assistive tools never
    // keep: the one read on focus, the other whenever asked.
    const bool same = WaitUntil([&] {
        description = bus->Description(chart);
        sent = bus->Name(rows[0]);
        received = bus->Name(rows[1]);
        std::smatch v, s, r;
        return std::regex_match(description, v, values) && std::regex_match(sent, s, sendRow) &&
               std::regex_match(received, r, recvRow) && v[1] == s[1] && v[2] == r[1] &&
               bus->Description(chart) == description && bus->Text(chart) == description;
    });
    EXPECT_TRUE(same) << "graph \"" << description << "\", rows \"" << sent << "\", \"" << received
                      << "\"";

    // Each row holds its four labels in order; its caption labels the others.
    for (const Accessible& row : rows) {
        EXPECT_EQ(bus->Role(row), atspi::kRolePanel);
        const std::vector<Accessible> labels = bus->Children(row);
        ASSERT_EQ(labels.size(), 4u);
        EXPECT_TRUE(bus->Name(labels[0]) == "Send:" || bus->Name(labels[0]) == "Recv:");
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_EQ(bus->RelationTargets(labels[i], atspi::kRelationLabelledBy),
                      std::vector<Accessible>{labels[0]});
        EXPECT_EQ(bus->RelationTargets(labels[0], atspi::kRelationLabelFor),
                  std::vector<Accessible>(labels.begin() + 1, labels.end()));
        EXPECT_EQ(bus->Parent(labels[2]), row);
        // The row reads its labels' texts, read until no tick falls between.
        std::string read, name;
        EXPECT_TRUE(WaitUntil([&] {
            name = bus->Name(row);
            read = bus->Name(labels[0]) + " " + bus->Name(labels[1]) + ", " + bus->Name(labels[2]) +
                   ", " + bus->Name(labels[3]);
            return read == name && bus->Name(row) == name;
        })) << read
            << " / " << name;
        // The labels stand in the row, left to right, on the strip.
        const auto first = bus->Extents(labels[0]);
        const auto last = bus->Extents(labels[3]);
        ASSERT_TRUE(first && last);
        EXPECT_EQ(first->x, c.x + kFrame + kStripBorder);
        EXPECT_GT(last->x, first->Right());
        EXPECT_EQ(last->y, first->y);
    }
    EXPECT_EQ(bus->Extents(bus->Children(rows[0])[0])->y,
              c.Bottom() - kFrame - kStrip + 1 + kStripBorder);
    EXPECT_EQ(bus->Extents(bus->Children(rows[1])[0])->y,
              c.Bottom() - kFrame - kStrip + 1 + kStripBorder + 12);
}

// Moved by a drag, the window and what it holds are where X has them.
TEST_P(AccessibleTreeUnder, MovedTheWindowAndItsControlsStandWhereXHasThem) {
    const Rect was = desktop->ClientRect(window).value_or(Rect{});
    const Point grip = was.TopLeft() + Point{was.width / 2, was.height / 3};
    desktop->Drag(grip, grip + Point{-60, 44});
    std::optional<Rect> moved;
    ASSERT_TRUE(WaitUntil([&] {
        moved = desktop->ClientRect(window);
        return moved && moved->TopLeft() == was.TopLeft() + Point{-60, 44};
    })) << ::testing::PrintToString(moved);
    const Rect c = *moved;
    const Accessible chart = Only(atspi::kRoleChart);
    std::optional<Rect> frameAt, chartAt;
    EXPECT_TRUE(WaitUntil([&] {
        frameAt = bus->Extents(*frame);
        chartAt = bus->Extents(chart);
        return frameAt == c && chartAt &&
               chartAt->TopLeft() == c.TopLeft() + Point{kFrame, kFrame + kCaption};
    })) << ::testing::PrintToString(frameAt)
        << " " << ::testing::PrintToString(chartAt) << " on X " << c;
}

// A screen reader follows the focus: in the active window it rests on the
// graph, whose values are then read with its name.
TEST_P(AccessibleTreeUnder, TheFocusRestsOnTheGraphInTheActiveWindow) {
    ASSERT_TRUE(bus->ListenToObjectEvents());
    const Accessible chart = Only(atspi::kRoleChart);
    const std::optional<Rect> c = desktop->ClientRect(window);
    ASSERT_TRUE(c.has_value());
    desktop->Click(c->TopLeft() + Point{c->width / 2, c->height / 3});
    ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
        << "the window did not become active";
    EXPECT_TRUE(WaitUntil([&] { return bus->HasState(chart, atspi::kStateFocused); }));
    // As the focus arrives, readers are told the description changed, so
    // they drop a copy they kept and read the values of now. Where the
    // window had the focus from its start, the focus comes back from the
    // menu.
    ASSERT_TRUE(OpenMenuFromTheKeyboard()) << "no menu";
    desktop->Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
    EXPECT_TRUE(WaitUntil([&] {
        const auto& events = bus->Events();
        return std::any_of(events.begin(), events.end(), [&](const AccessibleEvent& e) {
            return e.source == chart && e.detail == "accessible-description";
        });
    })) << "no change of description told as the focus arrived";
}

// The menu Shift+F10 opens is announced as before: each item the keyboard
// moves to by its name, an option with its check mark. A pop-up menu is no
// child of the application's tree; a screen reader hears of it from events.
TEST_P(AccessibleTreeUnder, TheMenuFromTheKeyboardIsAnnouncedWithItsCheckMarks) {
    ASSERT_TRUE(bus->ListenToObjectEvents());
    const Rect c = desktop->ClientRect(window).value_or(Rect{});
    desktop->Click(c.TopLeft() + Point{c.width / 2, c.height / 3});
    ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }));
    ASSERT_TRUE(OpenMenuFromTheKeyboard()) << "no menu";
    // About, No Title, Stay On Top, ...: down to the third item, one key at
    // a time, each announced before the next key.
    struct Heard {
        std::string name;
        bool checked = false;
    };
    std::vector<Heard> heard;
    const auto focused = [&] {
        heard.clear();
        for (const AccessibleEvent& e : bus->Events())
            if (e.kind == "StateChanged" && e.detail == "focused" &&
                bus->Role(e.source) != atspi::kRoleFrame &&
                bus->Role(e.source) != atspi::kRoleChart)
                heard.push_back(
                    {bus->Name(e.source), bus->HasState(e.source, atspi::kStateChecked)});
        return heard;
    };
    for (const char* item : {"About", "No Title", "Stay On Top"}) {
        desktop->Key("Down");
        EXPECT_TRUE(WaitUntil([&] {
            const auto h = focused();
            return !h.empty() && h.back().name == item;
        })) << "waiting for "
            << item << ", last heard "
            << (heard.empty() ? std::string("nothing") : heard.back().name);
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back().checked) << "Stay On Top is on by default";
    const auto noTitle = std::find_if(heard.begin(), heard.end(),
                                      [](const Heard& h) { return h.name == "No Title"; });
    ASSERT_NE(noTitle, heard.end());
    EXPECT_FALSE(noTitle->checked);
    desktop->Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
}

// Each dialog the menu opens is a dialog named by its caption, where X has
// its window.
TEST_P(AccessibleTreeUnder, TheDialogsAreNamedByTheirCaptionsAtTheirPlaces) {
    struct Row {
        std::vector<std::string> keys;
        const char* caption; // empty: the toolkit's own
        const char* close;   // the key that closes it: the about box has no cancel button
    };
    const Row rows[] = {{{"a"}, "Tolvarin", "Return"},
                        {{"p"}, "Kestrava", "Escape"},
                        {{"u", "s"}, "", "Escape"}};
    const Rect c = desktop->ClientRect(window).value_or(Rect{});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys.front());
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        desktop->Click(c.TopLeft() + Point{c.width / 2, c.height / 3}, 3);
        ASSERT_TRUE(WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); }))
            << "no menu";
        for (const std::string& key : row.keys)
            desktop->Key(key);
        std::optional<xcb_window_t> dialog;
        ASSERT_TRUE(WaitUntil([&] {
            for (xcb_window_t w : desktop->ClientList())
                if (w != window && desktop->IsViewable(w) &&
                    desktop->CardinalProperty(w, "_NET_WM_PID") ==
                        static_cast<uint32_t>(app->Pid()))
                    dialog = w;
            return dialog.has_value();
        })) << "no dialog";
        const std::string caption = desktop->WindowName(*dialog);
        if (*row.caption) {
            EXPECT_EQ(caption, row.caption);
        }
        std::optional<Accessible> found;
        ASSERT_TRUE(WaitUntil([&] {
            for (const Accessible& w : bus->Windows(app->Pid()))
                if (bus->Role(w) == atspi::kRoleDialog && bus->Name(w) == caption)
                    found = w;
            return found.has_value();
        })) << "no dialog named \""
            << caption << "\" on the accessibility bus";
        // Placed by the window manager once mapped: read until X and the
        // tree agree. Qt places a decorated window where icewm's own
        // configure notice says, the frame's corner, and its interfaces
        // report that.
        std::optional<Rect> extents, x;
        EXPECT_TRUE(GetParam() == "icewm" || WaitUntil([&] {
                        extents = bus->Extents(*found);
                        x = desktop->ClientRect(*dialog);
                        return extents && extents == x;
                    }))
            << ::testing::PrintToString(extents) << " on X " << ::testing::PrintToString(x);
        desktop->Key(row.close);
        ASSERT_TRUE(WaitUntil([&] { return !desktop->IsViewable(*dialog); }));
        ASSERT_TRUE(WaitUntilDoneWithClosedDialog());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AccessibleTreeUnder,
                         ::testing::ValuesIn(KnownWindowManagers()));

// On a screen scaled twice over, every place is in the screen's pixels, as
// X has the window.
TEST_F(AccessibleTree, AtTwiceTheScaleInTheScreensPixels) {
    ASSERT_NO_FATAL_FAILURE(Start("openbox", "2"));
    const std::optional<Rect> client = desktop->ClientRect(window);
    ASSERT_TRUE(client.has_value());
    const Rect c = *client;
    EXPECT_EQ(c.width, 2 * 332);
    EXPECT_EQ(bus->Extents(*frame), c);
    EXPECT_EQ(bus->Extents(Only(atspi::kRoleChart)),
              (Rect{c.x + 2 * kFrame, c.y + 2 * (kFrame + kCaption), c.width - 4 * kFrame,
                    c.height - 2 * (2 * kFrame + kCaption + kStrip)}));
    const std::vector<Accessible> rows = bus->Children(Strip());
    ASSERT_EQ(rows.size(), 2u);
    const auto recv = bus->Extents(bus->Children(rows[1]).at(0));
    ASSERT_TRUE(recv.has_value());
    EXPECT_EQ(recv->TopLeft(),
              (Point{c.x + 2 * (kFrame + kStripBorder),
                     c.Bottom() + 1 - 2 * (kFrame + kStrip) + 2 * (kStripBorder + 12)}));
}

} // namespace
