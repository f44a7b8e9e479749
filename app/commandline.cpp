#include "app/commandline.h"

#include "platform/activation.h"
#include "platform/xdisplay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Written as GNU programs write them, so that scripts and users can rely on
// the usual: questions answered on standard output with status 0, mistakes
// on standard error with status 2, and a failed write (a full disk, a closed
// pipe) reported rather than taken for success.
constexpr int kMisuse = 2;

constexpr const char* kSynopsis = "Usage: kestrava [--activate | --help | --version]\n";

enum class Kind {
    Activate,
    Help,
    Version,
    QtValue, // one of Qt's options, followed by its value
    QtFlag,  // one of Qt's options that stands alone
};

struct Option {
    std::string_view name; // as typed, dashes included; Qt's take one dash or two
    Kind kind;
    bool valueAfterEquals = false; // Qt also reads -style=fusion
};

// The program's own, and those that Qt itself reads from the command line
// (QGuiApplication, QApplication and the xcb platform).
constexpr Option kOptions[] = {
    {"--activate", Kind::Activate},
    {"--help", Kind::Help},
    {"-h", Kind::Help},
    {"--version", Kind::Version},
    {"-platform", Kind::QtValue},
    {"-platformpluginpath", Kind::QtValue},
    {"-platformtheme", Kind::QtValue},
    {"-plugin", Kind::QtValue},
    {"-display", Kind::QtValue},
    {"-geometry", Kind::QtValue},
    {"-qwindowgeometry", Kind::QtValue},
    {"-title", Kind::QtValue},
    {"-qwindowtitle", Kind::QtValue},
    {"-qwindowicon", Kind::QtValue},
    {"-name", Kind::QtValue},
    {"-session", Kind::QtValue},
    {"-style", Kind::QtValue, true},
    {"-stylesheet", Kind::QtValue, true},
    {"-reverse", Kind::QtFlag},
    {"-widgetcount", Kind::QtFlag},
    {"-nograb", Kind::QtFlag},
    {"-dograb", Kind::QtFlag},
    {"-sync", Kind::QtFlag},
};

bool IsQt(Kind kind) {
    return kind == Kind::QtValue || kind == Kind::QtFlag;
}

// The option `arg` names, and whether its value came with it.
const Option* FindOption(std::string_view arg, bool& valueAttached) {
    valueAttached = false;
    for (const Option& option : kOptions) {
        if (arg == option.name)
            return &option;
        if (!IsQt(option.kind))
            continue;
        // Qt takes its options with two dashes as well.
        std::string_view typed = arg;
        if (typed.starts_with("--"))
            typed.remove_prefix(1);
        if (typed == option.name)
            return &option;
        if (option.valueAfterEquals && typed.starts_with(option.name) &&
            typed.size() > option.name.size() && typed[option.name.size()] == '=') {
            valueAttached = true;
            return &option;
        }
    }
    return nullptr;
}

void PrintUsage(const std::string& settingsFile) {
    std::fputs(kSynopsis, stdout);
    std::printf("\n"
                "Kestrava is a small always-on-top window with three line graphs that move\n"
                "once per second: the bytes sent and received over the internet link in the\n"
                "last second, and the processor usage in percent.\n"
                "\n"
                "It takes no other options: every setting is on the menu that a right click\n"
                "anywhere on the window opens, and is kept in the settings file\n"
                "  %s\n"
                "It runs on an X display (DISPLAY; under Wayland, XWayland's).\n"
                "\n"
                "      --activate  raise and focus the Kestrava already running on this\n"
                "                  display, and exit (for a keyboard shortcut)\n"
                "  -h, --help      show this text and exit\n"
                "      --version   show the version and licence and exit\n"
                "\n"
                "See kestrava(1).\n",
                settingsFile.c_str());
}

void PrintVersion() {
    std::printf("kestrava %s\n"
                "Copyright The Kestrava Developers\n"
                "Licence: %s <https://spdx.org/licenses/%s.html>\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                KESTRAVA_VERSION, KESTRAVA_LICENSE, KESTRAVA_LICENSE);
}

// The status of an answer written to standard output: 0 only if all of it
// got there.
int Answered() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "kestrava: write error: %s\n", std::strerror(errno));
    return 1;
}

int Misused(const char* what, const char* arg) {
    std::fprintf(stderr, "kestrava: %s '%s'\n%s", what, arg, kSynopsis);
    return kMisuse;
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv,
                                     const std::string& settingsFile) {
    bool optionsEnded = false;
    bool activate = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr)
            continue;
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0')
            return Misused("unexpected argument", arg);
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        bool valueAttached = false;
        const Option* option = FindOption(arg, valueAttached);
        if (option == nullptr)
            return Misused("unknown option", arg);
        switch (option->kind) {
        case Kind::Activate:
            activate = true;
            break;
        case Kind::Help:
            PrintUsage(settingsFile);
            return Answered();
        case Kind::Version:
            PrintVersion();
            return Answered();
        case Kind::QtValue:
            if (!valueAttached && ++i >= argc)
                return Misused("missing value after", arg);
            break;
        case Kind::QtFlag:
            break;
        }
    }
    // Once the whole line is known to be right: -display names the display.
    if (activate)
        return ActivateRunningCopy(XDisplayName(ReadQtPlatformArguments(argc, argv)));
    return std::nullopt;
}
