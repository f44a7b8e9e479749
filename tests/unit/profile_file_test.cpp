#include "platform/filedescriptor.h"
#include "platform/profile.h"
#include "support/readonly_mount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

QStringList Entries(const QTemporaryDir& dir) {
    QStringList names =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort(Qt::CaseSensitive);
    return names;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

class ProfileFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("KESTRAVA.INI")).toStdString();
    const std::string original = "; keep me\r\n[KESTRAVA]\r\nTop=10\r\nOther=x\r\n";
};

TEST_F(ProfileFile, ReadGivesTheDefaultWhenThereIsNothingToRead) {
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "dflt", path), "dflt");
    // A directory in place of the file.
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "dflt", dir.path().toStdString()), "dflt");
    WriteBytes(path, "[KESTRAVA]\nLeft=1\n");
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "dflt", path), "dflt");
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", std::string(2000, 'd'), path),
              std::string(1023, 'd'));
    EXPECT_EQ(GetPrivateProfileString("kestrava", "LEFT", "dflt", path), "1");
}

TEST_F(ProfileFile, WriteCreatesTheFileAndKeepsTheRest) {
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Top", "5", path));
    EXPECT_EQ(ReadBytes(path), "[KESTRAVA]\nTop=5\n");

    WriteBytes(path, original);
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Top", "-2147483633", path));
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Left", "7", path));
    EXPECT_EQ(ReadBytes(path),
              "; keep me\r\n[KESTRAVA]\r\nTop=-2147483633\r\nOther=x\r\nLeft=7\r\n");
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "", path), "-2147483633");
    // The replacement leaves no temporary file behind.
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
}

TEST_F(ProfileFile, WriteKeepsTheFileMode) {
    WriteBytes(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Top", "1", path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileFile, RefusedWriteLeavesTheFileAsItWas) {
    WriteBytes(path, original);
    // A read-only directory, and a read-only file in a writable directory
    // (the replacement cannot be renamed over it).
    for (const std::string& readOnly : {dir.path().toStdString(), path}) {
        const auto run = testsupport::RunWithReadOnly(readOnly, [&] {
            return WritePrivateProfileString("KESTRAVA", "Top", "99", path) ? "written" : "refused";
        });
        if (!run.ran)
            GTEST_SKIP() << "cannot make a read-only mount here: " << run.skipReason;
        EXPECT_EQ(run.output, "refused") << readOnly;
        EXPECT_EQ(ReadBytes(path), original) << readOnly;
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")}) << readOnly;
    }
}

// The same text as a replacement would give, whether it is as long as the
// old one, shorter (cut after the write) or longer (it grows past the old
// end).
TEST_F(ProfileFile, WritesInPlaceWhereTheDirectoryRefusesNewFiles) {
    const QByteArray dirName = dir.path().toLocal8Bit();
    const struct {
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"Top", "99", "; keep me\r\n[KESTRAVA]\r\nTop=99\r\nOther=x\r\n"},
        {"Top", "", "; keep me\r\n[KESTRAVA]\r\nTop=\r\nOther=x\r\n"},
        {"Other", "-2147483633", "; keep me\r\n[KESTRAVA]\r\nTop=10\r\nOther=-2147483633\r\n"},
        {"Legend", "0", "; keep me\r\n[KESTRAVA]\r\nTop=10\r\nOther=x\r\nLegend=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        WriteBytes(path, original);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(dirName.constData(), 0555), 0);
        const struct stat before = StatOf(path);
        const auto run = testsupport::RunUnprivileged([&] {
            return WritePrivateProfileString("KESTRAVA", c.key, c.value, path) ? "written"
                                                                               : "refused";
        });
        ::chmod(dirName.constData(), 0700);
        if (!run.ran)
            GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.output, "written");
        EXPECT_EQ(ReadBytes(path), c.after);
        EXPECT_EQ(StatOf(path).st_ino, before.st_ino) << "replaced, not written in place";
    }
}

