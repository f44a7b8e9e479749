#include "text/procfs_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<NetDevCounters>;
using Name = std::optional<std::string>;

const std::string kDevHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
    "errs drop fifo colls carrier compressed\n";

TEST(ProcNetDev, RowsByTheHeadersColumns) {
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
    } cases[] = {
        {"two devices",
         kDevHeader + "    lo: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0\n" +
             "enp0s31f6: 2190533120 1 0 0 0 0 0 0 301220011 2 0 0 0 0 0 0\n",
         {{"lo", 10, 20}, {"enp0s31f6", 2190533120u, 301220011u}}},
        {"counters past 32 bits",
         kDevHeader + "  eno1: 18446744073709551615 1 0 0 0 0 0 0 " + "5368709120 2 0 0 0 0 0 0\n",
         {{"eno1", 18446744073709551615u, 5368709120u}}},
        // A kernel that listed packets before bytes in both directions.
        {"columns in another order",
         "Inter-|   Receive              |  Transmit\n"
         " face |packets bytes    errs|packets bytes    errs\n"
         "  eno1: 7 1000 0 9 2000 0\n",
         {{"eno1", 1000, 2000}}},
        {"empty", "", {}},
        {"header only", kDevHeader, {}},
        {"header without bars",
         "Inter-\n face bytes\n  eno1: 100 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n",
         {}},
        {"header without bytes",
         "Inter-|Receive|Transmit\n face |packets|packets\n  eno1: 100 1 0 0 0 0 0 0 200 2\n",
         {}},
        {"last row cut short",
         kDevHeader + "    lo: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0\n" +
             "  eno1: 100 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0",
         {{"lo", 10, 20}}},
        {"row lacking columns", kDevHeader + "  eno1: 100 1 0 0 0 0 0 0 200\n", {}},
        {"row not numeric", kDevHeader + "  eno1: 1x0 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n", {}},
        {"counter past 64 bits",
         kDevHeader + "  eno1: 18446744073709551616 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n",
         {}},
        {"negative counter", kDevHeader + "  eno1: -1 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n", {}},
        {"name that would escape /sys",
         kDevHeader + "  ..: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n" +
             "  a/b: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n" +
             "  sixteen-bytes-xx: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n" +
             "  fifteen-bytes-x: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n",
         {{"fifteen-bytes-x", 1, 2}}},
        {"line without a colon is skipped",
         kDevHeader + "garbage\n  eno1: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n",
         {{"eno1", 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows rows = ParseNetDev(c.text);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, c.rows[i].name);
            EXPECT_EQ(rows[i].rxBytes, c.rows[i].rxBytes);
            EXPECT_EQ(rows[i].txBytes, c.rows[i].txBytes);
        }
    }
}

