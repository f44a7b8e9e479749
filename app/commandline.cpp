#include "app/commandline.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The settings file lives beside the executable, whatever the current folder.
std::string SettingsFilePath() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "KESTRAVA.INI, beside the program";
    return (exe.parent_path() / "KESTRAVA.INI").string();
}

void PrintUsage() {
    std::printf("Usage: kestrava [--help | --version]\n"
                "\n"
                "Kestrava is a small always-on-top window with three line graphs that move\n"
                "once per second: the bytes sent and received over the internet link in the\n"
                "last second, and the processor usage in percent.\n"
                "\n"
                "It takes no other options: every setting is on the menu that a right click\n"
                "anywhere on the window opens, and is kept in the settings file\n"
                "  %s\n"
                "It runs on an X display (DISPLAY; under Wayland, XWayland's).\n"
                "\n"
                "  --help     show this text and exit\n"
                "  --version  show the version and exit\n"
                "\n"
                "See kestrava(1).\n",
                SettingsFilePath().c_str());
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrava %s\n", KESTRAVA_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}
