#include "system/support/xdesktop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace systest {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XReply = std::unique_ptr<T, FreeDeleter>;

// How each desktop is started. Each gets a fresh HOME, XDG folders and
// session bus, so the user's own configuration never leaks into a test.
std::vector<std::string> WindowManagerCommand(const std::string& wm) {
    if (wm == "openbox")
        return {"openbox", "--sm-disable"};
    if (wm == "icewm")
        return {"icewm"};
    if (wm == "xfwm4")
        // It reads its settings over the desktop's session bus (xfconf).
        return {"xfwm4", "--compositor=off", "--sm-client-disable"};
    if (wm == "mutter_x11")
        return {"mutter", "--x11", "--replace", "--sm-disable"};
    if (wm == "kwin_x11")
        return {"kwin_x11", "--replace"};
    throw std::runtime_error("no known way to start window manager '" + wm + "'");
}

// What a session of that desktop tells its programs about itself; Qt picks
// its platform theme (fonts, dialog conventions) from it.
std::map<std::string, std::string> SessionVariables(const std::string& wm) {
    std::map<std::string, std::string> env;
    if (wm.starts_with("mutter"))
        env["XDG_CURRENT_DESKTOP"] = "GNOME";
    else if (wm.starts_with("kwin"))
        env["XDG_CURRENT_DESKTOP"] = "KDE";
    else if (wm == "xfwm4")
        env["XDG_CURRENT_DESKTOP"] = "XFCE";
    env["XDG_SESSION_TYPE"] = IsWaylandCompositor(wm) ? "wayland" : "x11";
    return env;
}

// Reads one line (without its end) from a pipe until the deadline.
std::string ReadLine(int fd, Millis deadline) {
    const auto end = Clock::now() + deadline;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return {};
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return {};
        line.append(buf, static_cast<size_t>(n));
    }
    line.erase(line.find('\n'));
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The MIT-MAGIC-COOKIE-1 for `display` (":N") from an Xauthority file: the
// X server of a compositor lets in only clients that show it.
std::optional<std::pair<std::string, std::string>> ReadXauthority(const fs::path& file,
                                                                  const std::string& display) {
    const std::string data = ReadFile(file);
    std::size_t at = 0;
    const auto field = [&](std::string* out) {
        if (at + 2 > data.size())
            return false;
        const std::size_t n =
            (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]);
        at += 2;
        if (at + n > data.size())
            return false;
        if (out)
            *out = data.substr(at, n);
        at += n;
        return true;
    };
    const std::string number = display.substr(display.find(':') + 1);
    while (at + 2 <= data.size()) {
        at += 2; // address family
        std::string num, name, cookie;
        if (!field(nullptr) || !field(&num) || !field(&name) || !field(&cookie))
            break;
        if (name == "MIT-MAGIC-COOKIE-1" && (num.empty() || num == number))
            return std::make_pair(name, cookie);
    }
    return std::nullopt;
}

} // namespace

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << "(" << p.x << "," << p.y << ")";
}

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

bool WaitUntil(const std::function<bool()>& condition, Millis deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms); // polling interval, not a wait for anything
    }
}

std::vector<std::string> KnownWindowManagers() {
    return {"openbox",  "xfwm4",          "icewm",       "mutter_x11",
            "kwin_x11", "mutter_wayland", "kwin_wayland"};
}

bool IsWaylandCompositor(const std::string& windowManager) {
    return windowManager == "mutter_wayland" || windowManager == "kwin_wayland";
}

bool IsSelected(const std::string& windowManager) {
    const auto selected = WindowManagersUnderTest();
    return std::find(selected.begin(), selected.end(), windowManager) != selected.end();
}

std::vector<std::string> WindowManagersUnderTest() {
    std::vector<std::string> wms;
    if (const char* env = std::getenv("KESTRAVA_TEST_WMS")) {
        std::istringstream in(env);
        for (std::string wm; in >> wm;)
            wms.push_back(wm);
    }
    if (wms.empty())
        wms.push_back("openbox");
    return wms;
}

