// The main window's rectangle on real desktops: where the user left it, on a
// scaled screen, squeezed by the window manager, from sizes that cannot be a
// window, and never lost to iconify or maximise. The real program under Xvfb
// and each window manager, looked at from outside.

#include "platform/toolwindow.h"
#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace systest;

namespace {

using Files = std::map<std::string, std::string>;

// The integer values of the settings file's keys.
std::map<std::string, long> ValuesOf(const std::string& text) {
    std::map<std::string, long> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
    return values;
}

// Characters the process has read so far: every tick reads the counters.
long CharsRead(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; in >> key;) {
        long value = 0;
        in >> value;
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// The values of _MOTIF_WM_HINTS that matter: flags, functions, decorations.
struct MotifHints {
    uint32_t flags = 0, functions = 0, decorations = 0;
};
constexpr uint32_t kFunctionsGiven = 1, kFuncAll = 1, kFuncResize = 2, kFuncMove = 4,
                   kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;

std::optional<MotifHints> ReadMotifHints(const XDesktop& desktop, xcb_window_t w) {
    const auto v = desktop.Property32(w, "_MOTIF_WM_HINTS");
    if (v.size() < 3)
        return std::nullopt;
    return MotifHints{v[0], v[1], v[2]};
}

// The minimum size of WM_NORMAL_HINTS, if the window gives one.
std::optional<Point> MinimumSizeHint(const XDesktop& desktop, xcb_window_t w) {
    constexpr uint32_t kMinSizeGiven = 1u << 4;
    const auto v = desktop.Property32(w, "WM_NORMAL_HINTS");
    if (v.size() < 7 || !(v[0] & kMinSizeGiven))
        return std::nullopt;
    return Point{static_cast<int>(v[5]), static_cast<int>(v[6])};
}

// Device pixels for device-independent ones, rounded as Qt rounds.
int Device(int independent, double scale) {
    return static_cast<int>(std::lround(independent * scale));
}

bool Near(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 &&
           std::abs(a.width - b.width) <= 1 && std::abs(a.height - b.height) <= 1;
}

class WindowRectTest : public WindowManagerTest {
public:
    // Starts the program beside `files`, again if it ran before; with
    // `variable` ("NAME=value") added to its environment.
    void Start(const Files& files, const std::string& variable = {}) {
        AppUnderTest::Wrap wrap;
        if (!variable.empty())
            wrap = [variable](const std::vector<std::string>& argv) {
                std::vector<std::string> run = {"env", variable};
                run.insert(run.end(), argv.begin(), argv.end());
                return run;
            };
        app.reset();
        ASSERT_NO_FATAL_FAILURE(StartApp(files, wrap));
    }

    // The X resources that programs starting on the desktop read.
    void SetResources(const std::string& resources) const {
        xcb_connection_t* c = desktop->Connection();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, desktop->Root(), XCB_ATOM_RESOURCE_MANAGER,
                            XCB_ATOM_STRING, 8, static_cast<uint32_t>(resources.size()),
                            resources.data());
        xcb_flush(c);
    }

    Rect Frame() const { return desktop->FrameRect(window).value_or(Rect{}); }
    Point Middle() const {
        const Rect f = Frame();
        return f.TopLeft() + Point{f.width / 2, f.height / 2};
    }

    std::optional<Rect> OpenMenu() const {
        desktop->Click(Middle(), 3);
        std::optional<Rect> popup;
        WaitUntil([&] { return (popup = desktop->FindPopup(app->Pid())).has_value(); });
        return popup;
    }

    // Exit from the menu; the settings file it leaves.
    std::map<std::string, long> Exit() {
        if (!OpenMenu()) {
            ADD_FAILURE() << "no menu";
            return {};
        }
        desktop->Key("x");
        if (!app->WaitForExit()) {
            ADD_FAILURE() << "Exit did not end the program";
            return {};
        }
        return ValuesOf(ReadFile(app->Folder() / "KESTRAVA.INI"));
    }

    // At least `ticks` more ticks of the program's timer have read the counters.
    bool TicksPassed(int ticks) const {
        long last = CharsRead(app->Pid());
        int grown = 0;
        // One tick reads several files; a look between two of them counts
        // twice, so twice as many growths are awaited.
        return WaitUntil([&] {
            const long now = CharsRead(app->Pid());
            if (now > last) {
                ++grown;
                last = now;
            }
            return grown >= 2 * ticks;
        });
    }
};

TEST_P(WindowRectTest, ExitWithoutADragKeepsThePlaceAndTheNextStartIsThere) {
    const Rect placed{500, 300, 332, 190};
    Files files = {{"KESTRAVA.INI", "[KESTRAVA]\nTop=300\nLeft=500\n"}};
    ASSERT_NO_FATAL_FAILURE(Start(files));
    ASSERT_TRUE(WaitUntil([&] { return Frame() == placed; })) << Frame();
    const auto saved = Exit();
    EXPECT_EQ(saved.at("Top"), 300);
    EXPECT_EQ(saved.at("Left"), 500);
    EXPECT_EQ(saved.at("Width"), 332);
    EXPECT_EQ(saved.at("Height"), 190);

    files["KESTRAVA.INI"] = ReadFile(app->Folder() / "KESTRAVA.INI");
    ASSERT_NO_FATAL_FAILURE(Start(files));
    EXPECT_TRUE(WaitUntil([&] { return Frame() == placed; })) << Frame();

    // Moved by the window manager, not by a drag of ours: the place X has.
    desktop->Xdotool({"windowmove", std::to_string(window), "640", "480"});
    ASSERT_TRUE(WaitUntil([&] { return Frame().TopLeft() == Point{640, 480}; })) << Frame();
    const auto moved = Exit();
    EXPECT_EQ(moved.at("Top"), 480);
    EXPECT_EQ(moved.at("Left"), 640);
}

TEST_P(WindowRectTest, ScaledScreenKeepsTheFourValuesOverSaveAndRestartRounds) {
    // Odd values, which a scale of 1.5 does not map onto whole device pixels.
    const std::map<std::string, long> written = {
        {"Left", 101}, {"Top", 57}, {"Width", 251}, {"Height", 149}};
    struct Scaling {
        const char* variable;  // in the program's environment
        const char* resources; // X resources of the desktop
        double scale;
    };
    const Scaling scalings[] = {
        {"QT_SCALE_FACTOR=1.5", "", 1.5},
        {"QT_SCALE_FACTOR=2", "", 2},
        {"QT_SCREEN_SCALE_FACTORS=2", "", 2},
        {"", "Xft.dpi:\t192\n", 2},
    };
    for (const Scaling& scaling : scalings) {
        SCOPED_TRACE(std::string(scaling.variable) + scaling.resources);
        const double scale = scaling.scale;
        SetResources(scaling.resources);
        std::string text = "[KESTRAVA]\n";
        for (const auto& [key, value] : written)
            text += key + "=" + std::to_string(value) + "\n";
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(Start({{"KESTRAVA.INI", text}}, scaling.variable));
            const Rect expected{Device(101, scale), Device(57, scale), Device(251, scale),
                                Device(149, scale)};
            // Qt rounds a half device pixel of the size either way.
            EXPECT_TRUE(WaitUntil([&] { return Near(Frame(), expected); }))
                << "expected " << expected << ", got " << Frame();
            // The menu's corner is the window's plus ten, in the same units.
            const auto popup = OpenMenu();
            ASSERT_TRUE(popup.has_value()) << "no menu";
            EXPECT_NEAR(popup->x, (101 + 10) * scale, 1) << *popup;
            EXPECT_NEAR(popup->y, (57 + 10) * scale, 1) << *popup;
            desktop->Key("Escape");
            ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
            const auto saved = Exit();
            for (const auto& [key, value] : written)
                EXPECT_EQ(saved.count(key) ? saved.at(key) : -1, value) << key;
            text = ReadFile(app->Folder() / "KESTRAVA.INI");
        }
    }
}

