// The settings file as the real program writes it, seen from outside: a
// read-only file as its owner and as root, the order in which a save reaches
// the disk, and a kill at each step of a save (strace stops the program at a
// chosen system call, so that every moment of a save is tried, not a random
// few).

#include "system/support/accessibility_bus.h"
#include "system/support/desktop_test.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace systest;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
// AT-SPI's role of a message box (atspi-constants.h).
constexpr unsigned kRoleAlert = 2;

// Every key, so that a save changes only what the test means it to: the
// command toggles the legend, and Top's zeros go, which makes the text six
// bytes shorter. The section after it is the user's own.
const std::string kBefore = "[KESTRAVA]\nTop=000000100\nLeft=50\nWidth=332\nHeight=190\n"
                            "StayOnTop=1\nHideTitle=0\nColors - Background=-2147483633\n"
                            "Colors - Send=255\nColors - Recv=32768\nPlotSeconds=60\n"
                            "DisplayAxis=0\n3D View=0\nSent Bytes=1\nReceived Bytes=1\n"
                            "CPU Usage=1\nLegend=1\nStats=1\n[Other]\nKey=abc\n";
const std::string kAfter = "[KESTRAVA]\nTop=100\nLeft=50\nWidth=332\nHeight=190\n"
                           "StayOnTop=1\nHideTitle=0\nColors - Background=-2147483633\n"
                           "Colors - Send=255\nColors - Recv=32768\nPlotSeconds=60\n"
                           "DisplayAxis=0\n3D View=0\nSent Bytes=1\nReceived Bytes=1\n"
                           "CPU Usage=1\nLegend=0\nStats=1\n[Other]\nKey=abc\n";

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The same, with the random letters of a save's new file as "??????".
std::vector<std::string> EntriesShapes(const fs::path& folder) {
    std::vector<std::string> names = Entries(folder);
    for (std::string& name : names)
        name = std::regex_replace(name, std::regex("^(KESTRAVA\\.INI\\.saving-)[A-Za-z0-9]{6}$"),
                                  "$1??????");
    return names;
}

bool HasStrace(std::string& whyNot) {
    const int status = std::system("strace -o /dev/null true >/dev/null 2>&1");
    if (status == 0)
        return true;
    whyNot = "strace cannot trace here (not installed, or ptrace is not permitted)";
    return false;
}

class SettingsFileTest : public DesktopTest {
protected:
    fs::path Settings() const { return app->Folder() / "KESTRAVA.INI"; }

    int OwnWindows() const {
        int n = 0;
        for (xcb_window_t w : desktop->ClientList())
            if (desktop->CardinalProperty(w, "_NET_WM_PID") == static_cast<uint32_t>(app->Pid()) &&
                desktop->IsViewable(w))
                ++n;
        return n;
    }

    // A right click on the chart, then an item's access key.
    void Choose(const std::string& key) {
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        const Rect f = desktop->FrameRect(window).value_or(Rect{});
        desktop->Click(f.TopLeft() + Point{f.width / 2, f.height / 3}, 3);
        ASSERT_TRUE(WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); }))
            << "no menu";
        desktop->Key(key);
    }

    // Waits for the error report, and closes it by its default button once it
    // has the focus (a key sent before that goes to the main window).
    void CloseReport() {
        xcb_window_t report = XCB_WINDOW_NONE;
        ASSERT_TRUE(WaitUntil([&] {
            for (xcb_window_t w : desktop->ClientList())
                if (w != window && desktop->IsViewable(w) &&
                    desktop->CardinalProperty(w, "_NET_WM_PID") ==
                        static_cast<uint32_t>(app->Pid()))
                    report = w;
            return report != XCB_WINDOW_NONE && desktop->ActiveWindow() == report;
        })) << (report ? "the error report has no focus" : "no error report");
        desktop->Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return OwnWindows() == 1; })) << "the report stayed open";
        ASSERT_TRUE(WaitUntilDoneWithClosedDialog());
    }

    // A home of its own for the user nobody, who may not write root's.
    std::vector<std::string> AsNobody(const std::vector<std::string>& command) {
        nobodyHome = std::make_unique<TempDir>("kestrava-nobody");
        ::chown(nobodyHome->Path().c_str(), kNobody, kNobody);
        std::vector<std::string> argv{"env",
                                      "-u",
                                      "XDG_RUNTIME_DIR",
                                      "-u",
                                      "DBUS_SESSION_BUS_ADDRESS",
                                      "HOME=" + nobodyHome->Path().string()};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    std::unique_ptr<TempDir> nobodyHome;
};