TEST(ProcNetRoute, TheLowestMetricUsableDefaultRoute) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\t"
                               "MTU\tWindow\tIRTT\n";
    auto route = [](const char* device, const char* destination, const char* flags,
                    const char* metric, const char* mask) {
        return std::string(device) + '\t' + destination + "\t0100080A\t" + flags + "\t0\t0\t" +
               metric + '\t' + mask + "\t0\t0\t0\n";
    };
    struct Case {
        const char* what;
        std::string text;
        Name device;
    } cases[] = {
        {"VPN below Wi-Fi",
         header + route("tun0", "00000000", "0003", "50", "00000000") +
             route("wlp2s0", "00000000", "0003", "600", "00000000"),
         "tun0"},
        {"VPN metric above Wi-Fi's",
         header + route("tun0", "00000000", "0003", "700", "00000000") +
             route("wlp2s0", "00000000", "0003", "600", "00000000"),
         "wlp2s0"},
        // The kernel prints the 32-bit metric signed.
        {"metric past 2^31 prints negative",
         header + route("tun0", "00000000", "0003", "-5", "00000000") +
             route("wlp2s0", "00000000", "0003", "600", "00000000"),
         "wlp2s0"},
        {"a tie: the first listed",
         header + route("eth1", "00000000", "0003", "100", "00000000") +
             route("eth0", "00000000", "0003", "100", "00000000"),
         "eth1"},
        {"reject route", header + route("*", "00000000", "0201", "0", "00000000"), std::nullopt},
        {"reject route beside a usable one",
         header + route("eth0", "00000000", "0203", "0", "00000000") +
             route("wlp2s0", "00000000", "0003", "600", "00000000"),
         "wlp2s0"},
        {"route that is not up", header + route("eth0", "00000000", "0002", "0", "00000000"),
         std::nullopt},
        {"a route to a network",
         header + route("docker0", "000011AC", "0001", "0", "0000FFFF") +
             route("wlp2s0", "00000000", "0003", "600", "00000000"),
         "wlp2s0"},
        {"a host route with a zero mask is no default",
         header + route("eth0", "0100000A", "0005", "0", "00000000"), std::nullopt},
        {"loopback", header + route("lo", "00000000", "0003", "0", "00000000"), std::nullopt},
        {"columns in another order",
         "Metric\tIface\tMask\tFlags\tDestination\n50\ttun0\t00000000\t0003\t00000000\n"
         "600\twlp2s0\t00000000\t0003\t00000000\n",
         "tun0"},
        {"header lacks Metric",
         "Iface\tDestination\tGateway\tFlags\tMask\neno1\t00000000\t0100000A\t0003\t00000000\n",
         std::nullopt},
        {"fields not hex", header + route("eno1", "zz000000", "0003", "0", "00000000"),
         std::nullopt},
        {"device escapes /sys", header + route("../../../..", "00000000", "0003", "0", "00000000"),
         std::nullopt},
        {"row cut short", header + "eno1\t00000000\t0100000A\t0003", std::nullopt},
        {"header only", header, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseIpv4DefaultRoute(c.text), c.device);
    }
}