TEST_P(WindowRectTest, AtEveryScaleTheFirstExitSavesTheFourValuesItRead) {
    // Sets that lose a pixel where the window manager rounds a size to a
    // resize step of whole device pixels from the minimum size: the first
    // height at 1.5, the third one's height at 1.75 and its width at 2.5.
    // All fit on the screen at the largest scale.
    const std::map<std::string, long> sets[] = {
        {{"Left", 20}, {"Top", 7}, {"Width", 332}, {"Height", 190}},
        {{"Left", 101}, {"Top", 57}, {"Width", 251}, {"Height", 149}},
        {{"Left", 60}, {"Top", 30}, {"Width", 252}, {"Height", 148}},
    };
    for (const double scale : {1.25, 1.5, 1.75, 2.0, 2.5}) {
        std::ostringstream variable;
        variable << "QT_SCALE_FACTOR=" << scale;
        for (const auto& written : sets) {
            SCOPED_TRACE(variable.str() + " " + std::to_string(written.at("Width")) + "x" +
                         std::to_string(written.at("Height")));
            std::string text = "[KESTRAVA]\n";
            for (const auto& [key, value] : written)
                text += key + "=" + std::to_string(value) + "\n";
            ASSERT_NO_FATAL_FAILURE(Start({{"KESTRAVA.INI", text}}, variable.str()));
            const Rect expected{Device(written.at("Left"), scale), Device(written.at("Top"), scale),
                                Device(written.at("Width"), scale),
                                Device(written.at("Height"), scale)};
            // Mapped where it asked to be, give or take what the window
            // manager may have made of the size.
            EXPECT_TRUE(WaitUntil([&] {
                const Rect f = Frame();
                return std::abs(f.x - expected.x) <= 1 && std::abs(f.y - expected.y) <= 1 &&
                       std::abs(f.width - expected.width) <= 3 &&
                       std::abs(f.height - expected.height) <= 3;
            })) << "expected " << expected << ", got " << Frame();
            const auto saved = Exit();
            for (const auto& [key, value] : written)
                EXPECT_EQ(saved.count(key) ? saved.at(key) : -1, value) << key;
        }
    }
}

