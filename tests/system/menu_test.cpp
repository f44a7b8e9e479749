// The menu as the user reaches it: a right click on the real program, then an
// item's access key; each command must take effect and leave the settings
// file with every key, in order.

#include "platform/toolwindow.h"
#include "support/readonly_mount.h"
#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace systest;

namespace {

const std::vector<std::string> kKeys = {"Top",
                                        "Left",
                                        "Width",
                                        "Height",
                                        "StayOnTop",
                                        "HideTitle",
                                        "Colors - Background",
                                        "Colors - Send",
                                        "Colors - Recv",
                                        "PlotSeconds",
                                        "DisplayAxis",
                                        "3D View",
                                        "Sent Bytes",
                                        "Received Bytes",
                                        "CPU Usage",
                                        "Legend",
                                        "Stats"};

// The keys of the file's one section, in file order.
std::vector<std::string> KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (const auto eq = line.find('='); eq != std::string::npos)
            keys.push_back(line.substr(0, eq));
    return keys;
}

class MenuTest : public DesktopTest {
protected:
    std::filesystem::path Settings() const { return app->Folder() / "KESTRAVA.INI"; }

    Point OnChart() const {
        const Rect f = desktop->FrameRect(window).value_or(Rect{});
        return f.TopLeft() + Point{f.width / 2, f.height / 3};
    }

    // The program's own top-level windows that the window manager manages.
    int OwnWindows() const {
        int n = 0;
        for (xcb_window_t w : desktop->ClientList())
            if (desktop->CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(app->Pid()) &&
                desktop->IsViewable(w))
                ++n;
        return n;
    }

    // Right click, then the access keys of the item (and of its submenu).
    void Choose(const std::vector<std::string>& keys) {
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        desktop->Click(OnChart(), 3);
        ASSERT_TRUE(WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); }))
            << "no menu after a right click at " << OnChart() << " on "
            << desktop->FrameRect(window).value_or(Rect{});
        for (const std::string& key : keys)
            desktop->Key(key);
    }
};

