#include "platform/errors.h"
#include "platform/inifile.h"
#include "support/readonly_mount.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

class IniFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void Write(const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Bytes() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("KESTRAVA.INI"));
};

TEST_F(IniFile, ReadIntegerTakesTheHexPrefixesAndFallsBackToTheDefault) {
    const struct {
        const char* stored; // nullptr: no such key
        std::int32_t value;
    } cases[] = {
        {"0x1E", 30},       {"0X1e", 30},        {"$1E", 30},
        {"  0x1E  ", 30},   {"0xFFFFFFFF", -1},  {"-2147483633", -2147483633},
        {"'42'", 42},       {"0x", 60},          {"0x-1", 60},
        {"-0x1E", 60},      {"+0x1E", 60},       {"00x1E", 60},
        {"1E", 60},         {"abc", 60},         {"", 60},
        {"2147483648", 60}, {"0x123456789", 60}, {nullptr, 60},
    };
    for (const auto& c : cases) {
        Write(c.stored ? QByteArray("[KESTRAVA]\nPlotSeconds=") + c.stored + "\n"
                       : QByteArray("[KESTRAVA]\n"));
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("KESTRAVA"), QStringLiteral("PlotSeconds"), 60),
                  c.value)
            << (c.stored ? c.stored : "<missing>");
    }
}

TEST_F(IniFile, ReadBoolIsAnyIntegerButZero) {
    const struct {
        const char* stored;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    } cases[] = {
        {"1", true, true},    {"2", true, true},     {"-1", true, true},
        {"$0", false, false}, {"0", false, false},   {"0x0", false, false},
        {"yes", false, true}, {"true", false, true}, {"", false, true},
    };
    for (const auto& c : cases) {
        Write(QByteArray("[KESTRAVA]\nStayOnTop=") + c.stored + "\n");
        const TIniFile ini(path);
        const QString section = QStringLiteral("KESTRAVA"), key = QStringLiteral("StayOnTop");
        EXPECT_EQ(ini.ReadBool(section, key, false), c.whenDefaultFalse) << c.stored;
        EXPECT_EQ(ini.ReadBool(section, key, true), c.whenDefaultTrue) << c.stored;
    }
}

TEST_F(IniFile, WritesSignedDecimalsAndOneOrZero) {
    TIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    const QString s = QStringLiteral("KESTRAVA");
    ini.WriteInteger(s, QStringLiteral("Colors - Background"), -2147483633);
    ini.WriteInteger(s, QStringLiteral("Colors - Send"), 255);
    ini.WriteBool(s, QStringLiteral("StayOnTop"), true);
    ini.WriteBool(s, QStringLiteral("Legend"), false);
    EXPECT_EQ(Bytes(), "[KESTRAVA]\n"
                       "Colors - Background=-2147483633\n"
                       "Colors - Send=255\n"
                       "StayOnTop=1\n"
                       "Legend=0\n");
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Colors - Background"), 0), -2147483633);
}

TEST_F(IniFile, StringsAreBytesBothWays) {
    Write("[KESTRAVA]\nName=caf\xe9 \xff\n");
    TIniFile ini(path);
    const QString s = QStringLiteral("KESTRAVA");
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Name"), QString()),
              QString::fromLatin1("caf\xe9 \xff"));
    ini.WriteString(s, QStringLiteral("Other"), QString::fromLatin1("\xe0\xb5"));
    EXPECT_EQ(Bytes(), "[KESTRAVA]\nName=caf\xe9 \xff\nOther=\xe0\xb5\n");
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Missing"), QStringLiteral("def")),
              QStringLiteral("def"));
}

TEST_F(IniFile, RefusedWriteRaisesUnableToWrite) {
    const QByteArray before = "[KESTRAVA]\r\nTop=1\r\n";
    Write(before);
    for (const QString& readOnly : {dir.path(), path}) {
        const auto run = testsupport::RunWithReadOnly(readOnly.toStdString(), [&]() -> std::string {
            TIniFile ini(path);
            try {
                ini.WriteInteger(QStringLiteral("KESTRAVA"), QStringLiteral("Top"), 2);
            } catch (const EConvertError&) {
                return "wrong error class";
            } catch (const Exception& e) {
                return e.Message().toStdString();
            }
            return "no error";
        });
        if (!run.ran)
            GTEST_SKIP() << "cannot make a read-only mount here: " << run.skipReason;
        EXPECT_EQ(run.output, ("Unable to write to " + path).toStdString())
            << readOnly.toStdString();
        EXPECT_EQ(Bytes(), before);
    }
}

// A save as the program makes it: an update of many keys. A read-only file
// (no write permission, for its owner as for root) refuses the first write,
// so nothing is gathered; a full disk refuses the update when it is put in
// the file. The file is as it was either way.
TEST_F(IniFile, RefusedUpdateRaisesUnableToWriteAtTheFirstWriteOrAtTheEnd) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as root and as nobody";
    const QByteArray before = "[KESTRAVA]\r\nTop=1\r\n";
    const auto save = [&]() -> std::string {
        TIniFile ini(path);
        const QString s = QStringLiteral("KESTRAVA");
        std::string done;
        try {
            ini.BeginUpdate();
            ini.WriteInteger(s, QStringLiteral("Top"), 2);
            done += "Top ";
            ini.WriteBool(s, QStringLiteral("Legend"), false);
            done += "Legend ";
            ini.UpdateFile();
            done += "updated";
        } catch (const Exception& e) {
            done += e.Message().toStdString();
        }
        return done + "\n" + Bytes().toStdString();
    };
    const std::string refused = ("Unable to write to " + path).toStdString();
    const QByteArray dirName = dir.path().toLocal8Bit();
    ASSERT_EQ(::chmod(dirName.constData(), 0777), 0);
    for (const bool asNobody : {true, false}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as root");
        Write(before);
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
        const auto run = asNobody ? testsupport::RunUnprivileged(save)
                                  : testsupport::RunInChildProcess(save, 60);
        if (!run.ran)
            GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.output, refused + "\n" + before.toStdString());
        QFile::remove(path);
    }
    ::chmod(dirName.constData(), 0700);

    const auto full =
        testsupport::RunOnSmallTmpfs(dir.path().toStdString(), 1u << 20, [&]() -> std::string {
            Write(before);
            if (!testsupport::FillFileSystem(dir.filePath(QStringLiteral("filler")).toStdString()))
                return "cannot fill the file system";
            return save();
        });
    if (!full.ran)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << full.skipReason;
    EXPECT_EQ(full.output, "Top Legend " + refused + "\n" + before.toStdString());
}

TEST_F(IniFile, FullDiskRaisesUnableToWrite) {
    const QByteArray before = "[KESTRAVA]\r\nTop=1\r\n";
    const auto run =
        testsupport::RunOnSmallTmpfs(dir.path().toStdString(), 1u << 20, [&]() -> std::string {
            Write(before);
            if (!testsupport::FillFileSystem(dir.filePath(QStringLiteral("filler")).toStdString()))
                return "cannot fill the file system";
            TIniFile ini(path);
            try {
                ini.WriteInteger(QStringLiteral("KESTRAVA"), QStringLiteral("Top"), 2);
            } catch (const Exception& e) {
                return e.Message().toStdString() + "\n" + Bytes().toStdString();
            }
            return "no error";
        });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << run.skipReason;
    EXPECT_EQ(run.output,
              ("Unable to write to " + path).toStdString() + "\n" + before.toStdString());
}

} // namespace
