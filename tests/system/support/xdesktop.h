#pragma once

// A private X desktop for one system test: an Xvfb server on a free display,
// a real window manager on it, the real program started from a folder of its
// own, and helpers that look at the windows the way the user sees them and
// drive the mouse and keyboard. Every wait has a deadline; nothing sleeps for
// a fixed time. Everything is torn down (process groups killed, folders
// removed) when the objects go out of scope, also when a test fails.

#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace systest {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Long enough for a loaded CI machine; a test only waits this long when it
// is failing anyway.
inline constexpr Millis kDeadline = 15s;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    Point TopLeft() const { return {x, y}; }
    int Right() const { return x + width - 1; }
    int Bottom() const { return y + height - 1; }
};

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Rect& r);

// Polls `condition` (cheaply, every few milliseconds) until it holds or the
// deadline passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, Millis deadline = kDeadline);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Every desktop the harness knows how to start: X11 window managers on Xvfb
// (openbox, xfwm4, icewm, mutter_x11, kwin_x11) and Wayland compositors that
// run the program through their own XWayland (mutter_wayland, kwin_wayland).
// Tests are instantiated for all of them (ctest caches the test list, so it
// cannot depend on the environment); IsSelected() tells which to skip at run time.
std::vector<std::string> KnownWindowManagers();
// Whether the desktop is a Wayland compositor and the X server its XWayland.
bool IsWaylandCompositor(const std::string& windowManager);
// The window managers selected for this run: KESTRAVA_TEST_WMS, a
// space-separated list, or openbox alone.
std::vector<std::string> WindowManagersUnderTest();
bool IsSelected(const std::string& windowManager);

// A temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process in a process group of its own, output to a log file. The
// whole group is stopped on destruction; it also dies with the test process.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::map<std::string, std::string> env; // added to (or replacing) the test's environment
        std::vector<std::string> unsetEnv;
        std::filesystem::path log; // stdout and stderr; /dev/null if empty
        std::filesystem::path workingDir;
        int inheritFd = -1; // kept open in the child under the same number
    };
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits for the process to end by itself; returns false at the deadline.
    bool WaitForExit(Millis deadline = kDeadline);
    // The raw wait status once the process has ended.
    std::optional<int> WaitStatus() const { return status_; }
    // SIGTERM to the group, then SIGKILL if it lingers.
    void Stop();

private:
    bool Reap(bool block);
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct ProcessInfo {
    pid_t pid = 0;
    pid_t group = 0; // process group
    std::string name;
};
std::ostream& operator<<(std::ostream& os, const ProcessInfo& p);
// The processes whose environment holds `entry` ("NAME=value").
std::vector<ProcessInfo> ProcessesWithEnvironment(const std::string& entry);

// A desktop session of its own: a private session bus and runtime folder,
// an X server (Xvfb with a window manager on it, or a Wayland compositor with
// its XWayland) and a connection to that X server.
class XDesktop {
public:
    // Throws std::runtime_error if the server or the window manager does not
    // come up before the deadline. Up means managing windows and having set
    // the work area (_NET_WORKAREA). `monitors`, in device pixels: the
    // monitors the X server reports (RandR), named MON1, MON2 ... in this
    // order, on a screen just large enough for them; none: one monitor of
    // 1280 x 1024. Several are for an Xvfb desktop only.
    explicit XDesktop(const std::string& windowManager, Millis deadline = kDeadline,
                      const std::vector<Rect>& monitors = {});
    ~XDesktop() = default;
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    const std::string& Display() const { return display_; }
    // HOME of every program on the desktop: a folder of its own.
    const std::filesystem::path& Home() const { return home_.Path(); }
    const std::string& WindowManager() const { return wm_; }
    xcb_connection_t* Connection() const { return conn_; }
    xcb_window_t Root() const { return root_; }
    // HOME, XDG_*, the session bus and the like for programs on this desktop.
    std::map<std::string, std::string> ClientEnvironment() const;
    std::string WindowManagerLog() const;
    // The process groups of the desktop's own processes (bus, window manager),
    // which its destruction stops.
    std::vector<pid_t> ProcessGroups() const;