TEST_F(MenuTest, EveryItemByItsAccessKeyTakesEffectAndSavesEveryKey) {
    // Each row starts the program afresh from its own settings, so that one
    // row's failure cannot carry into the next.
    struct Row {
        const char* what;
        const char* settings; // the file's lines under [KESTRAVA] at the start
        std::vector<std::string> keys;
        std::function<void()> dialog; // answers the dialog the command opens
        const char* line;             // in the file afterwards
        std::function<bool()> effect; // seen from outside
    };
    const auto answerDialog = [this](std::vector<std::string> keys) {
        return [this, keys] {
            ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 2; })) << "no dialog";
            for (const std::string& key : keys)
                desktop->Key(key);
            ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 1; })) << "the dialog stayed open";
        };
    };
    const auto above = [this] { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"); };
    const Row rows[] = {
        {"no title", "", {"n"}, nullptr, "HideTitle=1", nullptr},
        {"title back", "HideTitle=1", {"n"}, nullptr, "HideTitle=0", nullptr},
        {"not on top", "", {"t"}, nullptr, "StayOnTop=0", [&] { return !above(); }},
        {"on top", "StayOnTop=0", {"t"}, nullptr, "StayOnTop=1", above},
        {"sent", "", {"s"}, nullptr, "Sent Bytes=0", nullptr},
        {"received", "", {"r"}, nullptr, "Received Bytes=0", nullptr},
        {"cpu", "", {"c"}, nullptr, "CPU Usage=0", nullptr},
        {"axis", "", {"d"}, nullptr, "DisplayAxis=1", nullptr},
        {"legend", "", {"l"}, nullptr, "Legend=0", nullptr},
        {"3d", "", {"3"}, nullptr, "3D View=1", nullptr},
        {"statistics", "", {"i"}, nullptr, "Stats=0", nullptr},
        {"seconds", "", {"p"}, answerDialog({"1", "2", "0", "Return"}), "PlotSeconds=120", nullptr},
        {"background cancelled",
         "",
         {"u", "b"},
         answerDialog({"Escape"}),
         "Colors - Background=-2147483633",
         nullptr},
        {"sent colour cancelled",
         "",
         {"u", "s"},
         answerDialog({"Escape"}),
         "Colors - Send=255",
         nullptr},
        {"about", "Legend=0", {"a"}, answerDialog({"Return"}), "Legend=0", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(
            StartApp({{"KESTRAVA.INI", std::string("[KESTRAVA]\n") + row.settings + "\n"}}));
        std::filesystem::remove(Settings());
        Choose(row.keys);
        if (row.dialog)
            row.dialog();
        ASSERT_TRUE(WaitUntil([&] { return KeysOf(ReadFile(Settings())).size() == kKeys.size(); }))
            << "the file was not rewritten: " << ReadFile(Settings());
        const std::string text = ReadFile(Settings());
        EXPECT_EQ(KeysOf(text), kKeys);
        EXPECT_NE(text.find(std::string(row.line) + "\n"), std::string::npos) << text;
        if (row.effect) {
            EXPECT_TRUE(WaitUntil(row.effect));
        }
    }

    ASSERT_NO_FATAL_FAILURE(StartApp());
    std::filesystem::remove(Settings());
    Choose({"x"});
    ASSERT_TRUE(app->WaitForExit()) << "Exit did not end the program";
    EXPECT_EQ(KeysOf(ReadFile(Settings())), kKeys);
}

// The three items whose effect shows on the window's frame and strip, each
// switched and switched back on the real program: the saved line and what
// the screen shows after each choice. The background is pure green
// (0x00BBGGRR 65280), and nothing the chart draws is white.
TEST_F(MenuTest, FrameAndStripItemsSwitchBothWaysOnScreen) {
    const auto frame = [this] { return desktop->FrameRect(window).value_or(Rect{}); };
    // Just inside the window's top-left corner: the chart's background once
    // no caption and no frame is above it.
    const auto titleHidden = [&] {
        return desktop->PixelAt(frame().TopLeft() + Point{2, 2}) == 0x00FF00u;
    };
    // Near the right end of the strip's middle, where no figure reaches.
    const auto stripShown = [&] {
        const Rect f = frame();
        return desktop->PixelAt({f.Right() - 8, f.Bottom() - 20}) == 0xFFFFFFu;
    };
    const auto above = [this] { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"); };
    struct Row {
        const char* what;
        std::string key;
        const char* switched;
        const char* back;
        std::function<bool()> shows; // true at the start, false once switched
    };
    const Row rows[] = {
        {"no title", "n", "HideTitle=1", "HideTitle=0", [&] { return !titleHidden(); }},
        {"stay on top", "t", "StayOnTop=0", "StayOnTop=1", above},
        {"statistics", "i", "Stats=0", "Stats=1", stripShown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(
            StartApp({{"KESTRAVA.INI", "[KESTRAVA]\nColors - Background=65280\nLegend=0\n"}}));
        ASSERT_TRUE(WaitUntil(row.shows)) << "not so at the start";
        for (const char* line : {row.switched, row.back}) {
            SCOPED_TRACE(line);
            std::filesystem::remove(Settings());
            Choose({row.key});
            EXPECT_TRUE(WaitUntil([&] {
                return ReadFile(Settings()).find(std::string(line) + "\n") != std::string::npos;
            })) << ReadFile(Settings());
            const bool expected = line == row.back;
            EXPECT_TRUE(WaitUntil([&] { return row.shows() == expected; }));
        }
    }
}

TEST_F(MenuTest, ExitWithAReadOnlySettingsFileReportsAndStaysOpen) {
    std::string whyNot;
    if (testsupport::ReadOnlyCommand("/tmp", {"true"}, &whyNot).empty())
        GTEST_SKIP() << whyNot;
    const std::string before = "[KESTRAVA]\r\nPlotSeconds=30\r\n; mine\r\n";
    ASSERT_NO_FATAL_FAILURE(
        StartApp({{"KESTRAVA.INI", before}}, [](const std::vector<std::string>& argv) {
            std::string unused;
            const auto folder = std::filesystem::path(argv.front()).parent_path();
            return testsupport::ReadOnlyCommand(folder.string(), argv, &unused);
        }));

    // Every Exit fails the same way while the file cannot be written.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Choose({"x"});
        ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 2; })) << "no error report";
        xcb_window_t report = XCB_WINDOW_NONE;
        for (xcb_window_t w : desktop->ClientList())
            if (w != window &&
                desktop->CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(app->Pid()))
                report = w;
        // The application's title, which the program sets at its start.
        EXPECT_EQ(desktop->WindowName(report), "Tolvarin");
        EXPECT_TRUE(desktop->HasNetWmState(report, "_NET_WM_STATE_ABOVE"))
            << "the report could open under the stay-on-top window";
        // Like the main window: no task-bar button, and only moved or closed
        // (Motif hints: functions given; move 4 and close 32).
        EXPECT_TRUE(desktop->HasNetWmState(report, "_NET_WM_STATE_SKIP_TASKBAR"));
        const auto hints = desktop->Property32(report, "_MOTIF_WM_HINTS");
        ASSERT_GE(hints.size(), 2u) << "no _MOTIF_WM_HINTS";
        EXPECT_EQ(hints[0] & 1u, 1u);
        EXPECT_EQ(hints[1], 4u | 32u);
        desktop->Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 1; }));
        EXPECT_TRUE(app->Running()) << "the window must stay open";
    }
    EXPECT_EQ(ReadFile(Settings()), before);

    // The close box still ends the program, without saving.
    const Rect f = desktop->FrameRect(window).value_or(Rect{});
    desktop->Click(f.TopLeft() +
                   Point{f.width - TToolWindow::kFrameWidth - 2 - TToolWindow::kCloseBoxWidth / 2,
                         TToolWindow::kFrameWidth + TToolWindow::kCaptionHeight / 2});
    ASSERT_TRUE(app->WaitForExit());
    EXPECT_EQ(ReadFile(Settings()), before);
}

