#include "platform/errors.h"
#include "platform/registry.h"
#include "support/fake_dyndata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Value = FakeDynData::Value;

// Keys from the root down; each holds "Where", a value that says which key it is.
const char* const kKeys[] = {"", "PerfStats", "PerfStats\\StatData", "PerfStats\\StartSrv",
                             "PerfStats\\StatData\\Sub"};

FakeDynData Tree() {
    FakeDynData data;
    std::uint32_t where = 0;
    for (const char* key : kKeys)
        data.SetDword(key, "Where", 100 + where++);
    return data;
}

// The "Where" of `path`, as Tree() set it.
std::uint32_t WhereOf(const char* path) {
    std::uint32_t where = 100;
    for (const char* key : kKeys) {
        if (std::string(key) == path)
            return where;
        ++where;
    }
    return 0;
}

TEST(Registry, OpenKeyFollowsSeparatorsAndKeepsTheKeyOnFailure) {
    FakeDynData data = Tree();
    TRegistry reg(data);
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    // Nothing lives under the default root.
    EXPECT_FALSE(reg.OpenKey("\\PerfStats", false));
    reg.SetRootKey(HKEY_DYN_DATA);
    EXPECT_EQ(reg.RootKey(), HKEY_DYN_DATA);

    struct Step {
        const char* key;
        bool canCreate;
        bool opens;
        const char* pathAfter;
    } steps[] = {
        {"PerfStats", false, true, "PerfStats"}, // relative with nothing open: from the root
        {"StatData", false, true, "PerfStats\\StatData"},
        {"Sub", false, true, "PerfStats\\StatData\\Sub"},
        {"StatData", false, false, "PerfStats\\StatData\\Sub"}, // relative: Sub\StatData
        {"\\PerfStats\\Missing", false, false, "PerfStats\\StatData\\Sub"},
        {"\\PerfStats\\StartSrv", false, true, "PerfStats\\StartSrv"},
        {"\\PerfStats\\StatData\\", false, true, "PerfStats\\StatData"},
        {"\\PerfStats\\New", true, false, "PerfStats\\StatData"}, // read-only: never created
        {"\\PerfStats", true, true, "PerfStats"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(reg.OpenKey(s.key, s.canCreate), s.opens);
        EXPECT_EQ(reg.CurrentPath(), QString::fromLatin1(s.pathAfter));
        // Reads go to the key that is current, also the one a failure kept.
        std::uint32_t where = 0;
        EXPECT_EQ(reg.ReadBinaryData("Where", &where, sizeof where), 4);
        EXPECT_EQ(where, WhereOf(s.pathAfter));
    }
    EXPECT_EQ(data.values.count("PerfStats\\New"), 0u);

    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), QString());
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    reg.SetRootKey(HKEY_DYN_DATA);
    EXPECT_EQ(reg.CurrentPath(), QString()) << "changing the root closes the key";
}

TEST(Registry, ReadBinaryDataCopiesSmallBinaryValuesAndRejectsTheRest) {
    using T = TRegDataType;
    struct Case {
        const char* name;
        Value value;
        bool present;
        int returned;
        std::uint32_t fieldAfter;
        const char* error; // nullptr: no error
    } cases[] = {
        {"Four", {T::rdBinary, {1, 2, 3, 4}}, true, 4, 0x04030201, nullptr},
        {"Two", {T::rdBinary, {0x34, 0x12}}, true, 2, 0xAAAA1234, nullptr},
        {"Empty", {T::rdBinary, {}}, true, 0, 0xAAAAAAAA, nullptr},
        {"Missing", {}, false, 0, 0xAAAAAAAA, nullptr},
        {"Big", {T::rdBinary, {1, 2, 3, 4, 5}}, true, 0, 0xAAAAAAAA, "Invalid data type for 'Big'"},
        {"Int", {T::rdInteger, {1, 0, 0, 0}}, true, 0, 0xAAAAAAAA, "Invalid data type for 'Int'"},
        {"Str", {T::rdString, {'a', 0}}, true, 0, 0xAAAAAAAA, "Invalid data type for 'Str'"},
        {"Unk", {T::rdUnknown, {1}}, true, 0, 0xAAAAAAAA, "Invalid data type for 'Unk'"},
        {"KERNEL\\CPUUsage",
         {T::rdExpandString, {1}},
         true,
         0,
         0xAAAAAAAA,
         "Invalid data type for 'KERNEL\\CPUUsage'"},
        {"Gone",
         {T::rdBinary, {1, 2, 3, 4}, true},
         true,
         0,
         0xAAAAAAAA,
         "Failed to get data for 'Gone'"},
    };
    for (const Case& c : cases) {
        FakeDynData data = Tree();
        if (c.present)
            data.Set("PerfStats\\StatData", c.name, c.value);
        TRegistry reg(data);
        reg.SetRootKey(HKEY_DYN_DATA);
        ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
        std::uint32_t field = 0xAAAAAAAA;
        if (c.error) {
            try {
                reg.ReadBinaryData(c.name, &field, sizeof field);
                ADD_FAILURE() << c.name << ": no error raised";
            } catch (const ERegistryException& e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
            }
        } else {
            EXPECT_EQ(reg.ReadBinaryData(c.name, &field, sizeof field), c.returned) << c.name;
        }
        EXPECT_EQ(field, c.fieldAfter) << c.name;
    }
}

TEST(Registry, ReadWithNoKeyOpenReadsNothing) {
    FakeDynData data = Tree();
    data.SetDword("", "Four", 0x04030201);
    data.SetDword("PerfStats\\StatData", "Four", 0x04030201);
    TRegistry reg(data);
    reg.SetRootKey(HKEY_DYN_DATA);
    std::uint32_t field = 7;
    EXPECT_EQ(reg.ReadBinaryData("Four", &field, sizeof field), 0);
    ASSERT_FALSE(reg.OpenKey("\\Nowhere", false));
    EXPECT_EQ(reg.ReadBinaryData("Four", &field, sizeof field), 0);
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    reg.CloseKey();
    EXPECT_EQ(reg.ReadBinaryData("Four", &field, sizeof field), 0);
    EXPECT_EQ(field, 7u);
    EXPECT_TRUE(data.asked.empty());
}

TEST(Registry, NamesOutsideAsciiReachTheSourceAsUtf8) {
    FakeDynData data = Tree();
    data.SetDword("PerfStats\\Gr\xc3\xb6\xc3\x9f"
                  "e",
                  "Z\xc3\xa4hler \xe2\x82\xac", 0x0A0B0C0D);
    TRegistry reg(data);
    reg.SetRootKey(HKEY_DYN_DATA);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\PerfStats\\Gr\u00f6\u00dfe"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("PerfStats\\Gr\u00f6\u00dfe"));
    std::uint32_t field = 0;
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Z\u00e4hler \u20ac"), &field, sizeof field), 4);
    EXPECT_EQ(field, 0x0A0B0C0Du);
}

} // namespace
