#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Qt looks into the user's runtime folder once while its application object
// starts (for a sandbox marker). Where XDG_RUNTIME_DIR is not set, as in a
// session started without a login manager or under sudo, it then prints
// "QStandardPaths: XDG_RUNTIME_DIR not set" and creates /tmp/runtime-<user>,
// which outlives the program. This program writes nothing but its settings
// file: for that moment it gets a private empty folder, removed again, and
// the variable unset again, as soon as the application object is made.
//
//     StartupRuntimeDir runtime;
//     QApplication app(argc, argv);
//     runtime.Release();
class StartupRuntimeDir {
public:
    StartupRuntimeDir() {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        if (given && *given)
            return;
        // A TMPDIR that names no folder (or one that cannot be written) would
        // leave Qt to make its own runtime folder, at the root for root.
        const char* tmp = std::getenv("TMPDIR");
        for (const char* folder : {tmp, "/tmp"}) {
            if (folder == nullptr || *folder == '\0')
                continue;
            std::string pattern = std::string(folder) + "/kestrava-runtime-XXXXXX";
            // mkdtemp makes it 0700, as a runtime folder must be.
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
                ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
                return;
            }
        }
    }
    ~StartupRuntimeDir() { Release(); }
    StartupRuntimeDir(const StartupRuntimeDir&) = delete;
    StartupRuntimeDir& operator=(const StartupRuntimeDir&) = delete;

    void Release() {
        if (path_.empty())
            return;
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

private:
    std::string path_;
};
