#include "text/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LookupCase {
    const char* what;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> value;
};

TEST(ProfileLookup, ReadsValuesAsTheSystemReturnsThem) {
    const LookupCase cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"blanks around key and value", "[S]\n \t k \t= \t v w \t\n", "S", "k", "v w"},
        {"blanks around the header", "  [ S ]  \nk=v\n", "S", "k", "v"},
        {"blanks in the caller's names", "[S]\nk=v\n", " S\t", "\tk ", "v"},
        {"double quotes", "[S]\nk=\"  v \"\n", "S", "k", "  v "},
        {"single quotes", "[S]\nk='v'\n", "S", "k", "v"},
        {"quotes inside blanks", "[S]\nk=  \"v\"  \n", "S", "k", "v"},
        {"mismatched quotes", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
        {"only one pair goes", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
        {"a lone quote", "[S]\nk=\"\n", "S", "k", "\""},
        {"empty quotes", "[S]\nk=''\n", "S", "k", ""},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"equals sign in value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"case of section and key", "[kestrava]\nTOP=5\n", "KESTRAVA", "Top", "5"},
        {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first section wins", "[S]\na=1\n[s]\nk=2\n", "S", "k", std::nullopt},
        {"first section's key", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
        {"key in another section", "[A]\nk=1\n[S]\n", "S", "k", std::nullopt},
        {"key before every section", "k=1\n[S]\n", "S", "k", std::nullopt},
        {"missing section", "[A]\nk=1\n", "S", "k", std::nullopt},
        {"section name is not a prefix", "[SS]\nk=1\n", "S", "k", std::nullopt},
        {"key name is not a prefix", "[S]\nkk=1\n", "S", "k", std::nullopt},
        {"comment", "[S]\n;k=1\n", "S", "k", std::nullopt},
        {"indented comment", "[S]\n  ; k=1\nk=2\n", "S", "k", "2"},
        {"line without equals sign", "[S]\nk\nk=3\n", "S", "k", "3"},
        {"CRLF", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"CRLF and trailing blanks", "[S]\r\nk=v  \r\n", "S", "k", "v"},
        {"no final line break", "[S]\nk=v", "S", "k", "v"},
        {"final lone CR", "[S]\nk=v\r", "S", "k", "v"},
        {"text after the header", "[S] ; options\nk=v\n", "S", "k", "v"},
        {"8-bit bytes kept", "[S]\nk=\xe9\xff\x80\n", "S", "k", "\xe9\xff\x80"},
        {"empty file", "", "S", "k", std::nullopt},
        {"blank key asked", "[S]\n=v\n", "S", " ", std::nullopt},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(ProfileLookup(c.text, c.section, c.key), c.value) << c.what;
}

TEST(ProfileLookup, CutsValuesTo1023CharactersAfterRemovingQuotes) {
    const std::string longValue(1500, 'x');
    EXPECT_EQ(ProfileLookup("[S]\nk=" + longValue + "\n", "S", "k"), std::string(1023, 'x'));

    const std::string exact(1023, 'y');
    EXPECT_EQ(ProfileLookup("[S]\nk=\"" + exact + "\"\n", "S", "k"), exact);
}

struct UpdateCase {
    const char* what;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

TEST(ProfileUpdate, ChangesOnlyWhatItMust) {
    const UpdateCase cases[] = {
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"existing key keeps its spelling and blanks", "[S]\n  TOP = 5  \nx=1\n", "s", "Top", "7",
         "[S]\n  TOP = 7\nx=1\n"},
        {"existing key in a CRLF file", "; hi\r\n[S]\r\nk=1\r\nj=2\r\n", "S", "k", "10",
         "; hi\r\n[S]\r\nk=10\r\nj=2\r\n"},
        {"missing key goes after the section's last key",
         "[S]\na=1\n; note\nb=2\n\n; next\n[T]\nc=3\n", "S", "k", "v",
         "[S]\na=1\n; note\nb=2\nk=v\n\n; next\n[T]\nc=3\n"},
        {"missing key in a section without keys", "[S]\n\n[T]\n", "S", "k", "v",
         "[S]\nk=v\n\n[T]\n"},
        {"missing key, CRLF", "[S]\r\na=1\r\n", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
        {"missing key after an unterminated last line", "[S]\na=1", "S", "k", "v",
         "[S]\na=1\nk=v\n"},
        // A lone CR ends a line like any other break.
        {"missing key after a final lone CR", "[S]\r\na=1\r", "S", "k", "v", "[S]\r\na=1\rk=v\r\n"},
        {"missing section goes at the end", "[A]\nx=1\n", "S", "k", "v", "[A]\nx=1\n[S]\nk=v\n"},
        {"missing section, CRLF, no final break", "[A]\r\nx=1", "S", "k", "v",
         "[A]\r\nx=1\r\n[S]\r\nk=v\r\n"},
        {"first of duplicate sections", "[S]\na=1\n[S]\nk=2\n", "S", "k", "3",
         "[S]\na=1\nk=3\n[S]\nk=2\n"},
        {"first of duplicate keys", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
        {"unknown lines and bytes kept", "junk\n[S]\nnoequals\n\xff\xfe=\x01\nk=1\n", "S", "k", "2",
         "junk\n[S]\nnoequals\n\xff\xfe=\x01\nk=2\n"},
        {"value with outer blanks is quoted", "[S]\nk=1\n", "S", "k", " v ", "[S]\nk=\" v \"\n"},
        {"quoted value is quoted again", "[S]\n", "S", "k", "'v'", "[S]\nk=\"'v'\"\n"},
        {"empty value", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
        {"caller's blanks around names go", "", " S ", " k ", "v", "[S]\nk=v\n"},
    };
    for (const UpdateCase& c : cases) {
        const std::string after = ProfileUpdate(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(ProfileLookup(after, c.section, c.key), c.value) << c.what;
    }
}

// A save writes many keys of one section in a row; each write after the
// first looks only from where the one before found the section, and must
// give what the writes give one by one.
TEST(ProfileUpdate, ARunOfWritesToOneSectionIsEachWriteInTurn) {
    const struct {
        const char* what;
        std::string before;
        std::vector<std::pair<std::string, std::string>> writes; // to section S
        std::string after;
    } cases[] = {
        {"byte-order mark, blanks before the header, the first of two sections",
         "\xEF\xBB\xBF  [S]\na=1\n[S]\nk=2\n",
         {{"k", "3"}, {"a", "4"}, {"new", "5"}},
         "\xEF\xBB\xBF  [S]\na=4\nk=3\nnew=5\n[S]\nk=2\n"},
        {"the section made by the first write", "[A]\r\nx=1", {{"k", "1"}, {"j", "2"}, {"k", "3"}},
         "[A]\r\nx=1\r\n[S]\r\nk=3\r\nj=2\r\n"},
        {"headers in values before it", "[A]\nv=[S]\nw= [S]\n[S]\nk=1\n", {{"k", "22"}, {"K", "3"}},
         "[A]\nv=[S]\nw= [S]\n[S]\nk=3\n"},
        {"lone CRs", "[S]\ra=1\r", {{"b", "2"}, {"a", "3"}}, "[S]\ra=3\rb=2\r"},
    };
    for (const auto& c : cases) {
        std::string text = c.before;
        std::size_t sectionAt = std::string::npos;
        for (const auto& [key, value] : c.writes)
            ProfileUpdateInPlace(text, "S", key, value, sectionAt);
        EXPECT_EQ(text, c.after) << c.what;
    }
}

TEST(ProfileUpdate, KeepsEveryOtherValueOfAFile) {
    const std::string before = "; Kestrava\r\n"
                               "[Other]\r\n"
                               "Top=1\r\n"
                               "[KESTRAVA]\r\n"
                               "Top=10\r\n"
                               "Unknown = 'kept'\r\n"
                               "Left=20\r\n"
                               "\r\n"
                               "[Last]\r\n"
                               "Left=3\r\n";
    std::string text = before;
    text = ProfileUpdate(text, "KESTRAVA", "Top", "-5");
    text = ProfileUpdate(text, "KESTRAVA", "Width", "300");
    text = ProfileUpdate(text, "New", "Height", "200");
    EXPECT_EQ(text, "; Kestrava\r\n"
                    "[Other]\r\n"
                    "Top=1\r\n"
                    "[KESTRAVA]\r\n"
                    "Top=-5\r\n"
                    "Unknown = 'kept'\r\n"
                    "Left=20\r\n"
                    "Width=300\r\n"
                    "\r\n"
                    "[Last]\r\n"
                    "Left=3\r\n"
                    "[New]\r\n"
                    "Height=200\r\n");
    EXPECT_EQ(ProfileLookup(text, "Other", "Top"), "1");
    EXPECT_EQ(ProfileLookup(text, "kestrava", "unknown"), "kept");
    EXPECT_EQ(ProfileLookup(text, "Last", "Left"), "3");
    // Writing the same value again changes nothing.
    EXPECT_EQ(ProfileUpdate(text, "KESTRAVA", "Width", "300"), text);
}

// Files edited by hand, as Windows' own profile functions read them. Where
// Windows itself loses the values (the byte-order mark: a section header on
// the first line is not found there, and a write appends a second one), the
// values are kept instead.
TEST(ProfileText, HandEditedFilesReadAndWriteAsOnWindows) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> top; // what reading "Top" gives
        std::string afterWrite;         // the text after writing Top=9
    } cases[] = {
        {"UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[KESTRAVA]\r\nTop=5\r\n",
         "5", "\xEF\xBB\xBF[KESTRAVA]\r\nTop=9\r\n"},
        {"byte-order mark and nothing else", "\xEF\xBB\xBF", std::nullopt,
         "\xEF\xBB\xBF[KESTRAVA]\nTop=9\n"},
        {"CR CR LF: a break, then an empty line", "[KESTRAVA]\r\r\nTop=5\r\r\nLeft=3\r\r\n", "5",
         "[KESTRAVA]\r\r\nTop=9\r\r\nLeft=3\r\r\n"},
        {"CR-only lines", "[KESTRAVA]\rTop=5\rLeft=3", "5", "[KESTRAVA]\rTop=9\rLeft=3"},
        {"new key in a CR-only file", "[KESTRAVA]\rLeft=3", std::nullopt,
         "[KESTRAVA]\rLeft=3\rTop=9\r"},
        {"key name without \"=\" before the real key", "[KESTRAVA]\nTop\nTop=5\n", "5",
         "[KESTRAVA]\nTop\nTop=9\n"},
        {"only a key name without \"=\"", "[KESTRAVA]\nTop\n", std::nullopt,
         "[KESTRAVA]\nTop=9\nTop\n"},
        {"section line with a second \"]\"", "[KESTRAVA]]\nTop=5\n", "5", "[KESTRAVA]]\nTop=9\n"},
        {"text after the first \"]\"", "[KESTRAVA] x]\nTop=5\n", "5", "[KESTRAVA] x]\nTop=9\n"},
        {"NUL inside a value", "[KESTRAVA]\nTop=5\0junk\nLeft=3\n"s, "5",
         "[KESTRAVA]\nTop=9\nLeft=3\n"},
        {"trailing form feed", "[KESTRAVA]\nTop=5\f\n", "5", "[KESTRAVA]\nTop=9\n"},
        {"vertical tabs around the value", "[KESTRAVA]\nTop=\v5\v\n", "5", "[KESTRAVA]\nTop=\v9\n"},
        {"form feed around the key", "[KESTRAVA]\n\fTop\f=5\n", "5", "[KESTRAVA]\n\fTop\f=9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProfileLookup(c.text, "KESTRAVA", "Top"), c.top);
        const std::string after = ProfileUpdate(c.text, "KESTRAVA", "Top", "9");
        EXPECT_EQ(after, c.afterWrite);
        EXPECT_EQ(ProfileLookup(after, "KESTRAVA", "Top"), "9");
        // A further key lands in the same section and keeps the rest.
        const std::string more = ProfileUpdate(after, "KESTRAVA", "Width", "300");
        EXPECT_EQ(ProfileLookup(more, "KESTRAVA", "Width"), "300");
        EXPECT_EQ(ProfileLookup(more, "KESTRAVA", "Top"), "9");
    }
}

TEST(ProfileUpdate, RefusesEntriesThatWouldNotReadBack) {
    const std::string text = "[S]\nk=1\n";
    const struct {
        const char* section;
        const char* key;
        std::string_view value;
    } bad[] = {
        {"S", "k", "a\nb"},
        {"S", "k", "a\rb"},
        {"S", "a=b", "v"},
        {"S", "[x]", "v"},
        {"S", ";x", "v"},
        {"S", " ", "v"},
        {"", "k", "v"},
        {"a]b", "k", "v"},
        {"a\nb", "k", "v"},
        {"S", "k\n", "v"},
        {"S", "k", std::string_view("a\0b", 3)},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(ProfileEntryValid(b.section, b.key, b.value)) << b.section << '/' << b.key;
        EXPECT_EQ(ProfileUpdate(text, b.section, b.key, b.value), text)
            << b.section << '/' << b.key;
    }
    EXPECT_TRUE(ProfileEntryValid("Colors - Background", "a[b]", "\"x\"=;"));
}

} // namespace
