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

TEST_F(ProfileFile, WritesInPlaceWhereTheDirectoryRefusesNewFiles) {
    WriteBytes(path, original);
    const QByteArray dirName = dir.path().toLocal8Bit();
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dirName.constData(), 0555), 0);
    const auto run = testsupport::RunUnprivileged([&] {
        return WritePrivateProfileString("KESTRAVA", "Top", "99", path) ? "written" : "refused";
    });
    ::chmod(dirName.constData(), 0700);
    if (!run.ran)
        GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.output, "written");
    EXPECT_EQ(ReadBytes(path), "; keep me\r\n[KESTRAVA]\r\nTop=99\r\nOther=x\r\n");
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
    ASSERT_TRUE(WritePrivateProfileString("KESTRAVA", "Top", "11", path));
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