TEST_F(ProfileFile, UnreadableFileIsNotReplaced) {
    // The directory would let us put a new file in its place; only the
    // failed read stops the write from losing the other keys.
    WriteBytes(path, original);
    const QByteArray dirName = dir.path().toLocal8Bit();
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    ASSERT_EQ(::chmod(dirName.constData(), 0777), 0);
    const auto run = testsupport::RunUnprivileged([&] {
        return WritePrivateProfileString("KESTRAVA", "Top", "99", path) ? "written" : "refused";
    });
    ::chmod(dirName.constData(), 0700);
    ::chmod(path.c_str(), 0644);
    if (!run.ran)
        GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.output, "refused");
    EXPECT_EQ(ReadBytes(path), original);
}

// The file's bytes and the folder's names as text, for a child process to
// report.
std::string Report(const std::string& path, const QTemporaryDir& dir, bool written) {
    return std::string(written ? "written" : "refused") + "\n" +
           Entries(dir).join(QLatin1Char(' ')).toStdString() + "\n" + ReadBytes(path);
}

bool DropToNobody() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

constexpr uid_t kNobody = 65534;


// Runs `body` as root or as the user nobody, in a child process either way.
testsupport::ReadOnlyRun RunAs(bool asNobody, const std::function<std::string()>& body) {
    return asNobody ? testsupport::RunUnprivileged(body) : testsupport::RunInChildProcess(body, 60);
}

// A file without any write permission is read-only, as the read-only
// attribute was: refused for its owner and for root alike, in a folder that
// would let either put a new file in its place. So is a file that this user
// may not write.
TEST_F(ProfileFile, ReadOnlyFileIsRefusedAndLeftByteForByte) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another user";
    const std::string dirName = dir.path().toStdString();
    ASSERT_EQ(::chmod(dirName.c_str(), 0777), 0);
    const struct {
        const char* what;
        bool asNobody;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"0444, nobody's own", true, kNobody, 0444},
        {"0400, nobody's own", true, kNobody, 0400},
        {"0644, root's", true, 0, 0644},
        {"0444, root's, as root", false, 0, 0444},
        {"0555, nobody's, as root", false, kNobody, 0555},
        {"0000, as root", false, 0, 0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, original);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const struct stat before = StatOf(path);
        const auto run = RunAs(c.asNobody, [&] {
            const bool written = WritePrivateProfileString("KESTRAVA", "Top", "99", path);
            ProfileWriteBatch batch(path);
            const bool batched = batch.Write("KESTRAVA", "Top", "98");
            return Report(path, dir, written || batched || !batch.Commit());
        });
        if (!run.ran)
            GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.output, "refused\nKESTRAVA.INI\n" + original);
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, c.owner);
        ::unlink(path.c_str());
    }
    ::chmod(dirName.c_str(), 0700);
}

// Root saving a user's file, or a user saving a file it may write but does
// not own: the file keeps its owner, group and mode, so that its owner can
// still read and save it afterwards.
TEST_F(ProfileFile, WriteKeepsTheOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another user";
    const std::string dirName = dir.path().toStdString();
    ASSERT_EQ(::chmod(dirName.c_str(), 0777), 0);
    const struct {
        const char* what;
        bool asNobody;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool replaced; // a new file renamed over it (else written in place)
    } cases[] = {
        {"nobody's 0600, as root", false, kNobody, kNobody, 0600, true},
        {"nobody's 02640 of group 100, as root", false, kNobody, 100, 02640, true},
        {"root's 0664 of group nogroup, as nobody", true, 0, kNobody, 0664, false},
        {"nobody's own 0604", true, kNobody, kNobody, 0604, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, original);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const struct stat before = StatOf(path);
        const auto run = RunAs(c.asNobody, [&] {
            return Report(path, dir, WritePrivateProfileString("KESTRAVA", "Top", "123", path));
        });
        if (!run.ran)
            GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.output, "written\nKESTRAVA.INI\n"
                              "; keep me\r\n[KESTRAVA]\r\nTop=123\r\nOther=x\r\n");
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        ::unlink(path.c_str());
    }
    ::chmod(dirName.c_str(), 0700);
}

