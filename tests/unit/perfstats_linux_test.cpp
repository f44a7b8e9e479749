#include "platform/perfstats_linux.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(KESTRAVA_FIXTURES) / "proc";

using Value = std::optional<std::uint32_t>;

struct Tick {
    Value cpu, sent, recvd, speed;
};

Value Read(TRegistry& reg, const char* name) {
    std::uint32_t field = 0;
    if (reg.ReadBinaryData(name, &field, sizeof field) == 0)
        return std::nullopt;
    return field;
}

// The reads one timer tick makes, in its order.
Tick ReadTick(TDynDataSource& source, bool readCpu = true) {
    TRegistry reg(source);
    reg.SetRootKey(HKEY_DYN_DATA);
    std::uint32_t discard = 0;
    reg.OpenKey("\\PerfStats\\StartSrv", false);
    reg.ReadBinaryData("KERNEL", &discard, sizeof discard);
    reg.OpenKey("\\PerfStats\\StartStat", false);
    reg.ReadBinaryData("KERNEL\\CPUUsage", &discard, sizeof discard);
    reg.OpenKey("\\PerfStats\\StatData", false);
    Tick t;
    if (readCpu)
        t.cpu = Read(reg, "KERNEL\\CPUUsage");
    t.sent = Read(reg, "Dial-Up Adapter\\BytesXmit");
    t.recvd = Read(reg, "Dial-Up Adapter\\BytesRecvd");
    t.speed = Read(reg, "Dial-Up Adapter\\ConnectSpeed");
    return t;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A writable copy of a fixture tree, removed afterwards.
class TempTree {
public:
    explicit TempTree(const std::string& fixture) {
        std::string pattern = (fs::temp_directory_path() / "kestrava-proc-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::copy(kFixtures / fixture, root_, fs::copy_options::recursive);
    }
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path operator/(const char* rel) const { return root_ / rel; }
    void Put(const char* rel, const std::string& text) const { Write(root_ / rel, text); }

    // Replaces every line of `rel` that contains `needle` by `replacement`
    // (dropped when empty).
    void Edit(const char* rel, const std::string& needle, const std::string& replacement) const {
        std::istringstream in(Slurp(root_ / rel));
        std::string out, line;
        while (std::getline(in, line)) {
            if (line.find(needle) == std::string::npos)
                out += line + '\n';
            else if (!replacement.empty())
                out += replacement + '\n';
        }
        Put(rel, out);
    }

    // Adds to every device's byte counters in /proc/net/dev, a different
    // amount per device (receive 1000 * n, transmit 10 * n for the n-th
    // device), so the next difference tells which device was read.
    void BumpAllCounters() const { BumpCounters(1000, 10, ""); }
    // Adds exactly `rx` and `tx` to one device.
    void Bump(const std::string& device, std::uint64_t rx, std::uint64_t tx) const {
        BumpCounters(rx, tx, device);
    }

private:
    void BumpCounters(std::uint64_t rx, std::uint64_t tx, const std::string& only) const {
        std::istringstream in(Slurp(root_ / "proc/net/dev"));
        std::string out, line;
        int n = 0;
        while (std::getline(in, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                out += line + '\n';
                continue;
            }
            ++n;
            std::string name = line.substr(0, colon);
            name.erase(0, name.find_first_not_of(' '));
            std::istringstream fields(line.substr(colon + 1));
            std::vector<std::uint64_t> v{std::istream_iterator<std::uint64_t>(fields), {}};
            if (only.empty()) {
                v[0] += rx * n;
                v[8] += tx * n;
            } else if (name == only) {
                v[0] += rx;
                v[8] += tx;
            }
            out += std::string(6 - std::min<std::size_t>(6, name.size()), ' ') + name + ':';
            for (auto x : v)
                out += ' ' + std::to_string(x);
            out += '\n';
        }
        Put("proc/net/dev", out);
    }
    fs::path root_;
};

// The n-th device of a fixture's /proc/net/dev, counted from 1, as
// BumpAllCounters numbers them.
int DeviceNumber(const fs::path& root, const std::string& device) {
    std::istringstream in(Slurp(root / "proc/net/dev"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        ++n;
        std::istringstream name(line.substr(0, colon));
        std::string word;
        if (name >> word && word == device)
            return n;
    }
    return 0;
}

// Expects the difference between two ticks to be the bump of `device`.
void ExpectCountsFrom(const TempTree& tree, TDynDataSource& source, const std::string& device) {
    const Tick before = ReadTick(source);
    tree.BumpAllCounters();
    const Tick after = ReadTick(source);
    const int n = DeviceNumber(tree.root(), device);
    ASSERT_GT(n, 0) << device;
    ASSERT_TRUE(before.sent && after.sent && before.recvd && after.recvd);
    EXPECT_EQ(*after.recvd - *before.recvd, 1000u * n) << "received bytes not from " << device;
    EXPECT_EQ(*after.sent - *before.sent, 10u * n) << "sent bytes not from " << device;
}

constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

TEST(PerfStatsLinux, CapturedMachinesPublishTheirLinkAndProcessorUsage) {
    struct Case {
        const char* fixture;
        const char* adapter; // nullptr: no link to the internet
        Value speed;
        std::uint32_t cpuSinceBoot;
    } cases[] = {
        // ppp0 is the link although only eth0 holds a default route.
        {"ppp", "ppp0", std::nullopt, 4},
        // The VPN's default route (metric 50) beats Wi-Fi's (600); the tunnel
        // is listed after 34 veths, past the first 4 KiB of /proc/net/dev.
        {"laptop", "tun0", 10'000'000u, 4},
        // 25 Gbit/s does not fit 32 bits; /proc/stat runs to nearly 10 KiB.
        {"manycore", "eno1", kMax32, 5},
        {"noroute", nullptr, std::nullopt, 5},
        // The IPv6 default route counts; lo's unreachable ::/0 does not.
        {"ipv6only", "eth0", 1'000'000'000u, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempTree tree(c.fixture);
        TPerfStatsLinux source(tree.root());
        const Tick first = ReadTick(source);
        EXPECT_EQ(first.cpu, Value(c.cpuSinceBoot));
        EXPECT_EQ(first.speed, c.speed);
        if (!c.adapter) {
            EXPECT_EQ(first.sent, std::nullopt);
            EXPECT_EQ(first.recvd, std::nullopt);
            continue;
        }
        // Counted from the moment the link is first seen.
        EXPECT_EQ(first.sent, Value(0));
        EXPECT_EQ(first.recvd, Value(0));
        ExpectCountsFrom(tree, source, c.adapter);
    }
}

TEST(PerfStatsLinux, TheLowestMetricDefaultRouteWins) {
    const std::string header = Slurp(kFixtures / "laptop/proc/net/route").substr(0, 128);
    struct Case {
        const char* what;
        std::string routes;
        const char* adapter;
    } cases[] = {
        {"VPN metric above Wi-Fi's",
         "tun0\t00000000\t0100080A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
         "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlp2s0"},
        // The kernel prints the 32-bit metric signed.
        {"metric past 2^31 prints negative",
         "tun0\t00000000\t0100080A\t0003\t0\t0\t-5\t00000000\t0\t0\t0\n"
         "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlp2s0"},
        {"unreachable default route is no link",
         "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"
         "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlp2s0"},
        {"a route to a network is not a default route",
         "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
         "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlp2s0"},
        {"Ethernet plugged in next to Wi-Fi",
         "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "enp0s31f6\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "enp0s31f6"},
        {"columns in another order",
         "Metric\tIface\tMask\tFlags\tDestination\n"
         "50\ttun0\t00000000\t0003\t00000000\n"
         "600\twlp2s0\t00000000\t0003\t00000000\n",
         "tun0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree("laptop");
        const bool ownHeader = c.routes.rfind("Metric", 0) == 0;
        tree.Put("proc/net/route", ownHeader ? c.routes : header + c.routes);
        TPerfStatsLinux source(tree.root());
        ExpectCountsFrom(tree, source, c.adapter);
    }
}

TEST(PerfStatsLinux, APppLinkCountsOnlyWhileUp) {
    struct Case {
        const char* flags;
        const char* operstate; // nullptr: no such file
        const char* adapter;
    } cases[] = {
        {"0x10d1\n", "unknown\n", "ppp0"},  {"0x10d1\n", nullptr, "ppp0"},
        {"0x10d1\n", "up\n", "ppp0"},       {"0x1090\n", "unknown\n", "eth0"},
        {"0x10d1\n", "down\n", "eth0"},     {"0x10d1\n", "lowerlayerdown\n", "eth0"},
        {"garbage\n", "unknown\n", "eth0"}, {"", "unknown\n", "eth0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + (c.operstate ? c.operstate : "(none)"));
        TempTree tree("ppp");
        tree.Put("sys/class/net/ppp0/flags", c.flags);
        if (c.operstate)
            tree.Put("sys/class/net/ppp0/operstate", c.operstate);
        else
            fs::remove(tree / "sys/class/net/ppp0/operstate");
        TPerfStatsLinux source(tree.root());
        ExpectCountsFrom(tree, source, c.adapter);
    }
}

TEST(PerfStatsLinux, ARouteChangeIsFollowedAndStartsItsOwnCount) {
    TempTree tree("laptop");
    TPerfStatsLinux source(tree.root());
    ReadTick(source);
    tree.Bump("tun0", 5000, 700);
    EXPECT_EQ(ReadTick(source).recvd, Value(5000));

    // The VPN goes down: Wi-Fi carries the traffic, counted from zero.
    tree.Edit("proc/net/route", "tun0\t00000000", "");
    tree.Bump("wlp2s0", 123, 45);
    Tick t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(0));
    EXPECT_EQ(t.sent, Value(0));
    EXPECT_EQ(t.speed, std::nullopt) << "Wi-Fi publishes no speed";
    tree.Bump("wlp2s0", 300, 30);
    t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(300));
    EXPECT_EQ(t.sent, Value(30));

    // All routes gone for a moment: the values are missing, and the same
    // link coming back keeps its count.
    const std::string routes = Slurp(tree / "proc/net/route");
    tree.Put("proc/net/route", routes.substr(0, 128));
    t = ReadTick(source);
    EXPECT_EQ(t.recvd, std::nullopt);
    EXPECT_EQ(t.speed, std::nullopt);
    tree.Put("proc/net/route", routes);
    tree.Bump("wlp2s0", 1, 1);
    EXPECT_EQ(ReadTick(source).recvd, Value(301));

    // The VPN comes back: a new count again.
    tree.Put("proc/net/route", routes.substr(0, 128) +
                                   "tun0\t00000000\t0100080A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n" +
                                   routes.substr(128));
    t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(0));
    EXPECT_EQ(t.speed, Value(10'000'000u));
}

TEST(PerfStatsLinux, CountersPublishTheLow32BitsAndRestartWithTheDevice) {
    TempTree tree("manycore");
    TPerfStatsLinux source(tree.root());
    ReadTick(source);
    // 5 GiB + 123 received since: the published value has wrapped.
    tree.Bump("eno1", (5ull << 30) + 123, 77);
    Tick t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(0x40000000u + 123));
    EXPECT_EQ(t.sent, Value(77));

    // A device made anew under the same name (a redial) starts from zero in
    // the kernel; all of its count is the new link's.
    tree.Put("proc/net/dev", Slurp(kFixtures / "ppp/proc/net/dev"));
    tree.Edit("proc/net/dev", "eth0:", "  eno1: 4000 3 0 0 0 0 0 0 600 2 0 0 0 0 0 0");
    t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(4000));
    EXPECT_EQ(t.sent, Value(600));
}

TEST(PerfStatsLinux, ByteColumnsAreFoundByTheHeader) {
    TempTree tree("manycore");
    // A kernel that listed packets before bytes in both directions.
    const std::string header = "Inter-|   Receive              |  Transmit\n"
                               " face |packets bytes    errs|packets bytes    errs\n";
    tree.Put("proc/net/dev", header + "  eno1: 7 1000 0 9 2000 0\n");
    TPerfStatsLinux source(tree.root());
    ReadTick(source);
    tree.Put("proc/net/dev", header + "  eno1:8 1500 0 10 2300 0\n");
    const Tick t = ReadTick(source);
    EXPECT_EQ(t.recvd, Value(500));
    EXPECT_EQ(t.sent, Value(300));
}

TEST(PerfStatsLinux, ProcessorUsageIsTheBusyShareSinceThePreviousRead) {
    // user nice system idle iowait irq softirq steal guest guest_nice
    const std::string start = "cpu  1000 0 1000 8000 500 0 0 0 400 0\n";
    struct Case {
        const char* what;
        std::string next;
        std::uint32_t percent;
    } cases[] = {
        // Guest time is inside user already; iowait is idle.
        {"guest and iowait", "cpu  1100 0 1050 8200 550 0 0 100 450 0\n", 50},
        {"all idle", "cpu  1000 0 1000 9000 500 0 0 0 400 0\n", 0},
        {"all busy", "cpu  1300 10 1100 8000 500 20 30 40 400 0\n", 100},
        {"two thirds", "cpu  1200 0 1000 8100 500 0 0 0 400 0\n", 67},
        {"no time passed", start, 0},
        // Idle time going back adds nothing, rather than a wrapped
        // unsigned difference.
        {"iowait stepped back", "cpu  1100 0 1000 8000 400 0 0 0 400 0\n", 100},
        // user nice system idle only: iowait is taken as none.
        {"an old kernel's four columns", "cpu  1500 0 1500 9500\n", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree("ppp");
        tree.Put("proc/stat", start);
        TPerfStatsLinux source(tree.root());
        EXPECT_EQ(ReadTick(source).cpu, Value(19)) << "since boot";
        tree.Put("proc/stat", c.next);
        EXPECT_EQ(ReadTick(source).cpu, Value(c.percent));
    }
}

TEST(PerfStatsLinux, ProcessorUsageSpansTicksThatDidNotAskForIt) {
    TempTree tree("ppp");
    tree.Put("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n");
    TPerfStatsLinux source(tree.root());
    EXPECT_EQ(ReadTick(source).cpu, Value(0));
    tree.Put("proc/stat", "cpu  100 0 0 100 0 0 0 0 0 0\n");
    EXPECT_EQ(ReadTick(source, false).cpu, std::nullopt);
    tree.Put("proc/stat", "cpu  100 0 0 300 0 0 0 0 0 0\n");
    // 100 busy of 400 since the last read, not 0 of 300 since the last tick.
    EXPECT_EQ(ReadTick(source).cpu, Value(25));
}

TEST(PerfStatsLinux, OneTickReadsOneSnapshot) {
    TempTree tree("manycore");
    TPerfStatsLinux source(tree.root());
    ReadTick(source);

    TRegistry reg(source);
    reg.SetRootKey(HKEY_DYN_DATA);
    std::uint32_t discard = 0;
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StartSrv", false));
    reg.ReadBinaryData("KERNEL", &discard, sizeof discard);
    ASSERT_TRUE(reg.OpenKey("\\PerfStats\\StatData", false));
    tree.Bump("eno1", 10, 20);
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(20));
    // Changes after the tick's first read of a file belong to the next tick.
    tree.Bump("eno1", 10, 20);
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesRecvd"), Value(10));
    // Reading a value again is a new sample even without the start request.
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesXmit"), Value(40));
    EXPECT_EQ(Read(reg, "Dial-Up Adapter\\BytesRecvd"), Value(20));

    // The start request begins a sample though no value repeats.
    TPerfStatsLinux fresh(tree.root());
    auto startRequest = [&](TRegistry& r) {
        ASSERT_TRUE(r.OpenKey("\\PerfStats\\StartSrv", false));
        r.ReadBinaryData("KERNEL", &discard, sizeof discard);
        ASSERT_TRUE(r.OpenKey("\\PerfStats\\StatData", false));
    };
    TRegistry second(fresh);
    second.SetRootKey(HKEY_DYN_DATA);
    startRequest(second);
    EXPECT_EQ(Read(second, "Dial-Up Adapter\\BytesRecvd"), Value(0));
    tree.Bump("eno1", 10, 20);
    startRequest(second);
    EXPECT_EQ(Read(second, "Dial-Up Adapter\\BytesXmit"), Value(20));
}

TEST(PerfStatsLinux, KeysAndNamesIgnoreCaseAndUnknownOnesAreMissing) {
    TempTree tree("manycore");
    TPerfStatsLinux source(tree.root());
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

TEST(PerfStatsLinux, OddOrTruncatedFilesAreMissingValues) {
    const std::string devHeader =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
        "errs drop fifo colls carrier compressed\n";
    const std::string routeHeader = Slurp(kFixtures / "manycore/proc/net/route").substr(0, 128);
    const std::string goodRow = "  eno1: 100 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n";
    struct Case {
        const char* what;
        const char* file;
        std::string contents; // "<dir>": a directory, whose read fails
        bool counters, speed, cpu;
        Value speedValue = std::nullopt;
    } cases[] = {
        {"good dev file", "proc/net/dev", devHeader + goodRow, true, true, true, kMax32},
        {"empty dev file", "proc/net/dev", "", false, true, true},
        {"dev header only", "proc/net/dev", devHeader, false, true, true},
        {"dev header without bars", "proc/net/dev", "Inter-\n face bytes\n" + goodRow, false, true,
         true},
        {"dev header without bytes", "proc/net/dev",
         "Inter-|Receive|Transmit\n face |packets|packets\n" + goodRow, false, true, true},
        {"dev row cut short", "proc/net/dev", devHeader + "  eno1: 100 1 0 0 0 0 0 0 200 2 0",
         false, true, true},
        {"dev row lacking columns", "proc/net/dev", devHeader + "  eno1: 100 1 0 0 0 0 0 0 200\n",
         false, true, true},
        {"dev row not numeric", "proc/net/dev",
         devHeader + "  eno1: 1x0 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n", false, true, true},
        {"dev counter past 64 bits", "proc/net/dev",
         devHeader + "  eno1: 99999999999999999999 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n", false, true,
         true},
        {"dev unreadable", "proc/net/dev", "<dir>", false, true, true},
        {"route header lacks Metric", "proc/net/route",
         "Iface\tDestination\tGateway\tFlags\tMask\neno1\t00000000\t0100000A\t0003\t00000000\n",
         false, false, true},
        {"route fields not hex", "proc/net/route",
         routeHeader + "eno1\tzz000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false, false,
         true},
        {"route device escapes /sys", "proc/net/route",
         routeHeader + "../../../..\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false,
         false, true},
        {"route row cut short", "proc/net/route", routeHeader + "eno1\t00000000\t0100000A\t0003",
         false, false, true},
        {"speed 4294 Mbit/s fits", "sys/class/net/eno1/speed", "4294\n", true, true, true,
         4'294'000'000u},
        {"speed unknown", "sys/class/net/eno1/speed", "-1\n", true, false, true},
        {"speed empty", "sys/class/net/eno1/speed", "", true, false, true},
        {"speed not a number", "sys/class/net/eno1/speed", "fast\n", true, false, true},
        {"speed huge", "sys/class/net/eno1/speed", "99999999999999999999999\n", true, false, true},
        {"speed unreadable", "sys/class/net/eno1/speed", "<dir>", true, false, true},
        {"stat empty", "proc/stat", "", true, true, false, kMax32},
        {"stat too few columns", "proc/stat", "cpu  1 2 3\n", true, true, false, kMax32},
        {"stat not numeric", "proc/stat", "cpu  1 2 x 4 5\n", true, true, false, kMax32},
        {"stat negative", "proc/stat", "cpu  1 2 -3 4 5\n", true, true, false, kMax32},
        {"stat per-processor line first", "proc/stat", "cpu0 1 2 3 4 5\n", true, true, false,
         kMax32},
        {"stat cut inside the cpu line", "proc/stat", "cpu  1 2 3 4 5", true, true, false, kMax32},
        {"stat unreadable", "proc/stat", "<dir>", true, true, false, kMax32},
        {"stat endless line", "proc/stat", "cpu  " + std::string(1 << 20, '1'), true, true, false,
         kMax32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree("manycore");
        if (c.contents == "<dir>") {
            fs::remove(tree / c.file);
            fs::create_directories(tree / c.file);
        } else {
            tree.Put(c.file, c.contents);
        }
        TPerfStatsLinux source(tree.root());
        Tick t = ReadTick(source);
        EXPECT_EQ(t.sent.has_value(), c.counters);
        EXPECT_EQ(t.recvd.has_value(), c.counters);
        EXPECT_EQ(t.speed.has_value(), c.speed);
        if (c.speed && c.speedValue) {
            EXPECT_EQ(t.speed, c.speedValue);
        }
        EXPECT_EQ(t.cpu.has_value(), c.cpu);
        // And the next tick is no different.
        t = ReadTick(source);
        EXPECT_EQ(t.sent.has_value(), c.counters);
    }
}

} // namespace