TEST_P(WindowRectTest, SqueezedByTheWindowManagerWithoutTheStripItKeepsRunningAndRepaints) {
    // Background pure green (0x00BBGGRR), so the chart is seen when it is back.
    ASSERT_NO_FATAL_FAILURE(
        Start({{"KESTRAVA.INI", "[KESTRAVA]\nStats=0\nLegend=0\nColors - Background=65280\n"}}));
    const Rect start = Frame();
    // The window manager knows how small the window may be from the start.
    const QSize least = TToolWindow::MinimumOuterSize(TBorderStyle::bsSizeToolWin);
    EXPECT_EQ(MinimumSizeHint(*desktop, window), (Point{least.width(), least.height()}));
    for (const Point size : {Point{200, 20}, Point{12, 12}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        desktop->Xdotool(
            {"windowsize", std::to_string(window), std::to_string(size.x), std::to_string(size.y)});
        // Whatever the window manager makes of the request (it may keep the
        // window at its minimum size), the window is smaller now.
        ASSERT_TRUE(WaitUntil([&] { return Frame().height < start.height; })) << Frame();
        ASSERT_TRUE(TicksPassed(1)) << "the program stopped reading its counters";
        ASSERT_TRUE(app->Running()) << "the program died at " << Frame();
    }
    desktop->Xdotool({"windowsize", std::to_string(window), std::to_string(start.width),
                      std::to_string(start.height)});
    ASSERT_TRUE(WaitUntil([&] { return Frame().height == start.height; })) << Frame();
    EXPECT_TRUE(WaitUntil([&] { return desktop->PixelAt(Middle()) == 0x00FF00u; }))
        << "the chart was not painted again: " << std::hex
        << desktop->PixelAt(Middle()).value_or(0);
    EXPECT_TRUE(app->Running());
}

TEST_P(WindowRectTest, SizesThatCannotBeAWindowAreRaisedToTheMinimum) {
    struct Case {
        const char* name;
        const char* file;
        TBorderStyle style;
        int width, height; // in the file
    };
    const Case cases[] = {
        {"zero", "[KESTRAVA]\nWidth=0\nHeight=0\n", TBorderStyle::bsSizeToolWin, 0, 0},
        {"negative", "[KESTRAVA]\nWidth=-5\nHeight=-5\n", TBorderStyle::bsSizeToolWin, -5, -5},
        {"one", "[KESTRAVA]\nWidth=1\nHeight=1\n", TBorderStyle::bsSizeToolWin, 1, 1},
        {"zero width only", "[KESTRAVA]\nWidth=0\n", TBorderStyle::bsSizeToolWin, 0, 190},
        {"no title, zero", "[KESTRAVA]\nWidth=0\nHeight=0\nHideTitle=1\n", TBorderStyle::bsNone, 0,
         0},
    };
    // The window manager lets the program choose its rectangle; the size is
    // checked at the place the file leaves unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start({{"KESTRAVA.INI", c.file}}));
        // With the title bar the minimum is taken before the title bar could
        // be hidden, so a window without one is at least that big too.
        const QSize least = TToolWindow::MinimumOuterSize(TBorderStyle::bsSizeToolWin);
        const Rect expected{396, 7, std::max(c.width, least.width()),
                            std::max(c.height, least.height())};
        EXPECT_TRUE(desktop->IsViewable(window));
        EXPECT_TRUE(WaitUntil([&] { return Frame() == expected; }))
            << "expected " << expected << ", got " << Frame();
        const QSize styleLeast = TToolWindow::MinimumOuterSize(c.style);
        EXPECT_GE(Frame().width, styleLeast.width());
        EXPECT_GE(Frame().height, styleLeast.height());
        const auto saved = Exit();
        EXPECT_EQ(saved.count("Width") ? saved.at("Width") : -1, expected.width);
        EXPECT_EQ(saved.count("Height") ? saved.at("Height") : -1, expected.height);
    }
}