    // --- what the X server and the window manager say ------------------------------
    xcb_atom_t Atom(const std::string& name) const;
    std::string AtomName(xcb_atom_t atom) const;
    std::vector<xcb_window_t> ClientList() const; // _NET_CLIENT_LIST
    std::optional<xcb_window_t> FindClientWindow(pid_t pid) const;
    std::optional<uint32_t> CardinalProperty(xcb_window_t w, const std::string& name) const;
    // A property of 32-bit values of any type (WM_NORMAL_HINTS,
    // _MOTIF_WM_HINTS); empty if the window has none.
    std::vector<uint32_t> Property32(xcb_window_t w, const std::string& name) const;
    std::vector<std::string> NetWmState(xcb_window_t w) const;
    // _NET_WM_NAME: the caption as the window manager shows it.
    std::string WindowName(xcb_window_t w) const;
    // The images of _NET_WM_ICON, as width, height and ARGB pixels row by row.
    struct IconImage {
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> argb;
    };
    std::vector<IconImage> NetWmIcon(xcb_window_t w) const;
    bool HasNetWmState(xcb_window_t w, const std::string& state) const;
    bool IsViewable(xcb_window_t w) const;
    xcb_window_t ActiveWindow() const;
    // The first desktop's _NET_WORKAREA: the screen without panels and task
    // bars. The whole root where the window manager sets none.
    Rect WorkArea() const;
    // The client window itself, in root coordinates.
    std::optional<Rect> ClientRect(xcb_window_t w) const;
    // The window manager's frame around the client (its ancestor that is a
    // child of the root), in root coordinates: what the user sees.
    std::optional<Rect> FrameRect(xcb_window_t w) const;
    // A mapped override-redirect window (a pop-up menu) of the process.
    std::optional<Rect> FindPopup(pid_t pid) const;
    // The colour on screen at a root point, 0xRRGGBB.
    std::optional<uint32_t> PixelAt(Point p) const;

    // --- input, through XTEST (xdotool) ----------------------------------------------
    void MouseMove(Point p) const;
    void MouseDown(int button) const;
    void MouseUp(int button) const;
    void Click(Point p, int button = 1, int repeat = 1) const;
    // Press at `from`, move to `to` in `steps` steps, release.
    void Drag(Point from, Point to, int button = 1, int steps = 8) const;
    // xdotool key syntax: "Escape", "alt+F4", "Menu".
    void Key(const std::string& keys) const;
    // Asks the window manager to close the window, as a task bar or window
    // list does (_NET_CLOSE_WINDOW).
    void RequestClose(xcb_window_t w) const;
    // Runs xdotool with these arguments on this display; throws on failure.
    void Xdotool(const std::vector<std::string>& args) const;

private:
    std::optional<xcb_window_t> WindowProperty(xcb_window_t w, xcb_atom_t property) const;
    bool WmReady() const;
    bool TakesOnNewWindows(Millis deadline) const;
    bool KwinShortcutsTaken() const;
    void StartSessionBus(Millis deadline);
    void StartXvfb(Millis deadline, const std::vector<Rect>& monitors);
    void SetMonitors(const std::vector<Rect>& monitors) const;
    void StartCompositor(Millis deadline);
    void Connect();

    std::string wm_;
    TempDir home_;
    std::string display_;
    std::string xauthority_; // empty where the X server asks for none
    std::string busAddress_;
    // Declared in start-up order: torn down window manager first, bus last.
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> xvfb_;
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::unique_ptr<ChildProcess> wmProcess_; // the compositor, X server included, on Wayland
};

// The real program (KESTRAVA_BINARY), copied into an empty folder of its own
// (it keeps its settings file beside the executable) and started on the
// desktop with the xcb platform.
class AppUnderTest {
public:
    // `files`: name -> contents, written beside the executable before start.
    // `wrap`, if given, turns the command line that starts the copied
    // executable into the one actually run (e.g. inside a read-only mount).
    // The folder's name begins with `folderPrefix`, bytes as the system
    // takes them.
    using Wrap = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
    explicit AppUnderTest(const XDesktop& desktop,
                          const std::map<std::string, std::string>& files = {},
                          const std::filesystem::path& binary = KESTRAVA_BINARY,
                          const Wrap& wrap = nullptr,
                          const std::string& folderPrefix = "kestrava-app");
    ~AppUnderTest();

    pid_t Pid() const { return process_->Pid(); }
    const std::filesystem::path& Folder() const { return dir_.Path(); }
    // The main window once the window manager manages it and it is viewable;
    // throws std::runtime_error at the deadline.
    xcb_window_t WaitForMainWindow(Millis deadline = kDeadline);
    bool Running() { return process_->Running(); }
    bool WaitForExit(Millis deadline = kDeadline) { return process_->WaitForExit(deadline); }
    std::optional<int> WaitStatus() const { return process_->WaitStatus(); }
    std::string Log() const;

private:
    const XDesktop& desktop_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace systest
