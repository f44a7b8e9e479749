#include "about95/about95.h"
#include "app/commandline.h"
#include "mainform/mainform.h"
#include "platform/activation.h"
#include "platform/dialogs.h"
#include "platform/filenames.h"
#include "platform/runtimedir.h"
#include "platform/x11.h"
#include "platform/xdisplay.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every feature of the window needs X11: the xcb platform whenever an X
// display answers, also where QT_QPA_PLATFORM asks for Wayland (the program
// then runs through XWayland). With no display, a plain line and status 1
// instead of Qt's abort. Returns the exit status when the program cannot start.
std::optional<int> ChooseX11Platform(int argc, const char* const* argv) {
    const QtPlatformArguments arguments = ReadQtPlatformArguments(argc, argv);
    if (!NeedsXDisplay(arguments))
        return std::nullopt;
    const auto display = XDisplayName(arguments);
    switch (ChoosePlatform(arguments, XDisplayAnswers(display))) {
    case PlatformChoice::AsGiven:
        return std::nullopt;
    case PlatformChoice::Xcb:
        qputenv("QT_QPA_PLATFORM", "xcb");
        return std::nullopt;
    case PlatformChoice::NoDisplay:
        std::fprintf(stderr, "%s\n", NoXDisplayMessage(display).c_str());
        return 1;
    }
    return std::nullopt;
}

// The command line Qt is given: the program's own, with the window's
// instance name added. The window's X class names the component (its
// instance name the desktop entry's id, as StartupWMClass says), so that a
// desktop ties the running window to its menu entry and icon. A -name of the
// user's still wins. An argument rather than RESOURCE_NAME, which a browser
// opened from the about box would inherit and take for its own. The
// application object keeps pointers into it, so it must outlive that.
class QtCommandLine {
public:
    QtCommandLine(int argc, char** argv) : args_(argv, argv + argc) {
        const bool named = std::any_of(args_.begin(), args_.end(), [](const char* arg) {
            return arg != nullptr &&
                   (std::strcmp(arg, "-name") == 0 || std::strcmp(arg, "--name") == 0);
        });
        if (!named && qEnvironmentVariableIsEmpty("RESOURCE_NAME"))
            args_.insert(args_.begin() + std::min(argc, 1), {name_.data(), id_.data()});
        args_.push_back(nullptr);
        argc_ = static_cast<int>(args_.size()) - 1;
    }
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    int& Argc() { return argc_; }
    char** Argv() { return args_.data(); }

private:
    std::string name_ = "-name";
    std::string id_ = KESTRAVA_APP_ID;
    std::vector<char*> args_;
    int argc_ = 0;
};

// A build for installing where every user runs the same executable keeps
// each user's settings in their own folder; any other build, like a copy
// carried around, keeps them beside itself.
#ifdef KESTRAVA_SETTINGS_IN_USER_CONFIG
constexpr SettingsPlace kSettingsPlace = SettingsPlace::UserConfig;
#else
constexpr SettingsPlace kSettingsPlace = SettingsPlace::BesideExecutable;
#endif

} // namespace

int main(int argc, char** argv) {
    const QString settingsFile = SettingsFilePath(kSettingsPlace, RunningExecutableDir());
    if (const auto status = AnswerCommandLine(argc, argv, QStringToFileName(settingsFile)))
        return *status;
    if (const auto status = ChooseX11Platform(argc, argv))
        return *status;
    // Shared-memory images make every repaint wait for the X server to
    // finish with the last one: two more wake-ups a second. The few hundred
    // bytes a tick repaints go over the socket as cheaply.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // The display the program shows its window on, which --activate names.
    const auto display = XDisplayName(ReadQtPlatformArguments(argc, argv));
    // With no session bus to reach, none is started for the program: the
    // accessibility bridge would otherwise have libdbus launch one that
    // outlives it. Programs started from it (the about box's browser) go
    // without one too, rather than each starting their own.
    if (!SessionBusReachable(display))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    StartupRuntimeDir runtime;
    QtCommandLine qtCommandLine(argc, argv);
    QApplication app(qtCommandLine.Argc(), qtCommandLine.Argv());
    runtime.Release();
    WidenX11SendBuffer();
    KeepQtSettingsOutOfTheUsersFolders();
    // The title of the application object: the caption of every error report.
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    // Ties the window to its desktop entry and icon (the component id).
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRAVA_APP_ID));
    QApplication::setWindowIcon(ProgramIconSet());
    TForm1Environment environment;
    environment.Settings = kSettingsPlace;
    TForm1 Form1(std::move(environment));
    Form1.show();
    TActivationListener activation(display, [&Form1] { Form1.BringToFront(); });
    return app.exec();
}
