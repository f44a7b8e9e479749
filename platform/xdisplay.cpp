#include "platform/xdisplay.h"

#include <xcb/xcb.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

bool IsXcb(const std::string& platform) {
    // Qt reads "xcb:option=value" as the xcb platform with an option.
    return platform == "xcb" || platform.starts_with("xcb:");
}

} // namespace

QtPlatformArguments ReadQtPlatformArguments(int argc, const char* const* argv) {
    QtPlatformArguments arguments;
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-')
            continue;
        if (arg[1] == '-')
            ++arg;
        if (std::strcmp(arg, "-platform") == 0)
            arguments.platform = argv[++i];
        else if (std::strcmp(arg, "-display") == 0)
            arguments.display = argv[++i];
    }
    return arguments;
}

bool NeedsXDisplay(const QtPlatformArguments& arguments) {
    return !arguments.platform || IsXcb(*arguments.platform);
}

PlatformChoice ChoosePlatform(const QtPlatformArguments& arguments, bool displayAnswers) {
    if (!NeedsXDisplay(arguments))
        return PlatformChoice::AsGiven;
    return displayAnswers ? PlatformChoice::Xcb : PlatformChoice::NoDisplay;
}

std::optional<std::string> XDisplayName(const QtPlatformArguments& arguments) {
    if (arguments.display)
        return arguments.display;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return std::nullopt;
    return std::string(display);
}

bool XDisplayAnswers(const std::optional<std::string>& name) {
    if (!name)
        return false;
    xcb_connection_t* connection = xcb_connect(name->c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

std::string NoXDisplayMessage(const std::optional<std::string>& name) {
    const std::string which =
        name ? "the X display \"" + *name + "\"" : std::string("an X display (DISPLAY is not set)");
    return "kestrava: cannot open " + which +
           "; set DISPLAY to a running X server (under Wayland, to XWayland's)";
}

namespace {

std::string MachineId() {
    for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        if (in >> id && !id.empty())
            return id;
    }
    return {};
}

// The X selection that libdbus's autolaunch owns for the user while the bus
// it started runs: _DBUS_SESSION_BUS_SELECTION_<user>_<machine id>.
bool AutolaunchedBusOwnsItsSelection(const std::string& display) {
    const passwd* account = getpwuid(getuid());
    const std::string machine = MachineId();
    if (account == nullptr || account->pw_name == nullptr || machine.empty())
        return false;
    const std::string name =
        std::string("_DBUS_SESSION_BUS_SELECTION_") + account->pw_name + "_" + machine;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()),
            nullptr);
        if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace

bool SessionBusReachable(const std::optional<std::string>& display) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0')
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0]) {
        struct stat st {};
        const std::string socket = std::string(runtime) + "/bus";
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
            return true;
    }
    return display && AutolaunchedBusOwnsItsSelection(*display);
}