// A folder whose name is no UTF-8 (an old Latin-1 name): the settings file
// beside the executable is the one read and the one written.
TEST_F(MenuTest, SettingsBesideAnExecutableInANonUtf8Folder) {
    const std::string before = "[KESTRAVA]\nStayOnTop=0\n; mine\n";
    ASSERT_NO_FATAL_FAILURE(StartApp({{"KESTRAVA.INI", before}}, nullptr, "lat\xe9n1"));
    ASSERT_NE(app->Folder().string().find("lat\xe9n1"), std::string::npos);
    EXPECT_FALSE(desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE")) << "the file was not read";

    Choose({"t"});
    ASSERT_TRUE(WaitUntil([&] { return KeysOf(ReadFile(Settings())).size() == kKeys.size(); }))
        << "the file was not rewritten: " << ReadFile(Settings());
    const std::string text = ReadFile(Settings());
    EXPECT_NE(text.find("StayOnTop=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; mine\n"), std::string::npos) << text;
    EXPECT_TRUE(WaitUntil([&] { return desktop->HasNetWmState(window, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_EQ(OwnWindows(), 1) << "an error report is open";
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(app->Folder()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"KESTRAVA.INI", "kestrava"}));
}

// A bare session, as root under sudo or after a plain startx: no
// XDG_RUNTIME_DIR. The program prints nothing, and after a start, the colour
// chooser and Exit, nothing is left but its settings file: no runtime folder
// of Qt's in the temporary folder, no Qt settings in the home folder.
TEST_F(MenuTest, BareSessionPrintsNothingAndWritesOnlyTheSettingsFile) {
    TempDir tmp("kestrava-tmp");
    ASSERT_NO_FATAL_FAILURE(StartApp({}, [&](const std::vector<std::string>& argv) {
        std::vector<std::string> command{"env", "-u", "XDG_RUNTIME_DIR",
                                         "TMPDIR=" + tmp.Path().string()};
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }));
    Choose({"u", "b"});
    ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 2; })) << "no colour chooser";
    desktop->Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 1; }));
    Choose({"x"});
    ASSERT_TRUE(app->WaitForExit()) << "Exit did not end the program";

    EXPECT_EQ(app->Log(), "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()))
        << std::filesystem::directory_iterator(tmp.Path())->path();
    std::vector<std::string> qtFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(desktop->Home()))
        if (entry.path().filename().string().starts_with("QtProject"))
            qtFiles.push_back(entry.path().string());
    EXPECT_EQ(qtFiles, std::vector<std::string>{});
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(app->Folder()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"KESTRAVA.INI", "kestrava"}));
}

} // namespace