// A settings file without write permission, in a folder its user may write:
// every save is refused and reported, Exit leaves the window open, and the
// file stays as it was, for its owner and for root alike.
TEST_F(SettingsFileTest, ReadOnlyFileIsReportedAndLeftAsItWasForItsOwnerAndForRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as root and as nobody";
    for (const bool asNobody : {true, false}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as root");
        const uid_t owner = asNobody ? kNobody : 0;
        ASSERT_NO_FATAL_FAILURE(
            StartApp({{"KESTRAVA.INI", kBefore}}, [&](const std::vector<std::string>& argv) {
                const fs::path folder = fs::path(argv.front()).parent_path();
                ::chown(folder.c_str(), owner, owner);
                ::chmod(folder.c_str(), 0755);
                ::chown((folder / "KESTRAVA.INI").c_str(), owner, owner);
                ::chmod((folder / "KESTRAVA.INI").c_str(), 0444);
                return asNobody ? AsNobody({"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", argv.front()})
                                : argv;
            }));
        for (const char* key : {"l", "x"}) {
            SCOPED_TRACE(key);
            Choose(key);
            ASSERT_NO_FATAL_FAILURE(CloseReport());
            EXPECT_TRUE(app->Running()) << "the window must stay open";
        }
        EXPECT_EQ(ReadFile(Settings()), kBefore);
        struct stat st {};
        ASSERT_EQ(::stat(Settings().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(Entries(app->Folder()), (std::vector<std::string>{"KESTRAVA.INI", "kestrava"}));
    }
}

// Root saving a user's settings: the file stays the user's, with its mode, so
// that the user can go on reading and saving it; and a link is followed only
// to a file of root's own, never into another user's file.
TEST_F(SettingsFileTest, AsRootASaveKeepsTheOwnerAndFollowsOnlyALinkToItsOwnFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir elsewhere("kestrava-elsewhere");
    const fs::path target = elsewhere.Path() / "settings.ini";
    const struct Row {
        const char* what;
        bool link;      // KESTRAVA.INI is a link to `target`
        uid_t owner;    // of the file written (or not)
        bool refused;   // reported, and nothing changed
    } rows[] = {
        {"nobody's own file", false, kNobody, false},
        {"a link to nobody's file", true, kNobody, true},
        {"a link to root's file", true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out << kBefore;
        }
        const std::map<std::string, std::string> files =
            row.link ? std::map<std::string, std::string>{}
                     : std::map<std::string, std::string>{{"KESTRAVA.INI", kBefore}};
        ASSERT_NO_FATAL_FAILURE(StartApp(files, [&](const std::vector<std::string>& argv) {
            const fs::path settings = fs::path(argv.front()).parent_path() / "KESTRAVA.INI";
            if (row.link)
                fs::create_symlink(target, settings);
            const fs::path file = row.link ? target : settings;
            ::chown(file.c_str(), row.owner, row.owner);
            ::chmod(file.c_str(), 0600);
            return argv;
        }));
        const fs::path file = row.link ? target : Settings();
        Choose("l");
        if (row.refused) {
            ASSERT_NO_FATAL_FAILURE(CloseReport());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return ReadFile(file) == kAfter; })) << ReadFile(file);
            EXPECT_EQ(OwnWindows(), 1) << "an error report is open";
        }
        EXPECT_EQ(ReadFile(file), row.refused ? kBefore : kAfter);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, row.owner);
        EXPECT_EQ(st.st_gid, row.owner);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(fs::is_symlink(Settings()), row.link);
        EXPECT_EQ(Entries(elsewhere.Path()), std::vector<std::string>{"settings.ini"});
    }
}

