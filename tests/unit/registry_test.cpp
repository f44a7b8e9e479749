#include "platform/errors.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

struct FakeValue {
    TRegDataType type;
    std::vector<unsigned char> bytes;
    bool fetchFails = false;
};

// A dynamic-data tree held in memory, recording what it was asked.
class FakeDynData : public TDynDataSource {
public:
    std::set<std::string> keys{"", "PerfStats", "PerfStats\\StatData", "PerfStats\\StartSrv",
                               "PerfStats\\StatData\\Sub"};
    std::map<std::pair<std::string, std::string>, FakeValue> values;
    int infoCalls = 0;

    bool KeyExists(const std::string& key) override { return keys.count(key) != 0; }
    std::optional<TRegDataInfo> GetDataInfo(const std::string& key,
                                            const std::string& name) override {
        ++infoCalls;
        const auto it = values.find({key, name});
        if (it == values.end())
            return std::nullopt;
        return TRegDataInfo{it->second.type, static_cast<int>(it->second.bytes.size())};
    }
    bool GetData(const std::string& key, const std::string& name, void* buffer, int size) override {
        const FakeValue& v = values.at({key, name});
        // A failing fetch scribbles first, as a half-done system call might.
        std::memset(buffer, 0xEE, static_cast<std::size_t>(size));
        if (v.fetchFails)
            return false;
        if (!v.bytes.empty())
            std::memcpy(buffer, v.bytes.data(), std::min<std::size_t>(v.bytes.size(), size));
        return true;
    }
};

TEST(Registry, OpenKeyFollowsSeparatorsAndKeepsTheKeyOnFailure) {
    FakeDynData data;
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
        EXPECT_EQ(reg.OpenKey(s.key, s.canCreate), s.opens) << s.key;
        EXPECT_EQ(reg.CurrentPath(), QString::fromLatin1(s.pathAfter)) << s.key;
    }
    EXPECT_EQ(data.keys.count("PerfStats\\New"), 0u);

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
        FakeValue value;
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
        FakeDynData data;
        if (c.present)
            data.values[{"PerfStats\\StatData", c.name}] = c.value;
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
    FakeDynData data;
    data.values[{"", "Four"}] = {TRegDataType::rdBinary, {1, 2, 3, 4}};
    data.values[{"PerfStats\\StatData", "Four"}] = {TRegDataType::rdBinary, {1, 2, 3, 4}};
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
    EXPECT_EQ(data.infoCalls, 0);
}

} // namespace