TEST_P(WindowRectTest, OffersNoMinimiseOrMaximiseAndUndoesThemWhenAskedAnyway) {
    ASSERT_NO_FATAL_FAILURE(Start({{"KESTRAVA.INI", "[KESTRAVA]\nTop=120\nLeft=200\n"}}));
    const Rect placed{200, 120, 332, 190};
    ASSERT_TRUE(WaitUntil([&] { return Frame() == placed; })) << Frame();

    const auto hints = ReadMotifHints(*desktop, window);
    ASSERT_TRUE(hints.has_value()) << "no _MOTIF_WM_HINTS";
    EXPECT_TRUE(hints->flags & kFunctionsGiven);
    EXPECT_EQ(hints->functions, kFuncMove | kFuncResize | kFuncClose);
    EXPECT_EQ(hints->decorations, 0u);

    // What a pager or the window manager's own menu sends.
    desktop->Xdotool({"windowminimize", std::to_string(window)});
    ASSERT_TRUE(WindowManagerCaughtUp()) << "the window manager did not answer";
    EXPECT_TRUE(WaitUntil([&] { return desktop->IsViewable(window); }))
        << "the window stayed iconified";
    EXPECT_TRUE(WaitUntil([&] { return Frame() == placed; })) << Frame();
    EXPECT_TRUE(app->Running());

    // A pager's request to maximise: the window keeps its own rectangle.
    xcb_client_message_event_t maximise{};
    maximise.response_type = XCB_CLIENT_MESSAGE;
    maximise.format = 32;
    maximise.window = window;
    maximise.type = desktop->Atom("_NET_WM_STATE");
    maximise.data.data32[0] = 1; // add
    maximise.data.data32[1] = desktop->Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    maximise.data.data32[2] = desktop->Atom("_NET_WM_STATE_MAXIMIZED_VERT");
    maximise.data.data32[3] = 2; // from a pager
    xcb_send_event(desktop->Connection(), 0, desktop->Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&maximise));
    xcb_flush(desktop->Connection());
    ASSERT_TRUE(WindowManagerCaughtUp()) << "the window manager did not answer";
    EXPECT_TRUE(WaitUntil([&] {
        return Frame() == placed &&
               !desktop->HasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_HORZ") &&
               !desktop->HasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_VERT");
    })) << Frame()
        << " " << ::testing::PrintToString(desktop->NetWmState(window));

    // Without the title bar there is no frame to size by: no resize either.
    desktop->Click(Middle(), 1, 2);
    EXPECT_TRUE(WaitUntil([&] {
        const auto h = ReadMotifHints(*desktop, window);
        return h && h->functions == (kFuncMove | kFuncClose);
    }));
}

TEST_P(WindowRectTest, DialogsOfferMoveAndCloseOnlyAndNoTaskBarButton) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    struct Row {
        const char* what;
        std::vector<std::string> keys; // the menu's access keys
        const char* close;             // the key that closes it
    };
    // The about box has only a default button: Enter closes it, Esc does not.
    const Row rows[] = {{"about box", {"a"}, "Return"},
                        {"seconds to plot", {"p"}, "Escape"},
                        {"colour", {"u", "b"}, "Escape"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(OpenMenu()) << "no menu";
        for (const std::string& key : row.keys)
            desktop->Key(key);
        xcb_window_t dialog = XCB_WINDOW_NONE;
        ASSERT_TRUE(WaitUntil([&] {
            for (xcb_window_t w : desktop->ClientList())
                if (w != window && desktop->IsViewable(w) &&
                    desktop->CardinalProperty(w, "_NET_WM_PID") ==
                        static_cast<uint32_t>(app->Pid()))
                    dialog = w;
            return dialog != XCB_WINDOW_NONE;
        })) << "no dialog";
        const auto hints = ReadMotifHints(*desktop, dialog);
        ASSERT_TRUE(hints.has_value());
        EXPECT_TRUE(hints->flags & kFunctionsGiven);
        EXPECT_EQ(hints->functions & (kFuncAll | kFuncMinimize | kFuncMaximize | kFuncResize), 0u);
        EXPECT_EQ(hints->functions & (kFuncMove | kFuncClose), kFuncMove | kFuncClose);
        EXPECT_TRUE(WaitUntil([&] {
            return desktop->HasNetWmState(dialog, "_NET_WM_STATE_SKIP_TASKBAR");
        })) << ::testing::PrintToString(desktop->NetWmState(dialog));
        // A new dialog takes the focus, so the key goes to it.
        EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == dialog; }))
            << "the dialog did not get the focus";
        desktop->Key(row.close);
        ASSERT_TRUE(WaitUntil([&] { return !desktop->IsViewable(dialog); }));
        EXPECT_TRUE(WaitUntilDoneWithClosedDialog()) << "the focus is still on the closed dialog";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowRectTest, ::testing::ValuesIn(KnownWindowManagers()),
                         [](const auto& info) { return info.param; });