// --- TempDir ---------------------------------------------------------------------

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// --- ChildProcess ----------------------------------------------------------------

ChildProcess::ChildProcess(const Options& o) {
    if (o.argv.empty())
        throw std::invalid_argument("ChildProcess: empty argv");
    // Build everything the child needs before fork: only async-signal-safe
    // calls happen between fork and exec.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& name : o.unsetEnv)
        env.erase(name);
    for (const auto& [k, v] : o.env)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = o.argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string log = o.log.empty() ? std::string("/dev/null") : o.log.string();
    const std::string cwd = o.workingDir.string();
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        // Dies with the test process even if that one is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2)
                close(fd);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (devnull > 2)
                close(devnull);
        }
        if (o.inheritFd >= 0) {
            const int flags = fcntl(o.inheritFd, F_GETFD);
            fcntl(o.inheritFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid_, pid_); // also here, so the group exists whoever runs first
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Reap(bool block) {
    if (status_)
        return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
        status_ = status;
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        status_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::Running() {
    return !Reap(false);
}

bool ChildProcess::WaitForExit(Millis deadline) {
    return WaitUntil([this] { return Reap(false); }, deadline);
}

void ChildProcess::Stop() {
    if (pid_ <= 0)
        return;
    if (!Reap(false)) {
        kill(-pid_, SIGTERM);
        if (!WaitForExit(3s)) {
            kill(-pid_, SIGKILL);
            Reap(true);
        }
    }
    // Whatever the leader left behind in its group goes too.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

// --- XDesktop --------------------------------------------------------------------

XDesktop::XDesktop(const std::string& windowManager, Millis deadline,
                   const std::vector<Rect>& monitors)
    : wm_(windowManager), home_("kestrava-desktop") {
    const auto end = Clock::now() + deadline;
    auto remaining = [&end] {
        return std::max(Millis(0), std::chrono::duration_cast<Millis>(end - Clock::now()));
    };
    fs::create_directories(home_.Path() / "runtime");
    fs::permissions(home_.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(home_.Path() / "config");

    if (IsWaylandCompositor(windowManager)) {
        if (!monitors.empty())
            throw std::runtime_error(windowManager + " places its monitors itself");
        StartSessionBus(remaining());
        StartCompositor(remaining());
    } else {
        // The bus after the server: programs it starts on demand (KWin's
        // shortcut service) need the display in their environment.
        StartXvfb(remaining(), monitors);
        StartSessionBus(remaining());
        Connect();
        // Before the window manager starts, so that it sees them from the first.
        SetMonitors(monitors);
        ChildProcess::Options wm;
        wm.argv = WindowManagerCommand(windowManager);
        wm.env = ClientEnvironment();
        wm.unsetEnv = {"WAYLAND_DISPLAY", "SESSION_MANAGER"};
        wm.log = home_.Path() / "wm.log";
        wmProcess_ = std::make_unique<ChildProcess>(wm);
    }
    if (!WaitUntil([this] { return WmReady() || !wmProcess_->Running(); }, remaining()) ||
        !WmReady())
        throw std::runtime_error(windowManager + " did not become ready on " + display_ + ": " +
                                 WindowManagerLog());
    if (!TakesOnNewWindows(remaining()))
        throw std::runtime_error(windowManager + " took on no window on " + display_ + ": " +
                                 WindowManagerLog());
    // KWin on X11 leaves its key bindings to a shortcut service it starts over
    // the bus, which takes its keys (Alt+F4 among them) a moment later.
    if (windowManager == "kwin_x11" &&
        !WaitUntil([this] { return KwinShortcutsTaken() || !wmProcess_->Running(); }, remaining()))
        throw std::runtime_error("KWin's shortcuts were not set up: " + WindowManagerLog());
}

bool XDesktop::TakesOnNewWindows(Millis deadline) const {
    // openbox names its check window a moment before it handles map
    // requests, and one that comes meanwhile is lost: a window of the
    // harness's own is mapped again until the window manager takes it on.
    const auto end = Clock::now() + deadline;
    const xcb_window_t probe = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    bool managed = false;
    while (!managed && Clock::now() < end) {
        xcb_unmap_window(conn_, probe);
        xcb_map_window(conn_, probe);
        xcb_flush(conn_);
        const auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
        // Every window manager marks a window it manages with WM_STATE.
        managed = WaitUntil([&] { return !Property32(probe, "WM_STATE").empty(); },
                            std::clamp(left, Millis(0), Millis(500)));
    }
    xcb_destroy_window(conn_, probe);
    xcb_flush(conn_);
    return managed;
}

bool XDesktop::KwinShortcutsTaken() const {
    // The service writes the keys it has taken to its file a moment after it
    // takes them.
    return ReadFile(home_.Path() / "config" / "kglobalshortcutsrc").find("Window Close=Alt+F4") !=
           std::string::npos;
}

void XDesktop::StartSessionBus(Millis deadline) {
    // A bus of the desktop's own, as a login session has: the window managers
    // of GNOME, KDE and Xfce read their settings and register over it, and the
    // programs on it find it. Without one, a program that looks for the bus
    // (Qt does) has one started for it where dbus-x11 is installed (dbus-launch
    // --autolaunch), detached from every process group here, and it would
    // outlive the test.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildProcess::Options bus;
    bus.argv = {"dbus-daemon",
                "--session",
                "--nofork",
                "--nopidfile",
                "--address=unix:path=" + (home_.Path() / "runtime" / "bus").string(),
                "--print-address=" + std::to_string(fds[1])};
    bus.env = ClientEnvironment();
    bus.env.erase("DBUS_SESSION_BUS_ADDRESS");
    if (display_.empty())
        bus.env.erase("DISPLAY"); // a compositor tells the bus its display itself
    bus.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
    bus.log = home_.Path() / "bus.log";
    bus.inheritFd = fds[1];
    bus_ = std::make_unique<ChildProcess>(bus);
    close(fds[1]);
    busAddress_ = ReadLine(fds[0], deadline);
    close(fds[0]);
    if (busAddress_.empty())
        throw std::runtime_error("dbus-daemon did not report its address: " + ReadFile(bus.log));
}

void XDesktop::StartXvfb(Millis deadline, const std::vector<Rect>& monitors) {
    int width = 1280, height = 1024;
    if (!monitors.empty()) {
        width = height = 0;
        for (const Rect& m : monitors) {
            width = std::max(width, m.x + m.width);
            height = std::max(height, m.y + m.height);
        }
    }
    // Xvfb picks a free display itself and tells us its number. -noreset:
    // the server keeps its state (the monitors among it) when its last
    // client goes.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildProcess::Options xvfb;
    xvfb.argv = {
        "Xvfb",      "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    xvfb.log = home_.Path() / "xvfb.log";
    xvfb.inheritFd = fds[1];
    xvfb_ = std::make_unique<ChildProcess>(xvfb);
    close(fds[1]);
    const std::string number = ReadLine(fds[0], deadline);
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not report a display: " + ReadFile(xvfb.log));
    display_ = ":" + number;
}

void XDesktop::SetMonitors(const std::vector<Rect>& monitors) const {
    // Xvfb has one output, "screen", whose monitor covers the whole screen:
    // the first monitor takes its place, the others have no output, as a
    // monitor split off a wide screen has none. Sizes in millimetres at 96 dpi.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        const auto mm = [](int pixels) { return std::to_string(pixels * 254 / 960); };
        ChildProcess::Options o;
        o.argv = {"xrandr", "--setmonitor", "MON" + std::to_string(i + 1),
                  std::to_string(m.width) + "/" + mm(m.width) + "x" + std::to_string(m.height) +
                      "/" + mm(m.height) + "+" + std::to_string(m.x) + "+" + std::to_string(m.y),
                  i == 0 ? "screen" : "none"};
        o.env = ClientEnvironment();
        o.log = home_.Path() / "xrandr.log";
        ChildProcess p(o);
        const auto status = p.WaitForExit(kDeadline) ? p.WaitStatus() : std::nullopt;
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            throw std::runtime_error("xrandr --setmonitor failed: " + ReadFile(o.log));
    }
}

void XDesktop::StartCompositor(Millis deadline) {
    // The compositor starts its own XWayland on a free display and runs a
    // program once that is up, with DISPLAY and XAUTHORITY set: this script
    // hands them over. mutter quits when that program ends, so there it then
    // lives as long as mutter does; KWin starts it detached and goes on alone.
    const fs::path home = home_.Path();
    const fs::path report = home / "xdisplay";
    const fs::path script = home / "report-display";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '" << report.string()
            << ".new' && mv '" << report.string() << ".new' '" << report.string() << "'\n";
        if (wm_ == "mutter_wayland")
            out << "exec setpriv --pdeathsig KILL sleep infinity\n";
    }
    fs::permissions(script, fs::perms::owner_all);

    ChildProcess::Options wm;
    if (wm_ == "mutter_wayland") {
        wm.argv = {"mutter",    "--wayland", "--headless",   "--virtual-monitor",
                   "1280x1024", "--",        script.string()};
    } else {
        // kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a
        // container's bounding set may lack, and then the kernel refuses to run
        // it. A copy without it runs; its Qt platform plugin only loads into a
        // binary of that name.
        fs::create_directories(home / "bin");
        fs::copy_file("/usr/bin/kwin_wayland", home / "bin" / "kwin_wayland");
        wm.argv = {(home / "bin" / "kwin_wayland").string(),
                   "--virtual",
                   "--xwayland",
                   "--width",
                   "1280",
                   "--height",
                   "1024",
                   "--no-lockscreen",
                   script.string()};
    }
    wm.env = ClientEnvironment();
    wm.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"};
    wm.log = home / "wm.log";
    wmProcess_ = std::make_unique<ChildProcess>(wm);
    if (!WaitUntil([&] { return fs::exists(report) || !wmProcess_->Running(); }, deadline) ||
        !fs::exists(report))
        throw std::runtime_error(wm_ + " did not start its XWayland: " + WindowManagerLog());
    std::istringstream in(ReadFile(report));
    std::getline(in, display_);
    std::getline(in, xauthority_);
    if (display_.empty())
        throw std::runtime_error(wm_ + " started no X server: " + WindowManagerLog());
    Connect();
}

void XDesktop::Connect() {
    if (!xauthority_.empty()) {
        if (auto cookie = ReadXauthority(xauthority_, display_)) {
            xcb_auth_info_t auth{static_cast<int>(cookie->first.size()), cookie->first.data(),
                                 static_cast<int>(cookie->second.size()), cookie->second.data()};
            connection_.reset(
                xcb_connect_to_display_with_auth_info(display_.c_str(), &auth, nullptr));
        }
    }
    if (!connection_)
        connection_.reset(xcb_connect(display_.c_str(), nullptr));
    conn_ = connection_.get();
    if (xcb_connection_has_error(conn_))
        throw std::runtime_error("cannot connect to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

std::map<std::string, std::string> XDesktop::ClientEnvironment() const {
    const fs::path home = home_.Path();
    auto env = SessionVariables(wm_);
    env.insert({{"DISPLAY", display_},
                {"HOME", home.string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    if (!xauthority_.empty())
        env["XAUTHORITY"] = xauthority_;
    return env;
}

std::vector<ProcessInfo> ProcessesWithEnvironment(const std::string& entry) {
    std::vector<ProcessInfo> found;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/proc", ec)) {
        const std::string pid = dir.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // NUL-separated; a process that has ended, or a zombie, reads empty.
        const std::string env = ReadFile(dir.path() / "environ");
        bool has = false;
        for (std::size_t at = 0; at < env.size() && !has;) {
            const std::size_t end = std::min(env.find('\0', at), env.size());
            has = env.compare(at, end - at, entry) == 0;
            at = end + 1;
        }
        if (!has)
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
        const std::string stat = ReadFile(dir.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0, group = 0;
        rest >> state >> parent >> group;
        found.push_back({std::stoi(pid), group, stat.substr(open + 1, close - open - 1)});
    }
    return found;
}

std::ostream& operator<<(std::ostream& os, const ProcessInfo& p) {
    return os << p.pid << " " << p.name << " (group " << p.group << ")";
}

std::vector<pid_t> XDesktop::ProcessGroups() const {
    return {bus_->Pid(), wmProcess_->Pid()};
}

std::string XDesktop::WindowManagerLog() const {
    return ReadFile(home_.Path() / "wm.log");
}

bool XDesktop::WmReady() const {
    // EWMH: the root names a check window that names itself.
    const auto check = Atom("_NET_SUPPORTING_WM_CHECK");
    const auto w = WindowProperty(root_, check);
    if (!w || *w == XCB_WINDOW_NONE || WindowProperty(*w, check) != w)
        return false;
    // And the work area is set: icewm names its check window before its task
    // bar has taken its strip of the screen, and a program started then
    // places its dialogs on a screen that is about to shrink. KWin lists
    // _NET_WORKAREA as supported but leaves it unset.
    if (wm_.starts_with("kwin"))
        return true;
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 16;
}

xcb_atom_t XDesktop::Atom(const std::string& name) const {
    XReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string XDesktop::AtomName(xcb_atom_t atom) const {
    XReply<xcb_get_atom_name_reply_t> r(
        xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
    if (!r)
        return {};
    return std::string(xcb_get_atom_name_name(r.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
}

std::optional<xcb_window_t> XDesktop::WindowProperty(xcb_window_t w, xcb_atom_t property) const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

std::optional<uint32_t> XDesktop::CardinalProperty(xcb_window_t w, const std::string& name) const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

std::vector<uint32_t> XDesktop::Property32(xcb_window_t w, const std::string& name) const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom(name), XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!r || r->format != 32)
        return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return {v, v + xcb_get_property_value_length(r.get()) / 4};
}

std::vector<xcb_window_t> XDesktop::ClientList() const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 0, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!r || r->format != 32)
        return {};
    const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

std::optional<xcb_window_t> XDesktop::FindClientWindow(pid_t pid) const {
    for (xcb_window_t w : ClientList())
        if (CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(pid))
            return w;
    return std::nullopt;
}

std::string XDesktop::WindowName(xcb_window_t w) const {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256),
        nullptr);
    std::string name;
    if (reply) {
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return name;
}

std::vector<std::string> XDesktop::NetWmState(xcb_window_t w) const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    std::vector<std::string> names;
    if (!r || r->format != 32)
        return names;
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i)
        names.push_back(AtomName(data[i]));
    return names;
}

std::vector<XDesktop::IconImage> XDesktop::NetWmIcon(xcb_window_t w) const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1u << 20),
        nullptr));
    std::vector<IconImage> images;
    if (!r || r->format != 32)
        return images;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    const std::size_t n = static_cast<std::size_t>(xcb_get_property_value_length(r.get())) / 4;
    for (std::size_t i = 0; i + 2 <= n;) {
        IconImage image{data[i], data[i + 1], {}};
        const std::size_t pixels = std::size_t{image.width} * image.height;
        if (pixels > n - i - 2)
            break; // a damaged property: keep what was whole
        image.argb.assign(data + i + 2, data + i + 2 + pixels);
        images.push_back(std::move(image));
        i += 2 + pixels;
    }
    return images;
}

bool XDesktop::HasNetWmState(xcb_window_t w, const std::string& state) const {
    for (const auto& s : NetWmState(w))
        if (s == state)
            return true;
    return false;
}

bool XDesktop::IsViewable(xcb_window_t w) const {
    XReply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t XDesktop::ActiveWindow() const {
    return WindowProperty(root_, Atom("_NET_ACTIVE_WINDOW")).value_or(XCB_WINDOW_NONE);
}

Rect XDesktop::WorkArea() const {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                    static_cast<int>(v[3])};
    }
    return ClientRect(root_).value_or(Rect{});
}

std::optional<Rect> XDesktop::ClientRect(xcb_window_t w) const {
    XReply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr));
    XReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr));
    if (!g || !t)
        return std::nullopt;
    return Rect{t->dst_x, t->dst_y, g->width, g->height};
}

