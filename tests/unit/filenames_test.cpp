#include "platform/filenames.h"

#include <gtest/gtest.h>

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

} // namespace