// The report as a screen reader reads it: the file's path and the report's
// full stop.
TEST_F(SettingsFileTest, ReadOnlyFileReportNamesTheFile) {
    if (!AccessibilityBus::LauncherInstalled())
        GTEST_SKIP() << "no at-spi-bus-launcher (Debian package at-spi2-core)";
    static int argc = 1;
    static char name[] = "system_tests";
    static char* argv[] = {name, nullptr};
    const auto qt = std::make_unique<QCoreApplication>(argc, argv);
    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    auto bus = std::make_unique<AccessibilityBus>(*desktop);
    ASSERT_TRUE(bus->Connect()) << "no accessibility bus";
    ASSERT_NO_FATAL_FAILURE(
        StartApp({{"KESTRAVA.INI", kBefore}}, [](const std::vector<std::string>& command) {
            ::chmod((fs::path(command.front()).parent_path() / "KESTRAVA.INI").c_str(), 0444);
            std::vector<std::string> wrapped = {"env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
            wrapped.insert(wrapped.end(), command.begin(), command.end());
            return wrapped;
        }));
    Choose("x");
    std::vector<std::string> labels;
    EXPECT_TRUE(WaitUntil([&] {
        labels.clear();
        for (const Accessible& w : bus->Windows(app->Pid()))
            if (bus->Role(w) == kRoleAlert && bus->Name(w) == "Tolvarin")
                for (const Accessible& label : bus->FindByRole(w, atspi::kRoleLabel))
                    labels.push_back(bus->Name(label));
        return std::find(labels.begin(), labels.end(),
                         "Unable to write to " + Settings().string() + ".") != labels.end();
    })) << ::testing::PrintToString(labels);
    ASSERT_NO_FATAL_FAILURE(CloseReport());
    EXPECT_TRUE(app->Running()) << "the window must stay open";
    EXPECT_EQ(ReadFile(Settings()), kBefore);
    // The bus and what it started go before the desktop's check for
    // processes left behind.
    app.reset();
    bus.reset();
}

// The order that makes a save survive a power loss: the new file's text
// reaches the disk before the rename that puts it in place, and the folder
// is flushed after it; nothing else of the file is written, and each save
// replaces it once.
TEST_F(SettingsFileTest, ASaveReachesTheDiskBeforeItIsPutInPlace) {
    std::string whyNot;
    if (!HasStrace(whyNot))
        GTEST_SKIP() << whyNot;
    TempDir traceDir("kestrava-trace");
    const fs::path trace = traceDir.Path() / "trace";
    ASSERT_NO_FATAL_FAILURE(
        StartApp({{"KESTRAVA.INI", kBefore}}, [&](const std::vector<std::string>& argv) {
            // Only the main thread, where saves run: no other thread's calls
            // come between a call and its result.
            return std::vector<std::string>{
                "strace", "-D", "-o", trace.string(), "-e",
                "trace=openat,pwrite64,write,fsync,fdatasync,ftruncate,linkat,rename,renameat,"
                "renameat2,unlink,unlinkat,close",
                argv.front()};
        }));
    Choose("l");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(Settings()) == kAfter; })) << ReadFile(Settings());
    Choose("x");
    ASSERT_TRUE(app->WaitForExit()) << "Exit did not end the program";
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(trace).find("+++ exited with 0 +++") != std::string::npos; }));
    EXPECT_EQ(ReadFile(Settings()), kAfter);

    // The calls on the settings file, its folder and its new file, by what
    // they do to them.
    const std::string folder = app->Folder().string();
    const std::string runtime = desktop->ClientEnvironment().at("XDG_RUNTIME_DIR");
    const std::regex openFolder("^openat\\(AT_FDCWD, \"" + folder +
                                "\", [A-Z_|]*O_DIRECTORY[A-Z_|]*\\) = ([0-9]+)");
    const std::regex openTemp("^openat\\(([0-9]+), \"\\.\", [A-Z_|]*O_TMPFILE[A-Z_|]*, 0600\\) = "
                              "([0-9]+)");
    const std::regex openFile("^openat\\([^,]*, \"(" + folder + "/)?KESTRAVA\\.INI\", ([A-Z_|]*)");
    const std::regex write("^(pwrite64|write)\\(([0-9]+),");
    const std::regex flush("^(fsync|fdatasync)\\(([0-9]+)\\)");
    const std::regex link("^linkat\\(AT_FDCWD, \"/proc/self/fd/([0-9]+)\", ([0-9]+), "
                          "\"KESTRAVA\\.INI\\.saving-[A-Za-z0-9]{6}\", AT_SYMLINK_FOLLOW\\) = 0");
    const std::regex rename("^renameat2?\\(([0-9]+), \"(KESTRAVA\\.INI\\.saving-[A-Za-z0-9]{6})\", "
                            "([0-9]+), \"KESTRAVA\\.INI\"(, 0)?\\) = 0");
    const std::regex closed("^close\\(([0-9]+)\\)");
    const std::regex other("^(ftruncate|linkat|rename|renameat|renameat2|unlink|unlinkat)\\(");
    std::string folderFd = "-", tempFd = "-";
    std::vector<std::string> steps;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        std::string step;
        if (std::regex_search(line, m, closed)) {
            if (m[1] == folderFd)
                folderFd = "-";
            if (m[1] == tempFd)
                tempFd = "-";
        } else if (std::regex_search(line, m, openFolder)) {
            folderFd = m[1];
        } else if (std::regex_search(line, m, openTemp)) {
            step = m[1] == folderFd ? "new file in the folder" : "new file elsewhere";
            tempFd = m[2];
        } else if (std::regex_search(line, m, openFile)) {
            if (m[2].str().find("O_RDONLY") == std::string::npos)
                step = "the file opened to write";
        } else if (std::regex_search(line, m, write)) {
            if (m[2] == tempFd)
                step = "new file written";
            else if (m[2] == folderFd)
                step = "folder written";
        } else if (std::regex_search(line, m, flush)) {
            step = m[2] == tempFd     ? "new file flushed"
                   : m[2] == folderFd ? "folder flushed"
                                      : "";
        } else if (std::regex_search(line, m, link)) {
            step = m[1] == tempFd && m[2] == folderFd ? "new file named" : line;
        } else if (std::regex_search(line, m, rename)) {
            step = m[1] == folderFd && m[3] == folderFd ? "renamed over the file" : line;
            tempFd = "-";
        } else if (std::regex_search(line, m, other) &&
                   line.find(runtime + "/kestrava-activate-") == std::string::npos) {
            // The activation socket in the runtime folder is not the file's.
            step = line;
        }
        if (!step.empty() && (steps.empty() || steps.back() != step))
            steps.push_back(step);
    }
    const std::vector<std::string> save = {"new file in the folder", "new file written",
                                           "new file flushed",       "new file named",
                                           "renamed over the file",  "folder flushed"};
    // The legend's command saves once; Exit saves before it closes the
    // window and again at the end of the command, as every command does.
    std::vector<std::string> threeSaves;
    for (int i = 0; i < 3; ++i)
        threeSaves.insert(threeSaves.end(), save.begin(), save.end());
    EXPECT_EQ(steps, threeSaves) << ReadFile(trace);
}

