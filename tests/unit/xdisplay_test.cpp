#include "platform/xdisplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

QtPlatformArguments Read(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kestrava");
    return ReadQtPlatformArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(QtPlatformArguments, ReadsQtsOwnPlatformAndDisplayArguments) {
    const struct {
        std::vector<const char*> argv;
        std::optional<std::string> platform, display;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"--help-me", "xcb", "plain"}, std::nullopt, std::nullopt},
        {{"-platform", "offscreen"}, "offscreen", std::nullopt},
        {{"--platform", "wayland"}, "wayland", std::nullopt},
        {{"-platform", "xcb", "-platform", "minimal"}, "minimal", std::nullopt},
        {{"-display", ":3"}, std::nullopt, ":3"},
        {{"--display", "host:1.0", "-platform", "xcb"}, "xcb", "host:1.0"},
        // A trailing option without its value is no option (Qt skips it too).
        {{"-platform"}, std::nullopt, std::nullopt},
        {{"-display"}, std::nullopt, std::nullopt},
        // A value is never read as an option of its own.
        {{"-display", "-platform", "offscreen"}, std::nullopt, "-platform"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* arg : c.argv)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        const QtPlatformArguments arguments = Read(c.argv);
        EXPECT_EQ(arguments.platform, c.platform);
        EXPECT_EQ(arguments.display, c.display);
    }
}

TEST(ChoosePlatform, XcbWheneverADisplayAnswersUnlessAnotherPlatformIsGiven) {
    const struct {
        std::optional<std::string> platform;
        bool displayAnswers;
        PlatformChoice choice;
    } cases[] = {
        {std::nullopt, true, PlatformChoice::Xcb},
        {std::nullopt, false, PlatformChoice::NoDisplay},
        {"xcb", true, PlatformChoice::Xcb},
        {"xcb", false, PlatformChoice::NoDisplay},
        {"xcb:nocursor", false, PlatformChoice::NoDisplay},
        {"offscreen", true, PlatformChoice::AsGiven},
        {"offscreen", false, PlatformChoice::AsGiven},
        {"wayland", true, PlatformChoice::AsGiven},
        {"xcbx", false, PlatformChoice::AsGiven},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform.value_or("(none)") + (c.displayAnswers ? ", display" : ""));
        const QtPlatformArguments arguments{c.platform, std::nullopt};
        EXPECT_EQ(ChoosePlatform(arguments, c.displayAnswers), c.choice);
        EXPECT_EQ(NeedsXDisplay(arguments), c.choice != PlatformChoice::AsGiven);
    }
}

TEST(XDisplayName, TheDisplayArgumentBeforeDisplay) {
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(XDisplayName({}), ":7");
    EXPECT_EQ(XDisplayName({std::nullopt, ":2"}), ":2");
    setenv("DISPLAY", "", 1);
    EXPECT_EQ(XDisplayName({}), std::nullopt);
    unsetenv("DISPLAY");
    EXPECT_EQ(XDisplayName({}), std::nullopt);
    EXPECT_FALSE(XDisplayAnswers(std::nullopt));
}

TEST(NoXDisplayMessage, NamesTheDisplayAndWhatToDo) {
    EXPECT_EQ(NoXDisplayMessage(":5"),
              "kestrava: cannot open the X display \":5\"; set DISPLAY to a running X server "
              "(under Wayland, to XWayland's)");
    EXPECT_EQ(NoXDisplayMessage(std::nullopt),
              "kestrava: cannot open an X display (DISPLAY is not set); set DISPLAY to a running "
              "X server (under Wayland, to XWayland's)");
}

} // namespace
