#include "platform/filenames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(FileNames, EveryByteComesBackAsItWas) {
    const struct {
        const char* what;
        std::string bytes;
        QString shown; // as a person reads it
    } cases[] = {
        {"ASCII", "/home/me/kestrava/", QStringLiteral("/home/me/kestrava/")},
        {"UTF-8", "/opt/\xc3\xa9t\xc3\xa9/\xf0\x9f\x93\x88",
         QStringLiteral(u"/opt/été/\U0001F4C8")},
        {"a Latin-1 byte", "/tmp/lat\xe9n1/", QStringLiteral(u"/tmp/lat\uFFFDn1/")},
        {"overlong slash",
         "a\xc0\xaf"
         "b",
         QStringLiteral(u"a\uFFFD\uFFFDb")},
        {"encoded surrogate", "\xed\xa0\x80", QStringLiteral(u"\uFFFD\uFFFD\uFFFD")},
        {"cut-off sequence", "x\xe2\x82", QStringLiteral(u"x\uFFFD\uFFFD")},
        {"above U+10FFFF", "\xf4\x90\x80\x80", QStringLiteral(u"\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"lone continuation bytes", "\x80\xbf\xff", QStringLiteral(u"\uFFFD\uFFFD\uFFFD")},
        {"the replacement character itself", "\xef\xbf\xbd", QStringLiteral(u"\uFFFD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = FileNameToQString(c.bytes);
        EXPECT_EQ(QStringToFileName(name), c.bytes);
        EXPECT_EQ(FileNameForDisplay(name), c.shown);
    }
    // Valid UTF-8 is the plain text it spells, as Qt has it.
    EXPECT_EQ(FileNameToQString("/opt/\xc3\xa9t\xc3\xa9"),
              QString::fromUtf8("/opt/\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(QStringToFileName(QStringLiteral(u"/opt/été")), "/opt/\xc3\xa9t\xc3\xa9");
}

// Sets (or, with nothing, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsPlaces, EachUsersFileIsInTheirConfigFolderAPortableOneBesideTheProgram) {
    const struct {
        const char* what;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::string userFile;
    } cases[] = {
        {"XDG_CONFIG_HOME set", "/srv/cfg", "/home/ann", "/srv/cfg/kestrava/KESTRAVA.INI"},
        {"unset", std::nullopt, "/home/ann", "/home/ann/.config/kestrava/KESTRAVA.INI"},
        {"empty", "", "/home/ann", "/home/ann/.config/kestrava/KESTRAVA.INI"},
        {"relative, so ignored", "cfg", "/home/ann", "/home/ann/.config/kestrava/KESTRAVA.INI"},
        {"HOME with a trailing slash", std::nullopt, "/home/ann/",
         "/home/ann/.config/kestrava/KESTRAVA.INI"},
        {"HOME the root folder", std::nullopt, "/", "/.config/kestrava/KESTRAVA.INI"},
        {"a folder name that is no UTF-8", "/srv/lat\xe9n1", "/home/ann",
         "/srv/lat\xe9n1/kestrava/KESTRAVA.INI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv config("XDG_CONFIG_HOME", c.xdgConfigHome);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(QStringToFileName(SettingsFilePath(SettingsPlace::UserConfig,
                                                     QStringLiteral("/opt/kestrava/"))),
                  c.userFile);
        EXPECT_EQ(QStringToFileName(SettingsFilePath(SettingsPlace::BesideExecutable,
                                                     QStringLiteral("/opt/kestrava/"))),
                  "/opt/kestrava/KESTRAVA.INI");
    }
}

TEST(SettingsPlaces, FoldersMadeForTheFileAreTheOwnersAloneAndOthersKeepTheirModes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = QStringToFileName(dir.path());
    ASSERT_EQ(::mkdir((root + "/home").c_str(), 0755), 0);
    ::chmod((root + "/home").c_str(), 0755); // whatever the umask
    MakeFoldersFor(FileNameToQString(root + "/home/.config/kestrava/KESTRAVA.INI"));
    const auto mode = [&](const std::string& path) {
        struct stat st {};
        return ::stat((root + path).c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode("/home"), 0755);
    EXPECT_EQ(mode("/home/.config"), 0700);
    EXPECT_EQ(mode("/home/.config/kestrava"), 0700);
    EXPECT_EQ(mode("/home/.config/kestrava/KESTRAVA.INI"), -1) << "only folders are made";
    // Again, with everything there: nothing changes.
    ::chmod((root + "/home/.config").c_str(), 0750);
    MakeFoldersFor(FileNameToQString(root + "/home/.config/kestrava/KESTRAVA.INI"));
    EXPECT_EQ(mode("/home/.config"), 0750);
}

} // namespace
