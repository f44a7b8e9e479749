#include "platform/profile.h"
#include "support/readonly_mount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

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
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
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

TEST_F(ProfileFile, InvalidEntryIsRefusedWithoutTouchingTheFile) {
    EXPECT_FALSE(WritePrivateProfileString("KESTRAVA", "Top", "1\n[Evil]", path));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

} // namespace
