#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Refusing a write in a way that stops root too. File modes do not stop root,
// so these helpers bind-mount a file or directory read-only onto itself in a
// mount namespace of its own; every write below it then fails with EROFS,
// whoever asks. Nothing outside that namespace sees the mount.
//
// Where the kernel or the container forbids new namespaces, the helpers say
// why, and the test skips with that message:
//
//     const auto run = testsupport::RunWithReadOnly(dir, [&] { return TryToSave(); });
//     if (!run.ran)
//         GTEST_SKIP() << run.skipReason;
//     EXPECT_EQ(run.output, "Unable to write to ...");
namespace testsupport {

struct ReadOnlyRun {
    bool ran = false;       // false: the read-only mount could not be made
    std::string skipReason; // why not, when !ran
    std::string output;     // what the body returned (or how it failed)
};

// Runs `body` in a forked child process that sees `path` read-only. The body
// reports through the text it returns; gtest assertions inside it would not
// reach the test, and an exception it throws comes back as
// "exception: <what()>". Runs as root in its own user namespace where the
// test itself is not root.
ReadOnlyRun RunWithReadOnly(const std::string& path, const std::function<std::string()>& body);

// Runs `body` in a forked child process that cannot write where only root
// could: as root, the child drops to the user "nobody" (65534) first. For a
// refusal by file modes, e.g. a directory that refuses new files beside a file
// that may be written. The body reports as for RunWithReadOnly.
ReadOnlyRun RunUnprivileged(const std::function<std::string()>& body);

// Runs `body` in a forked child process that is killed by SIGALRM after
// `deadlineSeconds`: a body that hangs or aborts fails its test instead of
// stopping the whole test program. The body reports as for RunWithReadOnly.
ReadOnlyRun RunInChildProcess(const std::function<std::string()>& body, unsigned deadlineSeconds);

// Runs `body` in a forked child process that sees a fresh, empty tmpfs of
// `bytes` bytes mounted on `path` (in a mount namespace of its own, as for
// RunWithReadOnly). Whatever the body writes there is gone when it returns,
// so it reports what it finds through the text it returns.
ReadOnlyRun RunOnSmallTmpfs(const std::string& path, std::size_t bytes,
                            const std::function<std::string()>& body);

// Fills the file system that holds `fillerPath` to its last block with a new
// file of that name; false when that cannot be done.
bool FillFileSystem(const std::string& fillerPath);

// For another program, such as the real binary in a system test: the command
// line that runs `argv` with `path` read-only, through unshare(1) and
// mount(8). Empty, with the reason in `whyNot`, where that is not permitted
// here (it is tried once on a scratch directory).
std::vector<std::string> ReadOnlyCommand(const std::string& path,
                                         const std::vector<std::string>& argv, std::string* whyNot);

} // namespace testsupport