std::optional<Rect> XDesktop::FrameRect(xcb_window_t w) const {
    // Climb to the child of the root that holds the client: the WM's frame
    // (or the client itself when the WM does not reparent).
    xcb_window_t top = w;
    for (int depth = 0; depth < 16; ++depth) {
        XReply<xcb_query_tree_reply_t> t(
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, top), nullptr));
        if (!t)
            return std::nullopt;
        if (t->parent == root_ || t->parent == XCB_WINDOW_NONE)
            break;
        top = t->parent;
    }
    XReply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, top), nullptr));
    if (!g)
        return std::nullopt;
    // The border of the frame window itself is part of what is seen.
    return Rect{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
}

std::optional<Rect> XDesktop::FindPopup(pid_t pid) const {
    XReply<xcb_query_tree_reply_t> t(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!t)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(t.get());
    for (int i = xcb_query_tree_children_length(t.get()) - 1; i >= 0; --i) {
        const xcb_window_t w = children[i];
        XReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
        if (!a || !a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (CardinalProperty(w, "_NET_WM_PID") != static_cast<uint32_t>(pid))
            continue;
        return ClientRect(w);
    }
    return std::nullopt;
}

std::optional<uint32_t> XDesktop::PixelAt(Point p) const {
    // Read from the top-most window at the point, not from the root: under a
    // compositing manager (mutter, KWin) or a rootless XWayland the root holds
    // no picture of the windows, but each window's own contents are there.
    XReply<xcb_query_tree_reply_t> t(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!t)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(t.get());
    xcb_window_t source = root_;
    Point at = p;
    for (int i = xcb_query_tree_children_length(t.get()) - 1; i >= 0; --i) {
        XReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
            conn_, xcb_get_window_attributes(conn_, children[i]), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        const auto r = ClientRect(children[i]);
        if (!r || p.x < r->x || p.y < r->y || p.x > r->Right() || p.y > r->Bottom())
            continue;
        source = children[i];
        at = {p.x - r->x, p.y - r->y};
        break;
    }
    XReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, source, static_cast<int16_t>(at.x),
                      static_cast<int16_t>(at.y), 1, 1, 0xFFFFFFFFu),
        nullptr));
    if (!r || xcb_get_image_data_length(r.get()) < 4)
        return std::nullopt;
    const uint8_t* d = xcb_get_image_data(r.get());
    // 24 or 32-bit visual, 32 bits per pixel, little-endian: B, G, R, unused or alpha.
    return (uint32_t{d[2]} << 16) | (uint32_t{d[1]} << 8) | d[0];
}

