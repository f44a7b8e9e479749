// How the real program starts from a terminal: --help and --version answer
// without a display, no X display gives one plain line and status 1, and a
// Wayland session's QT_QPA_PLATFORM=wayland does not keep it off X11.

#include "system/support/xdesktop.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace systest;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitStatus = -1; // -1: did not exit normally
    std::string output;  // standard output and error together
};

Outcome RunProgram(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& unset) {
    TempDir dir("kestrava-start");
    ChildProcess::Options o;
    o.argv = {KESTRAVA_BINARY};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.env["HOME"] = dir.Path().string();
    o.env["XDG_RUNTIME_DIR"] = dir.Path().string();
    o.unsetEnv = unset;
    o.log = dir.Path() / "output.log";
    o.workingDir = dir.Path();
    Outcome outcome;
    {
        ChildProcess child(o);
        if (!child.WaitForExit())
            return outcome;
        const int status = *child.WaitStatus();
        if (WIFEXITED(status))
            outcome.exitStatus = WEXITSTATUS(status);
    }
    std::ifstream in(o.log);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

// A display number no X server listens on: no socket, abstract or in
// /tmp/.X11-unix, and no lock file.
std::string UnusedDisplay() {
    std::ifstream unixSockets("/proc/net/unix");
    std::stringstream text;
    text << unixSockets.rdbuf();
    for (int n = 6000 + getpid() % 3000;; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists(socket) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            text.str().find(socket + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
}

const std::string kAdvice = "; set DISPLAY to a running X server (under Wayland, to XWayland's)\n";

TEST(StartUp, HelpAndVersionAnswerWithoutADisplay) {
    const Outcome version = RunProgram({"--version"}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.output.starts_with(std::string("kestrava ") + KESTRAVA_VERSION +
                                           "\nCopyright The Kestrava Developers\nLicence: MIT "))
        << version.output;

    // The first question asked is answered.
    const Outcome help = RunProgram({"--help", "--version"}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: kestrava [--activate | --help | --version]\n")) << help.output;
    const std::string settings =
        (fs::path(KESTRAVA_BINARY).parent_path() / "KESTRAVA.INI").string();
    EXPECT_NE(help.output.find("  " + settings + "\n"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("no other options"), std::string::npos) << help.output;
}

TEST(StartUp, NoXDisplayIsOnePlainLineAndStatus1) {
    const std::string unused = UnusedDisplay();
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"DISPLAY unset",
         {},
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         {},
         "kestrava: cannot open an X display (DISPLAY is not set)" + kAdvice},
        {"DISPLAY naming no server",
         {{"DISPLAY", unused}},
         {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         {},
         "kestrava: cannot open the X display \"" + unused + "\"" + kAdvice},
        {"-display naming no server, DISPLAY unset",
         {},
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         {"-display", unused},
         "kestrava: cannot open the X display \"" + unused + "\"" + kAdvice},
        {"a Wayland session without XWayland",
         {{"WAYLAND_DISPLAY", "wayland-kestrava-test"}, {"QT_QPA_PLATFORM", "wayland"}},
         {"DISPLAY"},
         {},
         "kestrava: cannot open an X display (DISPLAY is not set)" + kAdvice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = RunProgram(c.args, c.env, c.unset);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(StartUp, RunsOnX11WhereTheSessionAsksForWayland) {
    std::unique_ptr<XDesktop> desktop;
    std::unique_ptr<AppUnderTest> app;
    try {
        desktop = std::make_unique<XDesktop>("openbox");
        // What sway and Hyprland sessions export for every program; this
        // machine has no Wayland server and Qt no Wayland plugin.
        const auto inWaylandSession = [](const std::vector<std::string>& argv) {
            std::vector<std::string> wrapped = {"env", "QT_QPA_PLATFORM=wayland",
                                                "WAYLAND_DISPLAY=wayland-kestrava-test"};
            wrapped.insert(wrapped.end(), argv.begin(), argv.end());
            return wrapped;
        };
        app = std::make_unique<AppUnderTest>(*desktop, std::map<std::string, std::string>{},
                                             KESTRAVA_BINARY, inWaylandSession);
        EXPECT_NE(app->WaitForMainWindow(), XCB_WINDOW_NONE);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

} // namespace