// Two monitors side by side, tops not aligned: the second's origin is
// neither 0 across nor 0 down. Device pixels.
const std::vector<Rect> kTwoMonitors = {{0, 0, 1280, 1024}, {1280, 200, 1920, 1080}};

class SecondMonitorTest : public WindowRectTest {
protected:
    void SetUp() override {
        if (!IsSelected(GetParam()))
            GTEST_SKIP() << GetParam()
                         << " is not in KESTRAVA_TEST_WMS (scripts/test --all-wms selects it)";
        if (IsWaylandCompositor(GetParam()))
            GTEST_SKIP() << GetParam() << " lays out its monitors itself";
        // It keeps windows inside the monitors that have an output, and
        // Xvfb has only one: it moves the window back onto the first.
        if (GetParam() == "xfwm4")
            GTEST_SKIP() << "xfwm4 sees no second monitor on Xvfb";
        ASSERT_NO_FATAL_FAILURE(StartDesktop(GetParam(), kTwoMonitors));
    }
};

// Saved on the second monitor, the window opens there again at every scale,
// and Exit saves the rectangle it was given. A screen's own pixels scale from
// its top-left corner: at 2, the settings' 1500 across is 220 units into the
// second monitor, 440 device pixels, so the window's left edge is at 1720.
TEST_P(SecondMonitorTest, WindowSavedThereOpensThereAndExitSavesTheSameRectangle) {
    const char kSaved[] = "[KESTRAVA]\nTop=400\nLeft=1500\nWidth=301\nHeight=171\n";
    struct Scaling {
        const char* variable;
        Rect frame; // in device pixels
        Point menu; // the menu's corner: the window's plus 10 units each way
    };
    const Scaling scalings[] = {
        {"QT_SCALE_FACTOR=1", {1500, 400, 301, 171}, {1510, 410}},
        {"QT_SCALE_FACTOR=1.5", {1610, 500, 452, 257}, {1625, 515}},
        {"QT_SCALE_FACTOR=2", {1720, 600, 602, 342}, {1740, 620}},
        // Each monitor at its own scale: only the second one's counts here.
        {"QT_SCREEN_SCALE_FACTORS=MON1=1;MON2=2", {1720, 600, 602, 342}, {1740, 620}},
    };
    for (const Scaling& scaling : scalings) {
        SCOPED_TRACE(scaling.variable);
        std::string text = kSaved;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(Start({{"KESTRAVA.INI", text}}, scaling.variable));
            // Qt rounds a half device pixel of the size either way; the place
            // is whole.
            EXPECT_TRUE(WaitUntil([&] {
                const Rect f = Frame();
                return f.TopLeft() == scaling.frame.TopLeft() && Near(f, scaling.frame);
            })) << "expected "
                << scaling.frame << ", got " << Frame();
            const auto popup = OpenMenu();
            ASSERT_TRUE(popup.has_value()) << "no menu";
            EXPECT_NEAR(popup->x, scaling.menu.x, 1) << *popup;
            EXPECT_NEAR(popup->y, scaling.menu.y, 1) << *popup;
            desktop->Key("Escape");
            ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
            const auto saved = Exit();
            EXPECT_EQ(saved.count("Left") ? saved.at("Left") : -1, 1500);
            EXPECT_EQ(saved.count("Top") ? saved.at("Top") : -1, 400);
            EXPECT_EQ(saved.count("Width") ? saved.at("Width") : -1, 301);
            EXPECT_EQ(saved.count("Height") ? saved.at("Height") : -1, 171);
            text = ReadFile(app->Folder() / "KESTRAVA.INI");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SecondMonitorTest,
                         ::testing::ValuesIn(KnownWindowManagers()),
                         [](const auto& info) { return info.param; });

} // namespace
