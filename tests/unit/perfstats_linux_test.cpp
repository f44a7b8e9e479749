#include "platform/perfstats_linux.h"

#include "platform/registry.h"
#include "support/proc_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using testsupport::TempTree;

namespace {

using Value = std::optional<std::uint32_t>;

Value Read(TRegistry& reg, const char* name) {
    std::uint32_t field = 0;
    if (reg.ReadBinaryData(name, &field, sizeof field) == 0)
        return std::nullopt;
    return field;
}

TEST(PerfStatsLinux, EveryReadAnswersFromTheLastSnapshot) {
    TempTree tree("manycore");
    TPerfStatsLinux source(tree.root());
    TRegistry reg(source);
    reg.SetRootKey(HKEY_DYN_DATA);
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), std::nullopt) << "before any snapshot";

    source.TakeSnapshot();
    tree.Bump("eno1", 10, 20);
    // Changes after the snapshot belong to the next one, however often a
    // value is read.
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(0));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(0));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesRecvd"), Value(0));
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(5));
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(5));

    source.TakeSnapshot();
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(20));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesRecvd"), Value(10));
    // No time passed in the file since the usage was read.
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(0));

    // The start requests answer and change nothing.
    std::uint32_t reply = 7;
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StartSrv", false));
    EXPECT_EQ(reg.ReadBinaryData("KERNEL", &reply, sizeof reply), 4);
    EXPECT_EQ(reply, 0u);
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(20));
}

// A tick that shows no processor line leaves /proc/stat unread: the times
// come from the first read of the usage, not from the snapshot.
TEST(PerfStatsLinux, TheProcessorTimesAreReadWhenASnapshotFirstAsksForTheUsage) {
    TempTree tree("ppp");
    tree.Put("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n");
    TPerfStatsLinux source(tree.root());
    TRegistry reg(source);
    reg.SetRootKey(HKEY_DYN_DATA);
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    source.TakeSnapshot();
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(0));
    source.TakeSnapshot();
    tree.Put("proc/stat", "cpu  100 0 0 300 0 0 0 0 0 0\n");
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(25));
    // Read once per snapshot: the rest of it answers from those times.
    tree.Put("proc/stat", "cpu  400 0 0 300 0 0 0 0 0 0\n");
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(25));
    source.TakeSnapshot();
    EXPECT_EQ(Read(reg, "KERNEL\\CPUUsage"), Value(100));
}

TEST(PerfStatsLinux, KeysAndNamesIgnoreCaseAndUnknownOnesAreMissing) {
    TempTree tree("manycore");
    TPerfStatsLinux source(tree.root());
    source.TakeSnapshot();
    TRegistry reg(source);
    reg.SetRootKey(HKEY_DYN_DATA);
    EXPECT_FALSE(reg.OpenKey("\\PerfStats\\Other", false));
    EXPECT_TRUE(reg.OpenKey("\\perfstats", false));
    EXPECT_TRUE(reg.OpenKey("STATDATA", false));
    EXPECT_EQ(Read(reg, "kernel\\cpuusage"), Value(5));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\Other"), std::nullopt);
    EXPECT_EQ(Read(reg, "KERNEL"), std::nullopt) << "the start request lives in StartSrv";
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StartSrv", false));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), std::nullopt);
}

// The bytes each value is published as, asked of the source itself: a
// reader copies them into its own fields as they are.
TEST(PerfStatsLinux, ValuesAreLittleEndianOfTheirOwnSize) {
    TempTree tree("manycore"); // eno1 at 25 Gbit/s, 5 % since boot
    TPerfStatsLinux source(tree.root());
    source.TakeSnapshot();
    tree.Bump("eno1", 0x0A0B0C0D, 0x01020304);
    source.TakeSnapshot();
    using Bytes = std::vector<unsigned char>;
    constexpr unsigned char kUntouched = 0xEE;
    const struct Case {
        const char* key;
        const char* name;
        int size; // given to GetData
        std::optional<int> infoSize;
        Bytes bytes; // empty: GetData fails and leaves the buffer
    } cases[] = {
        {"PerfStats\\StatData",
         "Dial-Up Adapter\\BytesXmit",
         8,
         4,
         {0x04, 0x03, 0x02, 0x01, kUntouched, kUntouched, kUntouched, kUntouched}},
        {"PerfStats\\StatData", "Dial-Up Adapter\\BytesRecvd", 4, 4, {0x0D, 0x0C, 0x0B, 0x0A}},
        // 25,000,000,000 bits per second: 0x5D21DBA00.
        {"PerfStats\\StatData",
         "Dial-Up Adapter\\ConnectSpeed",
         8,
         8,
         {0x00, 0xBA, 0x1D, 0xD2, 0x05, 0x00, 0x00, 0x00}},
        {"PerfStats\\StatData", "Dial-Up Adapter\\ConnectSpeed", 4, 8, {}},
        {"PerfStats\\StatData", "KERNEL\\CPUUsage", 4, 4, {0x05, 0x00, 0x00, 0x00}},
        {"PerfStats\\StatData", "KERNEL\\CPUUsage", 3, 4, {}},
        {"PerfStats\\StartSrv", "KERNEL", 4, 4, {0x00, 0x00, 0x00, 0x00}},
        {"PerfStats\\StartStat", "KERNEL\\CPUUsage", 4, 4, {0x00, 0x00, 0x00, 0x00}},
        {"PerfStats\\StatData", "Dial-Up Adapter\\Other", 8, std::nullopt, {}},
        {"PerfStats\\StartStat", "KERNEL", 8, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name + " into " + std::to_string(c.size));
        const std::optional<TRegDataInfo> info = source.GetDataInfo(c.key, c.name);
        ASSERT_EQ(info.has_value(), c.infoSize.has_value());
        if (info) {
            EXPECT_EQ(info->RegData, TRegDataType::rdBinary);
            EXPECT_EQ(info->DataSize, *c.infoSize);
        }
        Bytes buffer(static_cast<std::size_t>(c.size), kUntouched);
        const bool fetched = source.GetData(c.key, c.name, buffer.data(), c.size);
        EXPECT_EQ(fetched, !c.bytes.empty());
        EXPECT_EQ(buffer, c.bytes.empty() ? Bytes(buffer.size(), kUntouched) : c.bytes);
    }
}

} // namespace
