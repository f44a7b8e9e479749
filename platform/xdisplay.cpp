#include "platform/xdisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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
