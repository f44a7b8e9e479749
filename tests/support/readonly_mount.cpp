#include "readonly_mount.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// The child's first byte says which: 'S' the setup failed (skip), 'R' the body
// ran.
void Send(int fd, char tag, const std::string& text) {
    std::string message(1, tag);
    message += text;
    const char* p = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string RunBody(const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    } catch (...) {
        return "exception: unknown";
    }
}

// Forks, runs `setup` in the child (an empty text when it succeeded, else
// the reason to skip), then `body`, and collects the result.
ReadOnlyRun Fork(const std::function<std::string()>& setup,
                 const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {false, Errno("pipe"), {}};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, Errno("fork"), {}};
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::string failed = setup();
        if (!failed.empty())
            Send(fds[1], 'S', failed);
        else
            Send(fds[1], 'R', RunBody(body));
        ::close(fds[1]);
        // No exit handlers: they belong to the test process.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            message.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (message.empty()) {
        const std::string how = WIFSIGNALED(status)
                                    ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        return {true, {}, "child ended without a result: " + how};
    }
    if (message[0] == 'S')
        return {false, message.substr(1), {}};
    return {true, {}, message.substr(1)};
}

// In a new user namespace the flags that the original mount locked (nosuid,
// nodev, noexec, atime handling) must be kept when remounting, or the kernel
// refuses.
unsigned long LockedFlags(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0)
        return 0;
    unsigned long flags = 0;
    if (fs.f_flag & ST_NOSUID)
        flags |= MS_NOSUID;
    if (fs.f_flag & ST_NODEV)
        flags |= MS_NODEV;
    if (fs.f_flag & ST_NOEXEC)
        flags |= MS_NOEXEC;
    if (fs.f_flag & ST_NOATIME)
        flags |= MS_NOATIME;
    if (fs.f_flag & ST_NODIRATIME)
        flags |= MS_NODIRATIME;
    if (fs.f_flag & ST_RELATIME)
        flags |= MS_RELATIME;
    return flags;
}

std::string EnterMountNamespace() {
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        return {};
    // Not root, or a root that may not do this directly: become root of a new
    // user namespace, which may then have a mount namespace of its own.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return Errno("unshare(CLONE_NEWUSER | CLONE_NEWNS) not permitted here");
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return Errno("cannot map root in the new user namespace");
    return {};
}

std::string MakeReadOnly(const std::string& path) {
    if (std::string failed = EnterMountNamespace(); !failed.empty())
        return failed;
    // Keep our mounts from propagating back into the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Errno("making the mount tree private");
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Errno(("bind-mounting " + path).c_str());
    if (::mount(nullptr, path.c_str(), nullptr,
                MS_REMOUNT | MS_BIND | MS_RDONLY | LockedFlags(path), nullptr) != 0)
        return Errno(("remounting " + path + " read-only").c_str());
    return {};
}

std::string MountSmallTmpfs(const std::string& path, std::size_t bytes) {
    if (std::string failed = EnterMountNamespace(); !failed.empty())
        return failed;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Errno("making the mount tree private");
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Errno(("mounting a tmpfs on " + path).c_str());
    return {};
}

bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace

ReadOnlyRun RunWithReadOnly(const std::string& path, const std::function<std::string()>& body) {
    return Fork([&] { return MakeReadOnly(path); }, body);
}

ReadOnlyRun RunInChildProcess(const std::function<std::string()>& body, unsigned deadlineSeconds) {
    return Fork(
        [deadlineSeconds] {
            ::alarm(deadlineSeconds);
            return std::string();
        },
        body);
}

ReadOnlyRun RunOnSmallTmpfs(const std::string& path, std::size_t bytes,
                            const std::function<std::string()>& body) {
    return Fork([&] { return MountSmallTmpfs(path, bytes); }, body);
}

bool FillFileSystem(const std::string& fillerPath) {
    const int fd = ::open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large writes first, then single bytes for the last block's slack.
    static const char zeros[65536] = {};
    bool full = false;
    for (const std::size_t chunk : {sizeof zeros, std::size_t{4096}, std::size_t{1}}) {
        for (;;) {
            const ssize_t n = ::write(fd, zeros, chunk);
            if (n > 0)
                continue;
            full = n < 0 && (errno == ENOSPC || errno == EDQUOT);
            break;
        }
        if (!full)
            break;
    }
    ::close(fd);
    return full;
}

ReadOnlyRun RunUnprivileged(const std::function<std::string()>& body) {
    return Fork(
        [] {
            if (!IsRoot())
                return std::string();
            constexpr unsigned kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return Errno("cannot drop to the user nobody");
            return std::string();
        },
        body);
}

std::vector<std::string> ReadOnlyCommand(const std::string& path,
                                         const std::vector<std::string>& argv,
                                         std::string* whyNot) {
    auto wrap = [](const std::string& target, const std::vector<std::string>& inner) {
        std::vector<std::string> command{"unshare", "--mount", "--propagation", "private"};
        if (!IsRoot())
            command.push_back("--map-root-user");
        command.insert(command.end(),
                       {"sh", "-c",
                        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                        "exec \"$@\"",
                        target});
        command.insert(command.end(), inner.begin(), inner.end());
        return command;
    };

    // Try it once on a scratch directory: the probe writes into it and must be
    // refused.
    char scratch[] = "/tmp/readonly-probe-XXXXXX";
    if (!::mkdtemp(scratch)) {
        if (whyNot)
            *whyNot = Errno("mkdtemp");
        return {};
    }
    const std::string probe = std::string(scratch) + "/probe";
    std::string shell;
    for (const std::string& word :
         wrap(scratch, {"sh", "-c", "! touch \"$0\" 2>/dev/null", probe})) {
        shell += " '";
        for (char c : word) {
            if (c == '\'')
                shell += "'\\''";
            else
                shell += c;
        }
        shell += '\'';
    }
    shell += " >/dev/null 2>&1";
    const int status = std::system(shell.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (status != 0) {
        if (whyNot)
            *whyNot = "unshare(1) with a read-only bind mount is not permitted here";
        return {};
    }
    return wrap(path, argv);
}

} // namespace testsupport
