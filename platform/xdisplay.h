#pragma once

#include <optional>
#include <string>

// Which Qt platform the program starts on. Staying on top, placing the
// window and keeping it off the task bar all need X11, so the program runs on
// Qt's xcb platform whenever an X display answers, also in a Wayland session
// (through XWayland) that asks every program for Qt's Wayland platform with
// QT_QPA_PLATFORM. Only an explicit -platform argument overrides that.

// Qt's own -platform and -display arguments (with one dash or two, as Qt
// reads them); the last of each counts.
struct QtPlatformArguments {
    std::optional<std::string> platform;
    std::optional<std::string> display;
};
QtPlatformArguments ReadQtPlatformArguments(int argc, const char* const* argv);

enum class PlatformChoice {
    AsGiven,   // a -platform other than xcb: left to Qt
    Xcb,       // the xcb platform on the display that answered
    NoDisplay, // no X display answers: nothing to show the window on
};
// `displayAnswers` tells whether the X display the program would use answers.
PlatformChoice ChoosePlatform(const QtPlatformArguments& arguments, bool displayAnswers);
// Whether the choice depends on an X display at all (no need to connect otherwise).
bool NeedsXDisplay(const QtPlatformArguments& arguments);

// The display the xcb platform would open: -display, else DISPLAY; nothing
// when neither names one.
std::optional<std::string> XDisplayName(const QtPlatformArguments& arguments);
// Connects to that display (the X library's default rules, Xauthority
// included) and closes the connection again.
bool XDisplayAnswers(const std::optional<std::string>& name);

// The one line the program prints when no X display answers.
std::string NoXDisplayMessage(const std::optional<std::string>& name);

// Whether a program on `display` reaches a session bus without starting one:
// DBUS_SESSION_BUS_ADDRESS names one, the user's bus socket is in
// XDG_RUNTIME_DIR, or a bus was already started for this user on this X
// display (libdbus's X11 autolaunch, which later programs share). Otherwise
// libdbus would start dbus-launch and a dbus-daemon for the display the first
// time anything asks for the session bus (Qt's accessibility bridge does at
// start), and both would outlive the program.
bool SessionBusReachable(const std::optional<std::string>& display);