// A symbolic link is followed to the file it names only where that file is
// the running user's own, as the kernel's protected_symlinks does in shared
// folders; else the save is refused and both are left as they were.
TEST_F(ProfileFile, ALinkLeadsOnlyToAFileOfTheUserSaving) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another user";
    QTemporaryDir elsewhere;
    const std::string real = elsewhere.filePath(QStringLiteral("theirs.ini")).toStdString();
    const std::string dirName = dir.path().toStdString();
    ASSERT_EQ(::chmod(dirName.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.path().toLocal8Bit().constData(), 0777), 0);
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
    const struct {
        const char* what;
        bool asNobody;
        uid_t targetOwner;
        bool written;
    } cases[] = {
        {"root to nobody's file", false, kNobody, false},
        {"nobody to root's 0666 file", true, 0, false},
        {"nobody to its own file", true, kNobody, true},
        {"root to root's file", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(real, original);
        ASSERT_EQ(::chown(real.c_str(), c.targetOwner, c.targetOwner), 0);
        ASSERT_EQ(::chmod(real.c_str(), 0666), 0);
        const auto run = RunAs(c.asNobody, [&] {
            return Report(real, elsewhere, WritePrivateProfileString("KESTRAVA", "Top", "7", path));
        });
        if (!run.ran)
            GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.output,
                  c.written ? "written\ntheirs.ini\n; keep me\r\n[KESTRAVA]\r\nTop=7\r\nOther=x\r\n"
                            : "refused\ntheirs.ini\n" + original);
        EXPECT_TRUE(S_ISLNK(StatOf(path).st_mode));
        EXPECT_EQ(StatOf(real).st_uid, c.targetOwner);
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
    }
    ::chmod(dirName.c_str(), 0700);
}

TEST_F(ProfileFile, ABatchPutsAllItsWritesInTheFileAtOnce) {
    WriteBytes(path, original);
    const struct stat before = StatOf(path);
    {
        ProfileWriteBatch batch(path);
        ASSERT_TRUE(batch.Write("KESTRAVA", "Top", "1"));
        ASSERT_TRUE(batch.Write("kestrava", "NEW", " two "));
        ASSERT_TRUE(batch.Write("Second", "Top", "3"));
        EXPECT_FALSE(batch.Write("KESTRAVA", "Bad", "a\nb"));
        EXPECT_EQ(batch.Read("KESTRAVA", "new", "dflt"), " two ");
        EXPECT_EQ(batch.Read("KESTRAVA", "Other", "dflt"), "x");
        // Nothing reaches the file before the commit.
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
        ASSERT_TRUE(batch.Commit());
        EXPECT_TRUE(batch.Commit()) << "an empty batch has nothing to refuse";
    }
    EXPECT_EQ(ReadBytes(path), "; keep me\r\n[KESTRAVA]\r\nTop=1\r\nOther=x\r\nNEW=\" two \"\r\n"
                               "[Second]\r\nTop=3\r\n");
    EXPECT_NE(StatOf(path).st_ino, before.st_ino);
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});

    // A batch dropped without its commit leaves the file as it was.
    const std::string committed = ReadBytes(path);
    {
        ProfileWriteBatch batch(path);
        ASSERT_TRUE(batch.Write("KESTRAVA", "Top", "2"));
    }
    EXPECT_EQ(ReadBytes(path), committed);
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
}