void XDesktop::Xdotool(const std::vector<std::string>& args) const {
    ChildProcess::Options o;
    o.argv = {"xdotool"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = ClientEnvironment();
    o.log = home_.Path() / "xdotool.log";
    ChildProcess p(o);
    if (!p.WaitForExit(kDeadline))
        throw std::runtime_error("xdotool did not finish");
    const auto status = p.WaitStatus();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("xdotool failed: " + ReadFile(o.log));
}

void XDesktop::RequestClose(xcb_window_t w) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = Atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager or task bar
    xcb_send_event(conn_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(conn_);
}

void XDesktop::MouseMove(Point p) const {
    Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

void XDesktop::MouseDown(int button) const {
    Xdotool({"mousedown", std::to_string(button)});
}

void XDesktop::MouseUp(int button) const {
    Xdotool({"mouseup", std::to_string(button)});
}

void XDesktop::Click(Point p, int button, int repeat) const {
    Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat",
             std::to_string(repeat), std::to_string(button)});
}

void XDesktop::Drag(Point from, Point to, int button, int steps) const {
    // One xdotool run: the X server queues the whole gesture in order.
    std::vector<std::string> args = {"mousemove", std::to_string(from.x), std::to_string(from.y),
                                     "mousedown", std::to_string(button)};
    for (int i = 1; i <= steps; ++i) {
        const int x = from.x + (to.x - from.x) * i / steps;
        const int y = from.y + (to.y - from.y) * i / steps;
        args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y)});
    }
    args.insert(args.end(), {"mouseup", std::to_string(button)});
    Xdotool(args);
}