// The program killed at each step of a save: the file holds the old settings
// or the new ones, never a mix and never a piece of the old text, and the
// next start leaves nothing else in the folder.
TEST_F(SettingsFileTest, AKillAtAnyStepOfASaveLeavesTheOldSettingsOrTheNew) {
    std::string whyNot;
    if (!HasStrace(whyNot))
        GTEST_SKIP() << whyNot;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as nobody in a folder it cannot write";
    const std::vector<std::string> alone = {"KESTRAVA.INI", "kestrava"};
    const std::vector<std::string> leftover = {"KESTRAVA.INI", "KESTRAVA.INI.saving-??????",
                                               "kestrava"};
    const struct Row {
        const char* what;
        bool inPlace; // as nobody, in a folder that refuses new files
        const char* syscall;
        int when;
        std::string after;
        std::vector<std::string> entries; // before the next start
    } rows[] = {
        {"replacing, at the write", false, "pwrite64", 1, kBefore, alone},
        {"replacing, at the new file's flush", false, "fsync", 1, kBefore, alone},
        {"replacing, at naming the new file", false, "linkat", 1, kBefore, alone},
        {"replacing, at the rename", false, "renameat", 1, kBefore, leftover},
        {"replacing, at the folder's flush", false, "fsync", 2, kAfter, alone},
        {"in place, at the write", true, "pwrite64", 1, kBefore, alone},
        // The text written, padded to the old length, not yet cut.
        {"in place, at the cut", true, "ftruncate", 1, kAfter + "      ", alone},
        {"in place, at the flush", true, "fsync", 1, kAfter, alone},
    };
    TempDir traceDir("kestrava-trace");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string syscall = row.syscall;
        const std::vector<std::string> strace = {
            "strace",
            "-D",
            "-o",
            (traceDir.Path() / "trace").string(),
            "-e",
            "trace=" + syscall,
            "-e",
            "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(row.when)};
        ASSERT_NO_FATAL_FAILURE(
            StartApp({{"KESTRAVA.INI", kBefore}}, [&](const std::vector<std::string>& argv) {
                std::vector<std::string> command = strace;
                if (!row.inPlace) {
                    command.push_back(argv.front());
                    return command;
                }
                const fs::path folder = fs::path(argv.front()).parent_path();
                ::chmod(folder.c_str(), 0755);
                ::chown((folder / "KESTRAVA.INI").c_str(), kNobody, kNobody);
                command.insert(command.end(), {"-u", "nobody", argv.front()});
                return AsNobody(command);
            }));
        Choose("l");
        ASSERT_TRUE(app->WaitForExit()) << "not killed at " << row.syscall;
        ASSERT_TRUE(app->WaitStatus().has_value());
        EXPECT_TRUE(WIFSIGNALED(*app->WaitStatus()) && WTERMSIG(*app->WaitStatus()) == SIGKILL);
        EXPECT_EQ(ReadFile(Settings()), row.after);
        EXPECT_EQ(EntriesShapes(app->Folder()), row.entries);

        // The next start.
        ChildProcess::Options o;
        o.argv = {(app->Folder() / "kestrava").string()};
        o.env = desktop->ClientEnvironment();
        o.env["QT_QPA_PLATFORM"] = "xcb";
        o.workingDir = app->Folder();
        ChildProcess again(o);
        EXPECT_TRUE(WaitUntil([&] { return desktop->FindClientWindow(again.Pid()).has_value(); }))
            << "the next start shows no window";
        EXPECT_EQ(Entries(app->Folder()), alone);
        EXPECT_EQ(ReadFile(Settings()), row.after);
    }
}

} // namespace