// What a save killed in the middle left beside the file is removed; what
// could be anyone else's, or a save's still running, is not.
TEST_F(ProfileFile, LeftoversOfKilledSavesAreRemoved) {
    const std::string dirName = dir.path().toStdString();
    const auto file = [&](const std::string& name) { return dirName + "/" + name; };
    WriteBytes(path, original);
    for (const char* name : {"KESTRAVA.INI.saving-a1B2c3", "KESTRAVA.INI.saving-zzzzzz",
                             "KESTRAVA.INI.saving-locked", "KESTRAVA.INI.saving-abc12",
                             "KESTRAVA.INI.saving-abc1234", "KESTRAVA.INI.saving-ab.c12",
                             "KESTRAVA.INI.backup", "OTHER.INI.saving-a1B2c3",
                             "KESTRAVA.INI.saving-nobody"})
        WriteBytes(file(name), "x");
    ASSERT_EQ(::mkdir(file("KESTRAVA.INI.saving-folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(path.c_str(), file("KESTRAVA.INI.saving-link00").c_str()), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(file("KESTRAVA.INI.saving-nobody").c_str(), kNobody, kNobody), 0);
    }
    // A save still writing holds its new file locked.
    const FileDescriptor locked(::open(file("KESTRAVA.INI.saving-locked").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(locked.get(), LOCK_EX), 0);

    RemoveProfileLeftovers(path);
    QStringList kept = {"KESTRAVA.INI",
                        "KESTRAVA.INI.backup",
                        "KESTRAVA.INI.saving-ab.c12",
                        "KESTRAVA.INI.saving-abc12",
                        "KESTRAVA.INI.saving-abc1234",
                        "KESTRAVA.INI.saving-folder",
                        "KESTRAVA.INI.saving-link00",
                        "KESTRAVA.INI.saving-locked",
                        "OTHER.INI.saving-a1B2c3"};
    if (asRoot)
        kept.insert(8, "KESTRAVA.INI.saving-nobody");
    EXPECT_EQ(Entries(dir).join(QLatin1Char(' ')).toStdString(),
              kept.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(ReadBytes(path), original);
}

// A save of many keys killed at any moment leaves all the old values or all
// the new ones, of different lengths, and nothing that the next start does
// not remove.
TEST_F(ProfileFile, BatchSurvivesKillNine) {
    const std::string other = "[OTHER]\n" + std::string(4u << 20, 'x') + "\n";
    WriteBytes(path, other);
    static constexpr int kKeys = 17;
    const auto value = [](int set, int key) {
        return set ? std::to_string(1000000 + key) : std::to_string(key);
    };
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> moment(0, 40000);
    int mixed = 0;
    for (int round = 0; round < 40; ++round) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                ProfileWriteBatch batch(path);
                for (int key = 0; key < kKeys; ++key)
                    batch.Write("KESTRAVA", "Key" + std::to_string(key), value(i % 2, key));
                batch.Commit();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        int fromSet[2] = {0, 0};
        for (int key = 0; key < kKeys; ++key) {
            const std::string found =
                GetPrivateProfileString("KESTRAVA", "Key" + std::to_string(key), "", path);
            for (int set = 0; set < 2; ++set)
                fromSet[set] += found == value(set, key);
        }
        EXPECT_TRUE(fromSet[0] == kKeys || fromSet[1] == kKeys || (fromSet[0] + fromSet[1] == 0))
            << "round " << round << ": " << fromSet[0] << " old, " << fromSet[1] << " new";
        mixed += fromSet[0] != kKeys && fromSet[1] != kKeys;
        EXPECT_TRUE(ReadBytes(path).starts_with(other));
        RemoveProfileLeftovers(path);
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")}) << "round " << round;
        if (HasFailure())
            break;
    }
}

TEST_F(ProfileFile, FullDiskLeavesTheFileByteForByte) {
    // One block of the small file system, exactly: a longer text needs a
    // second block, which the full disk does not have.
    std::string full = "[KESTRAVA]\nTop=10\n[OTHER]\n";
    while (full.size() < 4096)
        full += std::string(std::min<std::size_t>(60, 4095 - full.size()), 'x') + "\n";
    ASSERT_EQ(full.size(), 4096u);
    const std::string dirName = dir.path().toStdString();
    const struct {
        const char* mode;
        bool inPlace; // the folder refuses new files, the file may be written
    } modes[] = {{"replacing the file", false}, {"writing in place", true}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // Root, who ignores the folder's mode, writes as nobody; nobody else can.
        if (m.inPlace && ::geteuid() != 0)
            GTEST_SKIP() << "needs root, to write as another user in a folder that refuses new files";
        const auto run = testsupport::RunOnSmallTmpfs(dirName, 1u << 20, [&]() -> std::string {
            WriteBytes(path, full);
            ::chmod(path.c_str(), 0666);
            if (!testsupport::FillFileSystem(dirName + "/filler"))
                return "cannot fill the file system";
            if (m.inPlace && (::chmod(dirName.c_str(), 0555) != 0 || !DropToNobody()))
                return "cannot drop to the user nobody";
            const bool written = WritePrivateProfileString("KESTRAVA", "Top", "1234567", path);
            return Report(path, dir, written);
        });
        if (!run.ran)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << run.skipReason;
        EXPECT_EQ(run.output, "refused\nKESTRAVA.INI filler\n" + full);
    }
}

TEST_F(ProfileFile, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
    const std::string dirName = dir.path().toStdString();
    const struct {
        const char* what;
        std::function<bool()> make; // puts it in place of the settings file
        std::function<bool()> unchanged;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0666) == 0; },
         [&] {
             struct stat st {};
             return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()) == 0; },
         [&] {
             char target[64] = {};
             return ::readlink(path.c_str(), target, sizeof target - 1) == 9 &&
                    std::string(target) == "/dev/zero";
         }},
        {"a 4 GiB sparse file",
         [&] {
             WriteBytes(path, "[KESTRAVA]\nTop=5\n");
             return ::truncate(path.c_str(), off_t{4} << 30) == 0;
         },
         [&] {
             struct stat st {};
             return ::stat(path.c_str(), &st) == 0 && st.st_size == off_t{4} << 30;
         }},
        {"a file one byte over the cap",
         [&] {
             WriteBytes(path, "[KESTRAVA]\nTop=5\n");
             return ::truncate(path.c_str(), static_cast<off_t>(kProfileMaxFileSize) + 1) == 0;
         },
         [&] {
             struct stat st {};
             return ::stat(path.c_str(), &st) == 0 &&
                    st.st_size == static_cast<off_t>(kProfileMaxFileSize) + 1;
         }},
        {"a directory", [&] { return ::mkdir(path.c_str(), 0755) == 0; },
         [&] {
             struct stat st {};
             return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        // In a child with a deadline: a read that blocks or aborts fails
        // this case instead of the whole test program.
        const auto run = testsupport::RunInChildProcess(
            [&] {
                const std::string top = GetPrivateProfileString("KESTRAVA", "Top", "dflt", path);
                const bool written = WritePrivateProfileString("KESTRAVA", "Top", "1", path);
                return top + (written ? " written" : " refused");
            },
            60);
        EXPECT_EQ(run.output, "dflt refused");
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
        std::filesystem::remove_all(path);
    }
}

// Where the folder refuses new files, the file is written in place; a kill
// at any moment must still leave the old text or the new one, whole. The
// values alternate between two of the same length, so either is the whole
// file.
TEST_F(ProfileFile, InPlaceWriteSurvivesKillNine) {
    const std::string other = "[OTHER]\n" + std::string(10u << 20, 'x') + "\n";
    const std::string oldText = "[KESTRAVA]\nTop=1\n" + other;
    const std::string newText = "[KESTRAVA]\nTop=2\n" + other;
    WriteBytes(path, oldText);
    const QByteArray dirName = dir.path().toLocal8Bit();
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dirName.constData(), 0555), 0);

    // About how long one save takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    const auto probe = testsupport::RunUnprivileged([&] {
        return WritePrivateProfileString("KESTRAVA", "Top", "1", path) ? "written" : "refused";
    });
    const auto saveTime = std::chrono::steady_clock::now() - start;
    if (!probe.ran) {
        ::chmod(dirName.constData(), 0700);
        GTEST_SKIP() << probe.skipReason;
    }
    ASSERT_EQ(probe.output, "written");

    std::mt19937 random(12345);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 2);
    for (int round = 0; round < 30; ++round) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!DropToNobody())
                ::_exit(2);
            for (int i = 0;; ++i)
                WritePrivateProfileString("KESTRAVA", "Top", i % 2 ? "1" : "2", path);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string after = ReadBytes(path);
        EXPECT_TRUE(after == oldText || after == newText)
            << "round " << round << ": " << after.size() << " bytes, begins "
            << after.substr(0, 20);
        if (HasFailure())
            break;
    }
    ::chmod(dirName.constData(), 0700);
}

TEST_F(ProfileFile, ALinkStaysALinkAndItsFileIsWritten) {
    QTemporaryDir elsewhere;
    const std::string real = elsewhere.filePath(QStringLiteral("settings.ini")).toStdString();
    WriteBytes(real, original);
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "dflt", path), "10");
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Top", "11", path));
    EXPECT_EQ(GetPrivateProfileString("KESTRAVA", "Top", "dflt", path), "11");
    char target[4096] = {};
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), real);
    EXPECT_EQ(ReadBytes(real), "; keep me\r\n[KESTRAVA]\r\nTop=11\r\nOther=x\r\n");
    EXPECT_EQ(Entries(elsewhere), QStringList{QStringLiteral("settings.ini")});
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("KESTRAVA.INI")});
}

TEST_F(ProfileFile, InvalidEntryIsRefusedWithoutTouchingTheFile) {
    EXPECT_FALSE(WritePrivateProfileString("KESTRAVA", "Top", "1\n[Evil]", path));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

} // namespace