TEST(ProcNetIpv6Route, TheLowestMetricUsableRouteToAll) {
    const std::string zero(32, '0');
    auto route = [&](const std::string& destination, const char* prefix, const char* metric,
                     const char* flags, const char* device) {
        return destination + ' ' + prefix + ' ' + zero + " 00 " + zero + ' ' + metric +
               " 00000001 00000000 " + flags + "   " + device + '\n';
    };
    struct Case {
        const char* what;
        std::string text;
        Name device;
    } cases[] = {
        {"default route", route(zero, "00", "00000400", "00000003", "eth0"), "eth0"},
        {"lowest metric, in hex",
         route(zero, "00", "00000400", "00000003", "eth0") +
             route(zero, "00", "000000ff", "00000003", "wlan0"),
         "wlan0"},
        {"lo's unreachable route",
         route(zero, "00", "ffffffff", "00200200", "lo") +
             route("fe800000000000000000000000000000", "40", "00000100", "00000001", "eth0"),
         std::nullopt},
        {"a prefix is no default", route(zero, "40", "00000100", "00000001", "eth0"), std::nullopt},
        {"another destination",
         route("20010db8000000000000000000000000", "00", "00000100", "00000001", "eth0"),
         std::nullopt},
        {"metric past 32 bits", route(zero, "00", "100000000", "00000003", "eth0"), std::nullopt},
        {"not up", route(zero, "00", "00000400", "00000002", "eth0"), std::nullopt},
        {"nine columns", zero + " 00 " + zero + " 00 " + zero + " 00000400 00000001 00000000 3\n",
         std::nullopt},
        {"last line without its newline",
         [&] {
             std::string line = route(zero, "00", "00000400", "00000003", "eth0");
             line.pop_back();
             return line;
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseIpv6DefaultRoute(c.text), c.device);
    }
}

TEST(ProcStat, TheFirstLineGivesBusyAndIdleTimes) {
    using Times = std::optional<CpuTimes>;
    struct Case {
        const char* what;
        std::string text;
        Times times;
    } cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice:
        // guest is inside user already, iowait is idle.
        {"ten columns", "cpu  100 2 30 4000 50 6 7 8 90 10\ncpu0 1 2 3 4 5\n",
         CpuTimes{100 + 2 + 30 + 6 + 7 + 8, 4000 + 50}},
        {"an old kernel's four columns", "cpu  1500 0 1500 9500\n", CpuTimes{3000, 9500}},
        {"an old kernel's five columns", "cpu  1500 0 1500 9500 20\n", CpuTimes{3000, 9520}},
        {"more columns than known", "cpu  1 1 1 1 1 1 1 1 1 1 1 1\n", CpuTimes{6, 2}},
        {"a later kernel's column of another kind", "cpu  1 1 1 1 1 1 1 1 - x\n", CpuTimes{6, 2}},
        {"tabs and a trailing space", "cpu\t1\t0 1 9 \n", CpuTimes{2, 9}},
        {"empty", "", std::nullopt},
        {"too few columns", "cpu  1 2 3\n", std::nullopt},
        {"not numeric", "cpu  1 2 x 4 5\n", std::nullopt},
        {"negative", "cpu  1 2 -3 4 5\n", std::nullopt},
        {"per-processor line first", "cpu0 1 2 3 4 5\n", std::nullopt},
        {"cut inside the cpu line", "cpu  1 2 3 4 5", std::nullopt},
        {"endless line", "cpu  " + std::string(1 << 20, '1'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseCpuTimes(c.text), c.times);
    }
}

TEST(SysClassNet, SpeedInMbits) {
    using Mbits = std::optional<std::int64_t>;
    const struct {
        const char* text;
        Mbits mbits;
    } cases[] = {
        {"1000\n", 1000},
        {"10000\n", 10000},
        {"2147483647\n", 2147483647},
        {"2147483648\n", std::nullopt},
        {"0\n", 0},
        {"-1\n", std::nullopt}, // the driver does not know
        {"-2\n", std::nullopt},
        {"", std::nullopt},
        {"fast\n", std::nullopt},
        {"10 000\n", std::nullopt},
        {"+100\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLinkSpeedMbits(c.text), c.mbits);
    }
}

TEST(SysClassNet, ADeviceStatisticIsOneDecimalCountAndANewline) {
    using Count = std::optional<std::uint64_t>;
    const struct {
        const char* text;
        Count count;
    } cases[] = {
        {"0\n", 0},
        {"123456789\n", 123456789},
        {"18446744073709551615\n", 18446744073709551615u}, // past 32 bits
        {"18446744073709551616\n", std::nullopt},
        {"1234", std::nullopt}, // cut short
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"-1\n", std::nullopt},
        {"+1\n", std::nullopt},
        {" 12\n", std::nullopt},
        {"12 \n", std::nullopt},
        {"0x10\n", std::nullopt},
        {"12\n\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDeviceStatistic(c.text), c.count);
    }
}

TEST(SysClassNet, UpFromFlagsAndOperationalState) {
    const struct {
        const char* flags;
        std::optional<const char*> operstate; // nothing: no such file
        bool up;
    } cases[] = {
        {"0x10d1\n", "unknown\n", true},  {"0x10d1\n", std::nullopt, true},
        {"0x10d1\n", "up\n", true},       {"0x1003\n", "up\n", true},
        {"0x1090\n", "unknown\n", false}, // IFF_UP clear
        {"0x10d1\n", "down\n", false},    {"0x10d1\n", "lowerlayerdown\n", false},
        {"0x10d1\n", "dormant\n", false}, {"garbage\n", "unknown\n", false},
        {"", "unknown\n", false},         {"0x\n", "up\n", false},
        {"10d1\n", "up\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + c.operstate.value_or("(none)"));
        EXPECT_EQ(InterfaceUp(c.flags, c.operstate ? std::optional<std::string_view>(*c.operstate)
                                                   : std::nullopt),
                  c.up);
    }
}

} // namespace