void XDesktop::Key(const std::string& keys) const {
    // A chord as a person types it: the modifiers go down first, a tenth of a
    // second ahead, and are held. (xdotool's "key alt+F4" sends it all at
    // once, and KWin on X11 then takes the F4 without the Alt; on a loaded
    // machine it still does now and then with xdotool's usual 12 ms.)
    std::vector<std::string> parts;
    std::istringstream in(keys);
    for (std::string part; std::getline(in, part, '+');)
        parts.push_back(part);
    if (parts.size() < 2 || parts.back().empty()) {
        Xdotool({"key", keys});
        return;
    }
    std::vector<std::string> args;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        args.insert(args.end(), {"keydown", "--delay", "100", parts[i]});
    args.insert(args.end(), {"key", parts.back()});
    for (std::size_t i = parts.size() - 1; i-- > 0;)
        args.insert(args.end(), {"keyup", parts[i]});
    Xdotool(args);
}

// --- AppUnderTest ----------------------------------------------------------------

AppUnderTest::AppUnderTest(const XDesktop& desktop, const std::map<std::string, std::string>& files,
                           const fs::path& binary, const Wrap& wrap,
                           const std::string& folderPrefix)
    : desktop_(desktop), dir_(folderPrefix) {
    const fs::path exe = dir_.Path() / binary.filename();
    fs::copy_file(binary, exe);
    for (const auto& [name, contents] : files) {
        std::ofstream out(dir_.Path() / name, std::ios::binary);
        out << contents;
    }
    ChildProcess::Options o;
    o.argv = {exe.string()};
    if (wrap)
        o.argv = wrap(o.argv);
    o.env = desktop.ClientEnvironment();
    o.env["QT_QPA_PLATFORM"] = "xcb";
    o.unsetEnv = {"WAYLAND_DISPLAY",
                  "SESSION_MANAGER",
                  "QT_SCALE_FACTOR",
                  "QT_SCREEN_SCALE_FACTORS",
                  "QT_AUTO_SCREEN_SCALE_FACTOR",
                  "QT_STYLE_OVERRIDE"};
    o.log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".log");
    o.workingDir = dir_.Path();
    process_ = std::make_unique<ChildProcess>(o);
}

AppUnderTest::~AppUnderTest() {
    process_.reset();
    std::error_code ec;
    fs::remove(dir_.Path().parent_path() / (dir_.Path().filename().string() + ".log"), ec);
}

std::string AppUnderTest::Log() const {
    return ReadFile(dir_.Path().parent_path() / (dir_.Path().filename().string() + ".log"));
}

xcb_window_t AppUnderTest::WaitForMainWindow(Millis deadline) {
    xcb_window_t found = XCB_WINDOW_NONE;
    const bool ok = WaitUntil(
        [&] {
            if (!process_->Running())
                return true;
            const auto w = desktop_.FindClientWindow(Pid());
            if (w && desktop_.IsViewable(*w))
                found = *w;
            return found != XCB_WINDOW_NONE;
        },
        deadline);
    if (!ok || found == XCB_WINDOW_NONE)
        throw std::runtime_error(
            std::string(process_->Running() ? "no main window appeared" : "the program ended") +
            "; its output: " + Log());
    return found;
}

} // namespace systest
