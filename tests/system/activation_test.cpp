// `kestrava --activate`, the keyboard's way to the window: a desktop's
// shortcut runs it while another window has the focus, and the running
// copy's window becomes the active one, its menu a key away.

#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace systest;

namespace {

class Activation : public DesktopTest {
protected:
    // `kestrava --activate` on the desktop, to its end; its wait status.
    int RunActivate() {
        ChildProcess::Options o;
        o.argv = {KESTRAVA_BINARY, "--activate"};
        o.env = desktop->ClientEnvironment();
        o.log = desktop->Home() / "activate.log";
        ChildProcess activate(o);
        EXPECT_TRUE(activate.WaitForExit()) << "--activate did not end";
        activateLog = ReadFile(o.log);
        return activate.WaitStatus().value_or(-1);
    }

    // A plain window of another program, which takes the focus from ours.
    void FocusAnotherWindow() {
        xcb_connection_t* c = desktop->Connection();
        other = xcb_generate_id(c);
        const uint32_t white = 0xffffff;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, other, desktop->Root(), 40, 320, 240, 160, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &white);
        const char name[] = "Another program";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, other, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        // WM_HINTS: it takes keyboard input.
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, other, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                            32, 9, hints);
        xcb_map_window(c, other);
        xcb_flush(c);
        ASSERT_TRUE(WaitUntil([&] {
            const auto r = desktop->ClientRect(other);
            return desktop->IsViewable(other) && r.has_value();
        }));
        ASSERT_TRUE(WaitUntil([&] {
            if (desktop->ActiveWindow() == other)
                return true;
            const auto r = desktop->ClientRect(other);
            if (r)
                desktop->Click(r->TopLeft() + Point{r->width / 2, r->height / 2});
            return WaitUntil([&] { return desktop->ActiveWindow() == other; }, 1s);
        })) << "the other window did not take the focus";
    }

    std::string activateLog;
    xcb_window_t other = XCB_WINDOW_NONE;
};

class ActivationUnder : public Activation, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (!IsSelected(GetParam()))
            GTEST_SKIP() << GetParam()
                         << " is not in KESTRAVA_TEST_WMS (scripts/test --all-wms selects it)";
        ASSERT_NO_FATAL_FAILURE(StartDesktop(GetParam()));
        ASSERT_NO_FATAL_FAILURE(StartApp());
        // The window takes the focus as it starts: another window that took
        // it first could lose it to that start a moment later.
        ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
            << "not active at start";
    }
};

TEST_P(ActivationUnder, TheRunningCopysWindowBecomesActiveAndTakesItsKeys) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        ASSERT_NO_FATAL_FAILURE(FocusAnotherWindow());
        const int status = RunActivate();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status << ": " << activateLog;
        EXPECT_EQ(activateLog, "");
        ASSERT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }))
            << "active " << desktop->ActiveWindow() << ", ours " << window << ", the other "
            << other;
        // The keyboard reaches the window: its menu opens from it, once the
        // X server sends the keys there (the active window is named first).
        EXPECT_TRUE(WaitUntil([&] {
            xcb_connection_t* c = desktop->Connection();
            xcb_get_input_focus_reply_t* focus =
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool ours = focus && focus->focus == window;
            std::free(focus);
            return ours;
        })) << "the keyboard's focus did not follow";
        // A Wayland compositor's XWayland may take a moment more before a
        // key reaches the newly focused window; the key is pressed again
        // until the menu shows.
        ASSERT_TRUE(WaitUntil([&] {
            desktop->Key("shift+F10");
            return WaitUntil([&] { return desktop->FindPopup(app->Pid()).has_value(); }, 2s);
        })) << "no menu";
        desktop->Key("Escape");
        ASSERT_TRUE(WaitUntil([&] { return !desktop->FindPopup(app->Pid()); }));
        xcb_destroy_window(desktop->Connection(), other);
        xcb_flush(desktop->Connection());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ActivationUnder,
                         ::testing::ValuesIn(KnownWindowManagers()));

TEST_F(Activation, WithoutARunningCopyItSaysSoWithStatus1) {
    ASSERT_NO_FATAL_FAILURE(StartDesktop("openbox"));
    const int status = RunActivate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(activateLog,
              "kestrava: no Kestrava is running on display " + desktop->Display() + "\n");
}

// A copy that ended without removing its socket leaves it to the next.
TEST_F(Activation, ACopyStartedAfterOneThatWasKilledAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartDesktop("openbox"));
    ASSERT_NO_FATAL_FAILURE(StartApp());
    const std::filesystem::path socket =
        std::filesystem::path(desktop->ClientEnvironment().at("XDG_RUNTIME_DIR")) /
        ("kestrava-activate-" + desktop->Display());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); }));
    ::kill(app->Pid(), SIGKILL);
    ASSERT_TRUE(app->WaitForExit());
    ASSERT_TRUE(std::filesystem::exists(socket)) << "nothing left behind to replace";
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_NO_FATAL_FAILURE(FocusAnotherWindow());
    // Until the new copy listens, the old socket refuses.
    int status = -1;
    ASSERT_TRUE(WaitUntil([&] {
        status = RunActivate();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    })) << activateLog;
    EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }));
    // A copy that ends as the user ends it takes its socket with it.
    desktop->RequestClose(window);
    ASSERT_TRUE(app->WaitForExit());
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// Only the user's own requests count: another user who can reach the socket
// (here through a folder opened to everyone) is refused without an answer.
TEST_F(Activation, AnotherUsersRequestIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user";
    ASSERT_NO_FATAL_FAILURE(StartDesktop("openbox"));
    ASSERT_NO_FATAL_FAILURE(StartApp());
    const std::filesystem::path runtime = desktop->ClientEnvironment().at("XDG_RUNTIME_DIR");
    const std::filesystem::path socket = runtime / ("kestrava-activate-" + desktop->Display());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); }));
    ASSERT_NO_FATAL_FAILURE(FocusAnotherWindow());
    for (const auto& folder : {runtime.parent_path(), runtime})
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    std::filesystem::permissions(socket, std::filesystem::perms::all,
                                 std::filesystem::perm_options::replace);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: connect, ask, and report what came back (1 byte: 'y'
        // for connected and answered, 'c' connected and refused, 'n' not
        // connected).
        ::close(pipeFds[0]);
        char verdict = 'n';
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                verdict = 'c';
                ::send(fd, "activate\n", 9, MSG_NOSIGNAL);
                char answer[8];
                timeval wait{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                if (::recv(fd, answer, sizeof answer, 0) > 0)
                    verdict = 'y';
            }
        }
        (void)::write(pipeFds[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char verdict = '?';
    EXPECT_EQ(::read(pipeFds[0], &verdict, 1), 1);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(verdict, 'c') << "'y' answered, 'n' could not connect";
    EXPECT_EQ(desktop->ActiveWindow(), other);

    // A runtime folder open to others is refused on the asking side too.
    int status = RunActivate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << activateLog;
    EXPECT_NE(activateLog.find("no private runtime folder"), std::string::npos) << activateLog;

    // The user's own request, from a private folder again, still works.
    for (const auto& folder : {runtime.parent_path(), runtime})
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::remove);
    status = RunActivate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << activateLog;
    EXPECT_TRUE(WaitUntil([&] { return desktop->ActiveWindow() == window; }));
}

} // namespace
